#include "plenix/configs/smooth_trajectory/smooth_trajectory_config_checks.hpp"

#include <cmath>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::configs {
namespace {

// Refuses `value` of field `field` unless `holds`.
void require(bool holds, const char* field, const char* rule, double value) {
  if (!holds) throw InvalidArgumentError(std::string(field) + " must be " + rule + ", got " + format_number(value) + ".");
}

bool positive_finite(double value) { return value > 0.0 && std::isfinite(value); }

}  // namespace

void check_toppra_trajectory_config(const ToppraTrajectoryConfig& record) {
  if (record.duration)
    require(*record.duration >= 0.0 && std::isfinite(*record.duration), "ToppraTrajectoryConfig.duration",
            "finite and non-negative", *record.duration);
  require(positive_finite(record.joint_acc_limits), "ToppraTrajectoryConfig.joint_acc_limits", "positive and finite",
          record.joint_acc_limits);
}

void check_ruckig_trajectory_smoothing_config(const RuckigTrajectorySmoothingConfig& record) {
  require(positive_finite(record.dt), "RuckigTrajectorySmoothingConfig.dt", "positive and finite", record.dt);
  require(positive_finite(record.safety_factor), "RuckigTrajectorySmoothingConfig.safety_factor",
          "positive and finite", record.safety_factor);
}

void check_gaussian_trajectory_smoothing_config(const GaussianTrajectorySmoothingConfig& record) {
  require(std::isfinite(record.sigma_time), "GaussianTrajectorySmoothingConfig.sigma_time", "finite",
          record.sigma_time);
  require(positive_finite(record.control_frequency), "GaussianTrajectorySmoothingConfig.control_frequency",
          "positive and finite", record.control_frequency);
}

}  // namespace plenix::configs
