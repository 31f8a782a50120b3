#pragma once

#include <vector>

#include <Eigen/Core>

#include "plenix/core/ordered_map.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::manager {

/// A plan of joint mappings as a steps x DOF array in model joint order; every mapping must
/// name exactly the model's joints (FailedPreconditionError otherwise).
Eigen::MatrixXd plan_rows(const utils::RobotWrapper& robot, const std::vector<JointMap>& waypoints);

/// A plan of configuration vectors as a steps x DOF array; the vectors must have one length
/// (InvalidArgumentError otherwise).
Eigen::MatrixXd plan_rows(const std::vector<Eigen::VectorXd>& waypoints);

}  // namespace plenix::manager
