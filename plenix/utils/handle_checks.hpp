#pragma once

#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::utils {

/// The handle's kinematic model; RuntimeError "Model is not initialized." when absent.
const RobotWrapper::Model& require_model(const RobotWrapper& robot);

/// The handle's kinematic data buffer; RuntimeError "Data is not initialized." when absent.
RobotWrapper::Data& require_data(const RobotWrapper& robot);

/// InvalidArgumentError when `qpos` is not of the model's size (the engine's message, nested)
/// or holds a NaN or infinite entry.
void require_configuration(const RobotWrapper::Model& model, const Eigen::VectorXd& qpos);

/// Tests collision data, collision model and model, in that order, each a RuntimeError
/// "... is not initialized." when absent.
void require_collision_parts(const RobotWrapper& robot);

}  // namespace plenix::utils
