#pragma once

#include <memory>

#include "plenix/smooth_trajectory/base_trajectory.hpp"

namespace plenix::smooth_trajectory {

/// Processor "gaussian": filters each joint's positions with a Gaussian kernel of width
/// sigma_time seconds at the record's control frequency, keeping one row per waypoint, and
/// takes velocities from finite differences. Below half a sample of width it does not filter.
class GaussianTrajectorySmoothing : public BaseTrajectory {
 public:
  GaussianTrajectorySmoothing(RobotPtr robot, std::shared_ptr<configs::GaussianTrajectorySmoothingConfig> config);

  /// Result keys "method", "positions", "velocities"; options are ignored.
  TrajectoryResult process_trajectory(const Eigen::MatrixXd& waypoints, const ProcessOptions& options = {}) override;

  /// Each of the first arm_dof columns filtered on its own ("nearest" edges, sigma_samples).
  Eigen::MatrixXd apply_gaussian_smoothing(const Eigen::MatrixXd& positions) const;
  /// Forward difference first, central differences inside, backward difference last; zeros
  /// for fewer than two rows.
  static Eigen::MatrixXd compute_velocities(const Eigen::MatrixXd& positions, double dt);

  int arm_dof() const { return arm_dof_; }
  double sigma_time() const { return sigma_time_; }
  double control_frequency() const { return control_frequency_; }
  double sigma_samples() const { return sigma_samples_; }

 private:
  std::string parameters_text() const;

  int arm_dof_;
  double sigma_time_;
  double control_frequency_;
  double sigma_samples_;
};

}  // namespace plenix::smooth_trajectory
