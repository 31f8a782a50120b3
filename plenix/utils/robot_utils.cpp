/*
 * Writes a configuration into a handle by running frame forward kinematics over the handle's own
 * data buffer.
 */
#include "plenix/utils/robot_utils.hpp"

#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {

void set_robot_qpos(RobotWrapper& robot, const Eigen::VectorXd& qpos) {
  initialize();
  const auto& model = require_model(robot);
  auto& data = require_data(robot);
  // The configuration is checked before kinematics runs, so a bad vector throws before the data
  // buffer is touched.
  require_configuration(model, qpos);
  with_library_errors([&] { platform::rigid::frames_forward_kinematics(model, data, qpos); });
}

}  // namespace plenix::utils
