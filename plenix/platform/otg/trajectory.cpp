/*
 * Evaluates every joint's profile at one time and writes the results into vectors the caller
 * supplies.
 */
#include "plenix/platform/otg/trajectory.hpp"

#include <algorithm>

namespace plenix::platform::otg {

Trajectory::Trajectory(std::vector<Profile> profiles) : profiles_(std::move(profiles)) {
  // The duration is that of the longest profile, and it stays 0 when there are no profiles.
  for (const auto& profile : profiles_) duration_ = std::max(duration_, profile.duration());
}

void Trajectory::at_time(double t, Eigen::VectorXd& position, Eigen::VectorXd& velocity,
                         Eigen::VectorXd& acceleration) const {
  const auto n = static_cast<Eigen::Index>(profiles_.size());
  // The outputs are resized to one entry per profile, replacing whatever size they had before.
  position.resize(n);
  velocity.resize(n);
  acceleration.resize(n);
  for (Eigen::Index k = 0; k < n; ++k) {
    const JointState s = profiles_[static_cast<size_t>(k)].at_time(t);
    position[k] = s.position;
    velocity[k] = s.velocity;
    acceleration[k] = s.acceleration;
  }
}

}  // namespace plenix::platform::otg
