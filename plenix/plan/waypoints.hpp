#pragma once

// A plan as the waypoint array that trajectory processing takes.

#include <Eigen/Core>

#include "plenix/plan/plan.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::plan {

/// The plan as an N x DOF array for MotionManager::smooth_trajectory: one row per waypoint, one
/// column per joint of `robot` in model joint order (utils::get_joint_names). On a manager,
/// pass *mm.pin_robot(): with locked joints that is the reduced model, whose joints are the
/// active ones that every plan waypoint names. A waypoint that does not name exactly these
/// joints is a FailedPreconditionError.
Eigen::MatrixXd waypoint_matrix(const utils::RobotWrapper& robot, const Plan& plan);

}  // namespace plenix::plan
