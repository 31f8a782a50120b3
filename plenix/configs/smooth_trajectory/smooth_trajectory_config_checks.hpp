#pragma once

#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"

namespace plenix::configs {

// Range checks of the trajectory records, run where a record builds its processor. Each failure
// is an InvalidArgumentError naming the record and the field:
// "RuckigTrajectorySmoothingConfig.dt must be positive and finite, got 0.0."

/// duration (when set: finite and non-negative) and joint_acc_limits (positive and finite).
void check_toppra_trajectory_config(const ToppraTrajectoryConfig& record);

/// dt and safety_factor (positive and finite).
void check_ruckig_trajectory_smoothing_config(const RuckigTrajectorySmoothingConfig& record);

/// sigma_time (finite; zero or below switches the filter off) and control_frequency (positive
/// and finite).
void check_gaussian_trajectory_smoothing_config(const GaussianTrajectorySmoothingConfig& record);

}  // namespace plenix::configs
