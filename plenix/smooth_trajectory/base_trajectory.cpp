/*
 * Base of the trajectory processors. It stores the robot, config and type name, reads the robot's
 * degrees of freedom once, and offers a waypoint size check for subclasses.
 */
#include "plenix/smooth_trajectory/base_trajectory.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::smooth_trajectory {

BaseTrajectory::BaseTrajectory(RobotPtr robot, TrajectoryConfigPtr config, std::string trajectory_type)
    : robot_(std::move(robot)), config_(std::move(config)), trajectory_type_(std::move(trajectory_type)) {
  // Library start-up runs first, even before the null-robot check.
  initialize();
  if (!robot_) throw InvalidArgumentError("A trajectory processor needs a robot");
  dof_ = utils::get_robot_dof(*robot_);
}

TrajectoryResult BaseTrajectory::process_trajectory(const Eigen::MatrixXd& /*waypoints*/,
                                                    const ProcessOptions& /*options*/) {
  // The base version always throws, so subclasses supply the real processing.
  throw NotImplementedError("Subclasses must implement process_trajectory()");
}

void BaseTrajectory::validate_waypoints(const Eigen::MatrixXd& waypoints) const {
  // Waypoints are one row per point and one column per degree of freedom. Fewer than two rows, or
  // a column count other than dof_, throws. Example: with dof 6, a 5 x 7 matrix fails on the
  // columns.
  if (waypoints.rows() < 2) throw InvalidArgumentError("At least two waypoints are required");
  if (waypoints.cols() != dof_)
    throw InvalidArgumentError("Waypoints have " + std::to_string(waypoints.cols()) + " DOF, expected " +
                               std::to_string(dof_));
}

}  // namespace plenix::smooth_trajectory
