#pragma once

#include <string>

#include <Eigen/Core>

#include "plenix/platform/otg/input_parameter.hpp"
#include "plenix/platform/otg/trajectory.hpp"

namespace plenix::platform::otg {

/// What one control cycle of the generator produced.
struct OutputParameter {
  explicit OutputParameter(std::size_t degrees_of_freedom);

  std::size_t degrees_of_freedom;
  Eigen::VectorXd new_position, new_velocity, new_acceleration;
  /// Time since the trajectory in hand was calculated, in seconds.
  double time = 0.0;
  /// True when this cycle calculated a new trajectory.
  bool new_calculation = false;
  /// The trajectory in hand.
  Trajectory trajectory;
  /// Why the last update failed (empty after a successful one).
  std::string error_message;

  /// Makes the new state the input's current state.
  void pass_to_input(InputParameter& input) const;
};

}  // namespace plenix::platform::otg
