#pragma once

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::utils {

/// Verdict of a self-collision check.
struct CollisionCheckResult {
  bool is_collision_present = false;
  /// (first, second) collision-geometry names of every colliding pair, in pair order.
  std::vector<std::pair<std::string, std::string>> colliding_links;
  /// Signed distance of each colliding pair at the checked configuration (negative in
  /// penetration), same order.
  std::vector<double> colliding_distances;

  bool operator==(const CollisionCheckResult&) const = default;
};

/// Self-collision at `qpos`: two geometries collide when closer than `distance_padding`.
/// Sets every pair's security margin to `distance_padding` (kept in the buffer), writes the
/// joint placements of `qpos` into the kinematic buffer (not its frame placements) and the
/// geometry placements and pair results into the collision buffer. With
/// `stop_at_first_collision` only the first colliding pair is reported.
CollisionCheckResult check_collisions_at_state(RobotWrapper& robot, const Eigen::VectorXd& qpos,
                                               double distance_padding = 0.0, bool stop_at_first_collision = true);

/// Logs the number of collision pairs and the distinct link pairs that the last collision
/// computation on the handle's buffer found colliding. Computes nothing.
void print_collision_pairs(const RobotWrapper& robot);

}  // namespace plenix::utils
