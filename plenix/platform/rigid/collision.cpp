/*
 * Computes the world placement of each geometry object from its joint's placement, then runs
 * collision tests and signed distances over the geometry model's pairs. Each result goes into the
 * GeometryData slot with that pair's index. The overloads that take q first check every input,
 * then run forward kinematics and update placements before testing, so a bad input throws before
 * anything is written. compute_collisions and compute_distances skip inactive pairs.
 */
#include "plenix/platform/rigid/collision.hpp"

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/pair_distance.hpp"

namespace plenix::platform::rigid {
namespace {

// Throws before any result slot is touched, so callers can index collision_results and
// distance_results with the pair afterwards.
void check_pair(const GeometryModel& geometry_model, PairIndex pair) {
  if (pair >= geometry_model.npairs()) {
    throw InvalidArgumentError("Collision pair index " + std::to_string(pair) + " is out of range (the model has " +
                               std::to_string(geometry_model.npairs()) + " pairs)");
  }
}

// Checks everything that can fail before anything is written.
void check_inputs(const Model& model, const Data& data, const GeometryModel& geometry_model,
                  const GeometryData& geometry_data, const Eigen::VectorXd& q) {
  model.check_configuration_size(q.size());
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  geometry_data.check(geometry_model);
  // Each object's parent joint must exist, because placements index data.oMi by it.
  for (const GeometryObject& object : geometry_model.geometry_objects) model.check_joint_index(object.parent_joint);
}

// Reads placements from oMg as they stand, so the caller must have updated them. The pair's own
// request margin is used, and only the collision flag of its result is set.
bool test_pair(const GeometryModel& geometry_model, GeometryData& geometry_data, PairIndex p) {
  const CollisionPair& pair = geometry_model.collision_pairs[p];
  const bool hit = detail::pair_collides(geometry_model.geometry_objects[pair.first], geometry_data.oMg[pair.first],
                                         geometry_model.geometry_objects[pair.second],
                                         geometry_data.oMg[pair.second],
                                         geometry_data.collision_requests[p].security_margin);
  geometry_data.collision_results[p].collision = hit;
  return hit;
}

// Writes straight into the pair's slot in distance_results and returns that slot, so the next call
// for the same pair overwrites what the caller holds.
const DistanceResult& distance_pair(const GeometryModel& geometry_model, GeometryData& geometry_data, PairIndex p) {
  const CollisionPair& pair = geometry_model.collision_pairs[p];
  DistanceResult& result = geometry_data.distance_results[p];
  detail::pair_distance(geometry_model.geometry_objects[pair.first], geometry_data.oMg[pair.first],
                        geometry_model.geometry_objects[pair.second], geometry_data.oMg[pair.second], result);
  return result;
}

}  // namespace

void update_geometry_placements(const Model& model, const Data& data, const GeometryModel& geometry_model,
                                GeometryData& geometry_data) {
  // Repeats the checks of check_inputs, minus q, because this overload is also called directly.
  // All of them run before the first write to oMg.
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  geometry_data.check(geometry_model);
  for (const GeometryObject& object : geometry_model.geometry_objects) model.check_joint_index(object.parent_joint);
  for (GeometryIndex i = 0; i < geometry_model.ngeoms(); ++i) {
    const GeometryObject& object = geometry_model.geometry_objects[i];
    // An object's placement is relative to its parent joint. For example, a joint at translation
    // (1,0,0) with no rotation and an object offset of (0,0,2) put the object at (1,0,2).
    geometry_data.oMg[i] = data.oMi[object.parent_joint] * object.placement;
  }
}

void update_geometry_placements(const Model& model, Data& data, const GeometryModel& geometry_model,
                                GeometryData& geometry_data, const Eigen::VectorXd& q) {
  // Validates first, so a wrong-sized q or mismatched data throws before forward_kinematics writes
  // data.oMi.
  check_inputs(model, data, geometry_model, geometry_data, q);
  forward_kinematics(model, data, q);
  // Calls the four-argument overload, which reads the joint placements just computed into oMg.
  update_geometry_placements(model, static_cast<const Data&>(data), geometry_model, geometry_data);
}

bool compute_collision(const GeometryModel& geometry_model, GeometryData& geometry_data, PairIndex pair) {
  geometry_data.check(geometry_model);
  check_pair(geometry_model, pair);
  // Cleared first so that no field from an earlier test survives, because test_pair sets only the
  // collision flag.
  geometry_data.collision_results[pair].clear();
  return test_pair(geometry_model, geometry_data, pair);
}

bool compute_collisions(const GeometryModel& geometry_model, GeometryData& geometry_data,
                        bool stop_at_first_collision) {
  geometry_data.check(geometry_model);
  // Every result is cleared, including those of inactive pairs and of pairs skipped after an early
  // stop, so no verdict from an earlier placement remains.
  for (CollisionResult& result : geometry_data.collision_results) result.clear();
  bool any = false;
  for (PairIndex p = 0; p < geometry_model.npairs(); ++p) {
    if (!geometry_data.active_collision_pairs[p]) continue;
    if (test_pair(geometry_model, geometry_data, p)) {
      any = true;
      // Later pairs keep their cleared results, and the return value still reports the hit.
      if (stop_at_first_collision) break;
    }
  }
  return any;
}

bool compute_collisions(const Model& model, Data& data, const GeometryModel& geometry_model,
                        GeometryData& geometry_data, const Eigen::VectorXd& q, bool stop_at_first_collision) {
  update_geometry_placements(model, data, geometry_model, geometry_data, q);
  return compute_collisions(geometry_model, geometry_data, stop_at_first_collision);
}

const DistanceResult& compute_distance(const GeometryModel& geometry_model, GeometryData& geometry_data,
                                       PairIndex pair) {
  geometry_data.check(geometry_model);
  check_pair(geometry_model, pair);
  return distance_pair(geometry_model, geometry_data, pair);
}

PairIndex compute_distances(const GeometryModel& geometry_model, GeometryData& geometry_data) {
  geometry_data.check(geometry_model);
  // npairs() means none found, and it is returned unchanged when no pair is active.
  PairIndex closest = geometry_model.npairs();
  double best = std::numeric_limits<double>::infinity();
  for (PairIndex p = 0; p < geometry_model.npairs(); ++p) {
    if (!geometry_data.active_collision_pairs[p]) continue;
    const double d = distance_pair(geometry_model, geometry_data, p).min_distance;
    // Strict less-than keeps the earliest pair on ties: distances 0.2, 0.1, 0.1 give index 1. A
    // NaN distance never wins.
    if (d < best) {
      best = d;
      closest = p;
    }
  }
  return closest;
}

PairIndex compute_distances(const Model& model, Data& data, const GeometryModel& geometry_model,
                            GeometryData& geometry_data, const Eigen::VectorXd& q) {
  update_geometry_placements(model, data, geometry_model, geometry_data, q);
  return compute_distances(geometry_model, geometry_data);
}

}  // namespace plenix::platform::rigid
