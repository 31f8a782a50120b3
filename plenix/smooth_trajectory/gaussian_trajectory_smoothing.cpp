/*
 * Smooths a waypoint array joint by joint with the Gaussian filter and derives velocities by
 * finite differences at the record's control frequency. The constructor checks the record and
 * copies sigma_time and control_frequency, so later record updates do not change a smoother that
 * is already built. process_trajectory validates the input, then filters it, or passes the
 * waypoints through unchanged when the width is under half a sample. In both cases it computes
 * velocities from the positions it returns.
 */
#include "plenix/smooth_trajectory/gaussian_trajectory_smoothing.hpp"

#include <fmt/format.h>

#include "plenix/configs/smooth_trajectory/smooth_trajectory_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/finite.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/smooth_trajectory/gaussian_filter1d.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::smooth_trajectory {

namespace {

const configs::GaussianTrajectorySmoothingConfig& checked(
    const std::shared_ptr<configs::GaussianTrajectorySmoothingConfig>& config) {
  if (!config) throw InvalidArgumentError("GaussianTrajectorySmoothing needs a GaussianTrajectorySmoothingConfig");
  configs::check_gaussian_trajectory_smoothing_config(*config);
  // A filter that smooths holds its kernel: refused here when that would pass the sample cap.
  const double sigma_samples = config->sigma_time * config->control_frequency;
  const double kernel = gaussian_kernel_size(sigma_samples);
  // The cap is checked only under the same condition that makes process_trajectory filter, so a
  // record that never filters is accepted whatever its kernel size. The negated comparison also
  // refuses a NaN size.
  if (config->sigma_time > 0.0 && sigma_samples >= 0.5 && !(kernel <= kMaxGaussianKernel))
    throw InvalidArgumentError(
        "GaussianTrajectorySmoothingConfig.sigma_time " + format_number(config->sigma_time) + " s at control_frequency " +
        format_number(config->control_frequency) + " Hz needs a filter of " + format_number(kernel) +
        " samples, more than " + format_number(kMaxGaussianKernel));
  return *config;
}

TrajectoryResult smoothed_result(Eigen::MatrixXd positions, Eigen::MatrixXd velocities) {
  TrajectoryResult result;
  result.method = "gaussian";
  result.positions = std::move(positions);
  result.velocities = std::move(velocities);
  return result;
}

}  // namespace

GaussianTrajectorySmoothing::GaussianTrajectorySmoothing(
    RobotPtr robot, std::shared_ptr<configs::GaussianTrajectorySmoothingConfig> config)
    : BaseTrajectory(std::move(robot), config, "gaussian"),
      arm_dof_(utils::get_robot_dof(*robot_)),
      sigma_time_(checked(config).sigma_time),
      control_frequency_(config->control_frequency),
      sigma_samples_(sigma_time_ * control_frequency_) {
  log_info("Gaussian trajectory smoother initialized: " + parameters_text());
}

std::string GaussianTrajectorySmoothing::parameters_text() const {
  return fmt::format("sigma={:.3f}s ({:.1f} samples) at {}Hz", sigma_time_, sigma_samples_,
                     format_number(control_frequency_));
}

TrajectoryResult GaussianTrajectorySmoothing::process_trajectory(const Eigen::MatrixXd& waypoints,
                                                                 const ProcessOptions& /*options*/) {
  validate_waypoints(waypoints);
  require_finite(waypoints, "Waypoints");
  log_info("Smoothing " + std::to_string(waypoints.rows()) + " trajectory points with Gaussian filter");
  log_info("Smoothing parameters: " + parameters_text());
  // Rows are treated as one control period apart, so dt is the record's period and is not read
  // from the waypoints.
  const double dt = 1.0 / control_frequency_;
  // This matches the skip condition in checked; the unfiltered waypoints are returned as the
  // positions.
  if (sigma_time_ <= 0.0 || sigma_samples_ < 0.5) {
    log_warning("Sigma too small for smoothing, returning original trajectory");
    return smoothed_result(waypoints, compute_velocities(waypoints, dt));
  }
  Eigen::MatrixXd smoothed = apply_gaussian_smoothing(waypoints);
  Eigen::MatrixXd velocities = compute_velocities(smoothed, dt);
  log_info("Gaussian smoothing complete: " + std::to_string(smoothed.rows()) + " trajectory points processed");
  return smoothed_result(std::move(smoothed), std::move(velocities));
}

Eigen::MatrixXd GaussianTrajectorySmoothing::apply_gaussian_smoothing(const Eigen::MatrixXd& positions) const {
  Eigen::MatrixXd smoothed = Eigen::MatrixXd::Zero(positions.rows(), positions.cols());
  // Each column is filtered on its own, so values from different joints never mix.
  for (int j = 0; j < arm_dof_; ++j) smoothed.col(j) = gaussian_filter1d(positions.col(j), sigma_samples_);
  return smoothed;
}

Eigen::MatrixXd GaussianTrajectorySmoothing::compute_velocities(const Eigen::MatrixXd& positions, double dt) {
  const Eigen::Index n = positions.rows();
  Eigen::MatrixXd velocities = Eigen::MatrixXd::Zero(n, positions.cols());
  if (n < 2) return velocities;
  // Example with dt 0.01 and positions 0, 0.1, 0.3: row 0 is 10, row 1 is (0.3 - 0) / 0.02 = 15,
  // and row 2 is 20.
  velocities.row(0) = (positions.row(1) - positions.row(0)) / dt;
  for (Eigen::Index i = 1; i + 1 < n; ++i) velocities.row(i) = (positions.row(i + 1) - positions.row(i - 1)) / (2.0 * dt);
  velocities.row(n - 1) = (positions.row(n - 1) - positions.row(n - 2)) / dt;
  return velocities;
}

}  // namespace plenix::smooth_trajectory
