/*
 * Range checks for each IK record type: each function reads the record's fields in turn and stops
 * at the first one out of range, through refuse_field or the shared check_ helpers. Every field
 * path starts with the record's type name and a dot, giving messages about fields such as
 * "GlobalPinkIKConfig.num_samples". Two local helpers cover the iteration and sample counts, which
 * have a fixed ceiling, and the stop thresholds, which must be positive but may be infinite. The
 * functions share no state and may be called in any order.
 */
#include "plenix/configs/ik/ik_config_checks.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "plenix/configs/field_checks.hpp"
#include "plenix/core/text.hpp"

namespace plenix::configs {
namespace {

// Returns the name of the first tested type the record's dynamic type converts to, testing
// LocalPinkExtIKConfig before GlobalPinkIKConfig, and otherwise "LocalPinkIKConfig". That name
// heads every field path, so a derived record's errors carry its own type name.
std::string record_name(const LocalPinkIKConfig& record) {
  if (dynamic_cast<const LocalPinkExtIKConfig*>(&record)) return "LocalPinkExtIKConfig";
  if (dynamic_cast<const GlobalPinkIKConfig*>(&record)) return "GlobalPinkIKConfig";
  return "LocalPinkIKConfig";
}

// A count whose work or memory would be out of all proportion beyond `most`.
void count(int value, int most, const std::string& field) {
  // Both ends are inclusive. With most = 100000, the values 0 and 100000 pass, while -1 and 100001
  // are refused with the expectation "between 0 and 100000".
  if (value < 0 || value > most) refuse_field(field, "between 0 and " + std::to_string(most), std::to_string(value));
}

// Searches stop below a threshold; infinity leaves only the solver's own accuracy.
void threshold(double value, const std::string& field) {
  // The negated comparison refuses NaN along with zero and negatives, while +infinity passes
  // because it compares greater than 0.0.
  if (!(value > 0.0)) refuse_field(field, "positive", format_number(value));
}

// Ceilings that count() applies to max_iterations and num_samples.
constexpr int kMostIterations = 1000000;
constexpr int kMostSamples = 100000;

}  // namespace

void check_local_pink_ik_config(const LocalPinkIKConfig& record) {
  // Built once and put in front of each field path below, for example "LocalPinkExtIKConfig.dt".
  const std::string name = record_name(record) + ".";
  check_positive(record.dt, name + "dt");
  // This field is an integer, so only its sign is tested here rather than through the
  // floating-point helpers; zero is accepted.
  if (record.collision_pairs < 0) {
    refuse_field(name + "collision_pairs", "non-negative", std::to_string(record.collision_pairs));
  }
  check_non_negative(record.collision_margin, name + "collision_margin");
  check_non_negative(record.safety_buffer, name + "safety_buffer");
  check_non_negative(record.damping_weights.default_weight, name + "damping_weights.default_weight");
  // Each override is reported by its joint key, as damping_weights.override['<joint>'], and an
  // empty override map adds no checks.
  for (const auto& [joint, weight] : record.damping_weights.override) {
    check_non_negative(weight, name + "damping_weights.override['" + joint + "']");
  }
}

void check_local_placo_ik_config(const LocalPlacoIKConfig& record) {
  const std::string name = "LocalPlacoIKConfig.";
  check_positive(record.dt, name + "dt");
  check_non_negative(record.collision_margin, name + "collision_margin");
  // The margin is checked first, so the bound the trigger is compared against is already valid.
  // The negated form also refuses NaN. With collision_margin 0.05, a trigger of 0.05 passes, 0.03
  // is refused with a message citing 0.05, and infinity is refused by isfinite.
  if (!(record.collision_trigger >= record.collision_margin && std::isfinite(record.collision_trigger))) {
    refuse_field(name + "collision_trigger",
           "finite and at least collision_margin (" + format_number(record.collision_margin) + ")",
           format_number(record.collision_trigger));
  }
  check_non_negative(record.position_weight, name + "position_weight");
  check_non_negative(record.orientation_weight, name + "orientation_weight");
  // Zero or below switches these tasks off.
  check_finite(record.regularization_weight, name + "regularization_weight");
  check_finite(record.manipulability_weight, name + "manipulability_weight");
}

void check_global_hybrid_ik_config(const GlobalHybridIKConfig& record) {
  const std::string name = "GlobalHybridIKConfig.";
  check_non_negative(record.collision_penalty, name + "collision_penalty");
  count(record.max_iterations, kMostIterations, name + "max_iterations");
  count(record.num_samples, kMostSamples, name + "num_samples");
  threshold(record.pose_error_threshold, name + "pose_error_threshold");
}

void check_global_pink_ik_config(const GlobalPinkIKConfig& record) {
  const std::string name = "GlobalPinkIKConfig.";
  count(record.num_samples, kMostSamples, name + "num_samples");
  threshold(record.pose_error_threshold, name + "pose_error_threshold");
  count(record.max_iterations, kMostIterations, name + "max_iterations");
  // Zero is accepted here, whereas pose_error_threshold above must be strictly greater than zero.
  check_non_negative(record.convergence_threshold, name + "convergence_threshold");
}

void check_global_closed_loop_ik_config(const GlobalClosedLoopIKConfig& record) {
  const std::string name = "GlobalClosedLoopIKConfig.";
  check_non_negative(record.error_threshold, name + "error_threshold");
  count(record.max_iterations, kMostIterations, name + "max_iterations");
  // dt and damping_factor must be strictly positive, while error_threshold above may be zero.
  check_positive(record.dt, name + "dt");
  check_positive(record.damping_factor, name + "damping_factor");
}

void check_global_casadi_joint_ik_config(const GlobalCasadiJointIKConfig& record) {
  const std::string name = "GlobalCasadiJointIKConfig.";
  check_non_negative(record.collision_threshold, name + "collision_threshold");
  check_non_negative(record.rot_weight, name + "rot_weight");
  check_non_negative(record.position_error_threshold, name + "position_error_threshold");
  // Both bounds are inclusive, so 0 and pi pass. NaN fails both comparisons and is refused, and
  // 3.2 is refused because it exceeds pi (about 3.1416).
  if (!(record.orientation_error_threshold >= 0.0 && record.orientation_error_threshold <= std::numbers::pi)) {
    refuse_field(name + "orientation_error_threshold", "between 0 and pi", format_number(record.orientation_error_threshold));
  }
  // Only the sign of this count is tested; kMostIterations is not applied here.
  if (record.max_iterations < 0) refuse_field(name + "max_iterations", "non-negative", std::to_string(record.max_iterations));
  check_non_negative(record.arm_penalty, name + "arm_penalty");
  check_non_negative(record.torso_penalty, name + "torso_penalty");
}

}  // namespace plenix::configs
