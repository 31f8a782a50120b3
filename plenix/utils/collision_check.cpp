/*
 * Tests a robot handle for self-collision. check_collisions_at_state checks its inputs and sets
 * the padding as the security margin. It then computes collisions at one configuration and
 * collects each colliding pair with its signed distance. SelfCollisionQuery does the same checks
 * once, at construction, and then answers yes or no per configuration through a prepared query.
 * print_collision_pairs only reads the pair results the last computation left in the handle's
 * collision buffer.
 */
#include "plenix/utils/collision_check.hpp"

#include <set>

#include "plenix/core/finite.hpp"
#include "plenix/core/log.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {
namespace rigid = platform::rigid;

CollisionCheckResult check_collisions_at_state(RobotWrapper& robot, const Eigen::VectorXd& qpos,
                                               double distance_padding, bool stop_at_first_collision) {
  initialize();
  require_collision_parts(robot);
  const auto& model = *robot.model;
  const auto& geometry = *robot.collision_model;
  auto& collision_data = *robot.collision_data;
  rigid::Data& data = require_data(robot);
  // Bad input is rejected before the margins change.
  require_configuration(model, qpos);
  require_finite(distance_padding, "distance_padding");
  with_library_errors([&] { collision_data.check(geometry); });
  collision_data.set_security_margins(distance_padding);
  // Clears every pair's result first, so an early stop reports only this call's pairs.
  with_library_errors(
      [&] { rigid::compute_collisions(model, data, geometry, collision_data, qpos, stop_at_first_collision); });

  CollisionCheckResult result;
  // Every pair is scanned. After an early stop, only the pairs computed in this call can be
  // flagged.
  for (rigid::PairIndex k = 0; k < geometry.npairs(); ++k) {
    if (!collision_data.collision_results[k].is_collision()) continue;
    const auto& pair = geometry.collision_pairs[k];
    result.colliding_links.emplace_back(geometry.geometry_objects[pair.first].name,
                                        geometry.geometry_objects[pair.second].name);
    // A distance is computed only for colliding pairs, one extra computation per collision found.
    result.colliding_distances.push_back(rigid::compute_distance(geometry, collision_data, k).min_distance);
  }
  result.is_collision_present = !result.colliding_links.empty();
  return result;
}

namespace {
// Runs inside the member initializer list, before model_ is copied. Setup, collision parts and
// padding are therefore checked in the same order as in check_collisions_at_state.
const RobotWrapper& checked_parts(const RobotWrapper& robot, double distance_padding) {
  initialize();
  require_collision_parts(robot);
  require_finite(distance_padding, "distance_padding");
  return robot;
}
}  // namespace

SelfCollisionQuery::SelfCollisionQuery(const RobotWrapper& robot, double distance_padding)
    : model_(checked_parts(robot, distance_padding).model),
      geometry_(robot.collision_model),
      query_(with_library_errors(
          [&] { return rigid::CollisionQuery(*model_, *geometry_, *robot.collision_data, distance_padding); })) {}

bool SelfCollisionQuery::collides(const Eigen::Ref<const Eigen::VectorXd>& q) {
  // require_configuration is called only for a wrong size or a non-finite entry, to raise its
  // error, so a valid q goes straight to the query.
  if (q.size() != model_->nq() || !q.allFinite()) require_configuration(*model_, q);
  return query_.collides(q);
}

void print_collision_pairs(const RobotWrapper& robot) {
  initialize();
  require_collision_parts(robot);
  const auto& model = *robot.model;
  const auto& geometry = *robot.collision_model;
  const auto& collision_data = *robot.collision_data;
  std::set<std::pair<std::string, std::string>> link_pairs;
  // Limits the scan to the results the buffer holds, in case it has fewer entries than the model
  // has pairs.
  const std::size_t tested = std::min(geometry.npairs(), collision_data.collision_results.size());
  for (rigid::PairIndex k = 0; k < tested; ++k) {
    if (!collision_data.collision_results[k].is_collision()) continue;
    const auto& pair = geometry.collision_pairs[k];
    // Pairs are named by their geometries' parent frames. Several geometries on one link collapse
    // into one entry, and the swap makes (a, b) and (b, a) the same.
    std::string a = model.frames[geometry.geometry_objects[pair.first].parent_frame].name;
    std::string b = model.frames[geometry.geometry_objects[pair.second].parent_frame].name;
    if (b < a) std::swap(a, b);
    link_pairs.emplace(std::move(a), std::move(b));
  }
  // Reports the model's total pair count, not the number found colliding.
  log_info("Number of collision pairs: " + std::to_string(geometry.npairs()));
  if (link_pairs.empty()) {
    log_info("No collision pairs found");
    return;
  }
  log_info("Unique collision pairs:");
  for (const auto& [a, b] : link_pairs) log_info("  " + markup_escape(a) + " - " + markup_escape(b));
}

}  // namespace plenix::utils
