/*
 * Range checks for the three trajectory records. Each check names a failing field by record and
 * field name through the shared field_checks helpers, and the checks are independent and hold no
 * state.
 */
#include "plenix/configs/smooth_trajectory/smooth_trajectory_config_checks.hpp"

#include "plenix/configs/field_checks.hpp"

namespace plenix::configs {

void check_toppra_trajectory_config(const ToppraTrajectoryConfig& record) {
  // An empty duration is skipped, which leaves the time-optimal case; a duration that is set may
  // be zero.
  if (record.duration) check_non_negative(*record.duration, "ToppraTrajectoryConfig.duration");
  check_positive(record.joint_acc_limits, "ToppraTrajectoryConfig.joint_acc_limits");
}

void check_ruckig_trajectory_smoothing_config(const RuckigTrajectorySmoothingConfig& record) {
  check_positive(record.dt, "RuckigTrajectorySmoothingConfig.dt");
  check_positive(record.safety_factor, "RuckigTrajectorySmoothingConfig.safety_factor");
}

void check_gaussian_trajectory_smoothing_config(const GaussianTrajectorySmoothingConfig& record) {
  check_finite(record.sigma_time, "GaussianTrajectorySmoothingConfig.sigma_time");
  check_positive(record.control_frequency, "GaussianTrajectorySmoothingConfig.control_frequency");
}

}  // namespace plenix::configs
