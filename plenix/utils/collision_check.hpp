#pragma once

#include <Eigen/Core>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plenix/platform/rigid/collision_query.hpp"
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

/// Self-collision at `qpos`: two geometries collide when closer than `distance_padding`
/// (a negative padding lets them overlap by that much). Sets every pair's security margin to
/// `distance_padding` (kept in the buffer), writes the joint placements of `qpos` into the
/// kinematic buffer (not its frame placements) and the geometry placements and pair results
/// into the collision buffer. With `stop_at_first_collision` only the first colliding pair is
/// reported. InvalidArgumentError, before anything is written, for a `qpos` of the wrong size
/// or with a non-finite entry, or a non-finite `distance_padding`.
CollisionCheckResult check_collisions_at_state(RobotWrapper& robot, const Eigen::VectorXd& qpos,
                                               double distance_padding = 0.0, bool stop_at_first_collision = true);

/// The in-collision flag of check_collisions_at_state(robot, q, distance_padding, true) at
/// many configurations, for the inner loop of a search. The handle's parts are tested when
/// it is made (the same errors, in the same order, and the same padding check); each query
/// then reads the handle's models, writes none of its buffers and allocates nothing. Make a
/// new one after the handle's collision model or collision data changes.
class SelfCollisionQuery {
 public:
  SelfCollisionQuery(const RobotWrapper& robot, double distance_padding);

  /// `q` in model order: `nq` finite values (InvalidArgumentError otherwise).
  bool collides(const Eigen::Ref<const Eigen::VectorXd>& q);

  double distance_padding() const { return query_.margin(); }

 private:
  std::shared_ptr<const RobotWrapper::Model> model_;
  std::shared_ptr<const RobotWrapper::GeometryModel> geometry_;
  platform::rigid::CollisionQuery query_;
};

/// Logs the number of collision pairs and the distinct link pairs that the last collision
/// computation on the handle's buffer found colliding. Computes nothing.
void print_collision_pairs(const RobotWrapper& robot);

}  // namespace plenix::utils
