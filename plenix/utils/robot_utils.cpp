#include "plenix/utils/robot_utils.hpp"

#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {

void set_robot_qpos(RobotWrapper& robot, const Eigen::VectorXd& qpos) {
  initialize();
  platform::rigid::frames_forward_kinematics(require_model(robot), require_data(robot), qpos);
}

}  // namespace plenix::utils
