#pragma once

#include <optional>
#include <string>

namespace plenix::configs {

/// Configuration for TOPP-RA trajectory generation.
struct ToppraTrajectoryConfig {
  bool operator==(const ToppraTrajectoryConfig&) const = default;

  std::string name = "toppra_trajectory";
  /// Desired duration in seconds; none makes the time-optimal trajectory.
  std::optional<double> duration{};
  /// Copied onto the generator; nothing reads it further.
  double accel_time = 0.4;
  /// Log level of the time-optimal engine: info when true, warning when false.
  bool verbose = true;
  /// One acceleration limit for every joint, rad/s^2 (600 deg/s^2).
  double joint_acc_limits = 10.472;
};

/// Configuration for Ruckig trajectory smoothing.
struct RuckigTrajectorySmoothingConfig {
  bool operator==(const RuckigTrajectorySmoothingConfig&) const = default;

  std::string name = "ruckig_trajectory_smoothing";
  /// Control cycle of the jerk-limited generator, seconds.
  double dt = 0.01;
  /// Divisor applied to every velocity, acceleration and jerk limit.
  double safety_factor = 2.0;
};

/// Configuration for Gaussian trajectory smoothing.
struct GaussianTrajectorySmoothingConfig {
  bool operator==(const GaussianTrajectorySmoothingConfig&) const = default;

  std::string name = "gaussian_trajectory_smoothing";
  /// Standard deviation of the filter in time, seconds.
  double sigma_time = 0.001;
  /// Sample rate of the waypoint rows, Hz; the filter width in samples is sigma_time * control_frequency.
  double control_frequency = 100.0;
};

}  // namespace plenix::configs
