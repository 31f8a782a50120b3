/*
 * Validates the two settings every Task carries: the constructor and both setters check a value
 * before storing it, so a rejected value leaves the old one in place. The negated comparisons also
 * reject NaN, while gain 0 or 1 and lm_damping 0 pass.
 */
#include "plenix/platform/diffik/task.hpp"

#include <cmath>

#include "plenix/platform/diffik/errors.hpp"

namespace plenix::platform::diffik {
namespace {

void check_gain(double gain) {
  if (!(gain >= 0.0 && gain <= 1.0)) throw InvalidArgumentError("Task gain must lie in [0, 1]");
}
void check_lm_damping(double lm_damping) {
  if (!(lm_damping >= 0.0 && std::isfinite(lm_damping))) {
    throw InvalidArgumentError("Levenberg-Marquardt damping must be finite and non-negative");
  }
}

}  // namespace

Task::Task(double gain, double lm_damping) : gain_(gain), lm_damping_(lm_damping) {
  check_gain(gain);
  check_lm_damping(lm_damping);
}

void Task::set_gain(double gain) {
  check_gain(gain);
  gain_ = gain;
}

void Task::set_lm_damping(double lm_damping) {
  check_lm_damping(lm_damping);
  lm_damping_ = lm_damping;
}

}  // namespace plenix::platform::diffik
