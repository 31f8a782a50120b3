#pragma once

#include <vector>

#include <Eigen/Core>

#include "plenix/platform/otg/profile.hpp"

namespace plenix::platform::otg {

/// Time-synchronised motion of all joints: one profile per joint, all of the same duration.
class Trajectory {
 public:
  Trajectory() = default;
  explicit Trajectory(std::vector<Profile> profiles);

  double duration() const { return duration_; }
  int degrees_of_freedom() const { return static_cast<int>(profiles_.size()); }
  const std::vector<Profile>& profiles() const { return profiles_; }

  /// State of every joint at time t (clamped into [0, duration]).
  void at_time(double t, Eigen::VectorXd& position, Eigen::VectorXd& velocity, Eigen::VectorXd& acceleration) const;

 private:
  std::vector<Profile> profiles_;
  double duration_ = 0.0;
};

}  // namespace plenix::platform::otg
