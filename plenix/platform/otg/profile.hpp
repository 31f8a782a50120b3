#pragma once

#include <array>

namespace plenix::platform::otg {

/// Kinematic state of one joint.
struct JointState {
  double position = 0.0;
  double velocity = 0.0;
  double acceleration = 0.0;
  double jerk = 0.0;
};

/// Jerk-limited rest-to-rest motion of one joint: seven phases of constant jerk
/// (+j, 0, -j | cruise | -j, 0, +j), mirrored for a negative move.
class Profile {
 public:
  /// Shortest duration of a rest-to-rest move over `distance` (>= 0) under the three limits (> 0).
  static double min_duration(double distance, double max_velocity, double max_acceleration, double max_jerk);

  /// Profile from `start` to `target` lasting `duration`, which must not be below min_duration;
  /// the peak velocity is lowered so that the move ends exactly at `duration`.
  static Profile rest_to_rest(double start, double target, double max_velocity, double max_acceleration,
                              double max_jerk, double duration);

  double duration() const { return boundary_time_[7]; }
  /// State at time t, clamped into [0, duration]; past the end the joint rests at the target.
  JointState at_time(double t) const;
  /// Largest velocity and acceleration magnitudes the profile reaches.
  double peak_velocity() const { return peak_velocity_; }
  double peak_acceleration() const { return peak_acceleration_; }

 private:
  std::array<double, 7> jerk_{};
  std::array<double, 8> boundary_time_{};
  std::array<JointState, 8> boundary_{};
  double peak_velocity_ = 0.0;
  double peak_acceleration_ = 0.0;
  double target_ = 0.0;
};

}  // namespace plenix::platform::otg
