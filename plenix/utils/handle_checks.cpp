/*
 * Guards that the utilities call before they use a handle: each throws a library error when a
 * model, buffer or configuration is unusable, and otherwise returns the checked part for the
 * caller to use directly.
 */
#include "plenix/utils/handle_checks.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/finite.hpp"
#include "plenix/utils/engine_errors.hpp"

namespace plenix::utils {

const RobotWrapper::Model& require_model(const RobotWrapper& robot) {
  if (!robot.model) throw RuntimeError("Model is not initialized.");
  return *robot.model;
}

RobotWrapper::Data& require_data(const RobotWrapper& robot) {
  if (!robot.data) throw RuntimeError("Data is not initialized.");
  return *robot.data;
}

void require_configuration(const RobotWrapper::Model& model, const Eigen::VectorXd& qpos) {
  // Size is checked before finiteness, so a vector of the wrong length never reaches the
  // finiteness scan.
  with_library_errors([&] { model.check_configuration_size(qpos.size()); });
  require_finite(qpos, "Configuration vector");
}

void require_collision_parts(const RobotWrapper& robot) {
  if (!robot.collision_data) throw RuntimeError("Collision data is not initialized.");
  if (!robot.collision_model) throw RuntimeError("Collision model is not initialized.");
  // The model is tested last, so a handle lacking both collision parts and the model reports the
  // missing collision data.
  require_model(robot);
}

}  // namespace plenix::utils
