#pragma once

#include <optional>
#include <string>

#include <Eigen/Core>

namespace plenix::platform::otg {

/// Current state, target state and limits of all joints. States start at zero; the three
/// limits start unset (not-a-number) and must be set to positive, finite values.
struct InputParameter {
  explicit InputParameter(std::size_t degrees_of_freedom);

  std::size_t degrees_of_freedom;
  Eigen::VectorXd current_position, current_velocity, current_acceleration;
  Eigen::VectorXd target_position, target_velocity, target_acceleration;
  Eigen::VectorXd max_velocity, max_acceleration, max_jerk;

  bool operator==(const InputParameter& other) const;

  /// Why the generator cannot plan this input (wrong sizes, bad limits, non-finite positions),
  /// or none when it is valid.
  std::optional<std::string> invalid_reason() const;
  /// Why the generator does not support this state (it plans from rest to rest only), or none.
  std::optional<std::string> unsupported_reason() const;
};

}  // namespace plenix::platform::otg
