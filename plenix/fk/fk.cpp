#include "plenix/fk/fk.hpp"

#include <stdexcept>

#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::fk {
namespace rigid = platform::rigid;

FramePoses compute_fk(utils::RobotWrapper& robot, const Eigen::VectorXd& qpos,
                      const std::vector<std::string>& frame_names, bool update_robot_state) {
  initialize();
  if (update_robot_state) {
    rigid::Data& data = utils::require_data(robot);
    rigid::frames_forward_kinematics(utils::require_model(robot), data, qpos);
    return get_frame_pose(robot, frame_names, data);
  }
  const auto& model = utils::require_model(robot);
  rigid::Data scratch(model);
  rigid::frames_forward_kinematics(model, scratch, qpos);
  return get_frame_pose(robot, frame_names, scratch);
}

FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names) {
  initialize();
  return get_frame_pose(robot, frame_names, utils::require_data(robot));
}

FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names,
                          const utils::RobotWrapper::Data& data) {
  initialize();
  const auto& model = utils::require_model(robot);
  FramePoses poses;
  for (const auto& name : frame_names) {
    const auto id = model.get_frame_id(name);
    if (id >= model.nframes() || id >= data.oMf.size())
      throw std::out_of_range("Frame " + name + " not found in the robot model");
    poses.insert_or_assign(name, data.oMf[id]);
  }
  return poses;
}

}  // namespace plenix::fk
