#pragma once

#include <optional>

#include "plenix/platform/otg/input_parameter.hpp"
#include "plenix/platform/otg/output_parameter.hpp"
#include "plenix/platform/otg/trajectory.hpp"

namespace plenix::platform::otg {

enum class Result {
  Working = 0,                   ///< the trajectory goes on
  Finished = 1,                  ///< the target state is reached
  ErrorInvalidInput = -100,      ///< sizes, limits or positions are not usable
  ErrorUnsupportedState = -101,  ///< the state is not at rest at both ends
};

inline bool is_error(Result result) { return static_cast<int>(result) < 0; }

/// Jerk-limited online trajectory generation, one control cycle per update. Every joint moves
/// from rest to rest within its velocity, acceleration and jerk limits, and all joints are
/// synchronised to finish with the slowest one.
class Generator {
 public:
  /// `delta_time` is the control period in seconds; throws std::invalid_argument unless positive.
  Generator(std::size_t degrees_of_freedom, double delta_time);

  std::size_t degrees_of_freedom() const { return degrees_of_freedom_; }
  double delta_time() const { return delta_time_; }

  /// Advances one control period. A changed input starts a new trajectory from its current
  /// state; an unchanged one (as left by pass_to_input) continues the trajectory in hand.
  /// On an error the output keeps its state and explains the error in `error_message`.
  Result update(const InputParameter& input, OutputParameter& output);

  /// Calculates the whole trajectory of an input offline.
  Result calculate(const InputParameter& input, Trajectory& trajectory, std::string* error_message = nullptr) const;

  /// Forgets the trajectory in hand; the next update calculates anew.
  void reset() { last_input_.reset(); }

 private:
  std::size_t degrees_of_freedom_;
  double delta_time_;
  std::optional<InputParameter> last_input_;
  std::size_t steps_ = 0;  // control cycles since the trajectory in hand was calculated
};

}  // namespace plenix::platform::otg
