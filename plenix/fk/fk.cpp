/*
 * Computes the world placements of named frames for a robot handle and returns them keyed by name
 * in request order. compute_fk checks the handle, the names and the configuration before running
 * frames_forward_kinematics, on either the handle's own buffer or a scratch buffer. get_frame_pose
 * reads placements already stored in a buffer without recomputing them. Every entry point calls
 * initialize first.
 */
#include "plenix/fk/fk.hpp"

#include <stdexcept>

#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::fk {
namespace rigid = platform::rigid;

namespace {

/// Frame ids of the requested names; an unknown name is an out-of-range error.
std::vector<rigid::FrameIndex> frame_ids(const rigid::Model& model, const std::vector<std::string>& frame_names) {
  std::vector<rigid::FrameIndex> ids;
  ids.reserve(frame_names.size());
  for (const auto& name : frame_names) {
    const auto id = model.get_frame_id(name);
    // An id at or beyond nframes is treated as a missing name.
    if (id >= model.nframes()) throw std::out_of_range("Frame " + name + " not found in the robot model");
    ids.push_back(id);
  }
  return ids;
}

FramePoses poses_of(const std::vector<std::string>& frame_names, const std::vector<rigid::FrameIndex>& ids,
                    const rigid::Data& data) {
  FramePoses poses;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // A data buffer shorter than the model's frame list turns into out_of_range here instead of an
    // out-of-bounds read.
    if (ids[k] >= data.oMf.size()) throw std::out_of_range("Frame " + frame_names[k] + " is not in the data buffer");
    // Because insert_or_assign is used, a name requested twice yields one entry, kept at its first
    // position.
    poses.insert_or_assign(frame_names[k], data.oMf[ids[k]]);
  }
  return poses;
}

}  // namespace

FramePoses compute_fk(utils::RobotWrapper& robot, const Eigen::VectorXd& qpos,
                      const std::vector<std::string>& frame_names, bool update_robot_state) {
  initialize();
  // Names and sizes are checked before anything is written.
  rigid::Data* buffer = update_robot_state ? &utils::require_data(robot) : nullptr;
  const auto& model = utils::require_model(robot);
  const auto ids = frame_ids(model, frame_names);
  utils::require_configuration(model, qpos);
  if (buffer != nullptr) {
    utils::with_library_errors([&] { rigid::frames_forward_kinematics(model, *buffer, qpos); });
    return poses_of(frame_names, ids, *buffer);
  }
  // A Data built from the model on each call, so the handle's buffer keeps whatever it held
  // before.
  rigid::Data scratch(model);
  utils::with_library_errors([&] { rigid::frames_forward_kinematics(model, scratch, qpos); });
  return poses_of(frame_names, ids, scratch);
}

FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names) {
  initialize();
  // Delegates to the three-argument overload, passing the handle's own buffer from require_data.
  return get_frame_pose(robot, frame_names, utils::require_data(robot));
}

FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names,
                          const utils::RobotWrapper::Data& data) {
  initialize();
  return poses_of(frame_names, frame_ids(utils::require_model(robot), frame_names), data);
}

}  // namespace plenix::fk
