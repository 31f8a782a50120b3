#pragma once

#include <memory>
#include <optional>

#include "plenix/smooth_trajectory/base_trajectory.hpp"

namespace plenix::smooth_trajectory {

/// Processor "toppra": lays a spline through the waypoints (waypoint i at path parameter
/// i / (N - 1)), finds the fastest timing under the robot's joint velocity limits and one
/// acceleration limit for all joints (or a timing of the record's duration), and samples it
/// at the control frequency.
class TOPPRATrajectoryGenerator : public BaseTrajectory {
 public:
  /// Copies duration, verbose and accel_time from the record, takes the robot's velocity limits
  /// as they are and sets the time-optimal engine's process-wide log level from `verbose`.
  TOPPRATrajectoryGenerator(RobotPtr robot, std::shared_ptr<configs::ToppraTrajectoryConfig> config);

  /// Result keys "method", "ts", "qs", "qds", "qdds", "duration", "positions", "velocities",
  /// "accelerations", "times". FailedPreconditionError (no message) when the robot's DOF no
  /// longer matches the limits or the columns; InvalidArgumentError when `control_frequency` is
  /// not finite and positive, or would ask for more than a million samples; RuntimeError
  /// "Fail to parameterize path" when no admissible timing exists.
  TrajectoryResult process_trajectory(const Eigen::MatrixXd& waypoints, const ProcessOptions& options = {}) override;

  const std::optional<double>& duration() const { return duration_; }
  bool verbose() const { return verbose_; }
  double accel_time() const { return accel_time_; }
  const Eigen::VectorXd& joint_vel_limits() const { return joint_vel_limits_; }
  const Eigen::VectorXd& joint_acc_limits() const { return joint_acc_limits_; }

 private:
  std::optional<double> duration_;
  bool verbose_;
  double accel_time_;
  Eigen::VectorXd joint_vel_limits_;
  Eigen::VectorXd joint_acc_limits_;
};

}  // namespace plenix::smooth_trajectory
