/*
 * Plans synchronised rest-to-rest, jerk-limited motions for every joint and samples them one
 * control period at a time. calculate validates the input, takes the slowest joint's minimum
 * duration and builds each joint's profile over that shared duration. update calls it only when
 * the input differs from the one held in last_input_, then advances a cycle counter and evaluates
 * the stored trajectory at that time.
 */
#include "plenix/platform/otg/generator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace plenix::platform::otg {

Generator::Generator(std::size_t dofs, double delta_time) : degrees_of_freedom_(dofs), delta_time_(delta_time) {
  // The negated comparison also rejects NaN, and isfinite rejects infinity.
  if (!(delta_time > 0.0) || !std::isfinite(delta_time))
    throw std::invalid_argument("the control period must be positive and finite");
}

Result Generator::calculate(const InputParameter& input, Trajectory& trajectory, std::string* error_message) const {
  auto fail = [&](Result result, std::string message) {
    if (error_message) *error_message = std::move(message);
    return result;
  };
  if (input.degrees_of_freedom != degrees_of_freedom_)
    return fail(Result::ErrorInvalidInput, "the input has " + std::to_string(input.degrees_of_freedom) +
                                               " degrees of freedom, the generator " +
                                               std::to_string(degrees_of_freedom_));
  if (auto reason = input.invalid_reason()) return fail(Result::ErrorInvalidInput, *reason);
  if (auto reason = input.unsupported_reason()) return fail(Result::ErrorUnsupportedState, *reason);

  const auto n = static_cast<Eigen::Index>(degrees_of_freedom_);
  double duration = 0.0;
  // For example, if joint 0 needs 2 s and joint 1 needs 0.5 s, duration becomes 2 s and joint 1's
  // profile is also built over 2 s, so both joints finish together.
  for (Eigen::Index k = 0; k < n; ++k) {
    const double distance = std::abs(input.target_position[k] - input.current_position[k]);
    duration = std::max(duration, Profile::min_duration(distance, input.max_velocity[k], input.max_acceleration[k],
                                                        input.max_jerk[k]));
  }
  std::vector<Profile> profiles;
  profiles.reserve(static_cast<size_t>(n));
  for (Eigen::Index k = 0; k < n; ++k)
    profiles.push_back(Profile::rest_to_rest(input.current_position[k], input.target_position[k],
                                             input.max_velocity[k], input.max_acceleration[k], input.max_jerk[k],
                                             duration));
  trajectory = Trajectory(std::move(profiles));
  // A successful calculation leaves no stale message behind.
  if (error_message) error_message->clear();
  return Result::Working;
}

Result Generator::update(const InputParameter& input, OutputParameter& output) {
  if (output.degrees_of_freedom != degrees_of_freedom_) {
    output.error_message = "the output has " + std::to_string(output.degrees_of_freedom) +
                           " degrees of freedom, the generator " + std::to_string(degrees_of_freedom_);
    return Result::ErrorInvalidInput;
  }
  output.new_calculation = false;
  if (!last_input_ || !(*last_input_ == input)) {
    Trajectory trajectory;
    const Result result = calculate(input, trajectory, &output.error_message);
    // On an error nothing below runs, so the trajectory, the step count and the stored input stay
    // as they were; only error_message and new_calculation have changed.
    if (is_error(result)) return result;
    output.trajectory = std::move(trajectory);
    // Restarting at 0 puts the first sample one period in, e.g. at 0.001 s for a 1 ms period.
    steps_ = 0;
    output.new_calculation = true;
    last_input_ = input;
  }
  // This also clears a message left by an earlier failed update when no new calculation was
  // needed.
  output.error_message.clear();
  // Counted, not summed, so that long trajectories keep their sample times exact.
  output.time = static_cast<double>(++steps_) * delta_time_;
  Result result;
  if (output.time >= output.trajectory.duration()) {
    // Past the end, the exact target with zero velocity and acceleration is reported instead of
    // evaluating the profile, and later updates keep returning Finished.
    output.new_position = last_input_->target_position;
    output.new_velocity.setZero();
    output.new_acceleration.setZero();
    result = Result::Finished;
  } else {
    output.trajectory.at_time(output.time, output.new_position, output.new_velocity, output.new_acceleration);
    result = Result::Working;
  }
  // The new state is written into the stored input, so a next input carrying this state compares
  // equal and continues the trajectory rather than recalculating.
  last_input_->current_position = output.new_position;
  last_input_->current_velocity = output.new_velocity;
  last_input_->current_acceleration = output.new_acceleration;
  return result;
}

}  // namespace plenix::platform::otg
