/*
 * Answers whether a configuration collides without testing every pair the slow way. Sphere-sphere
 * pairs are decided by centre distance against the sum of their radii plus the margin. These pairs
 * are grouped under bounding spheres, each bounding a small cluster of one joint's spheres, and a
 * group is skipped whole when its two bounds are too far apart. Other active pairs go through
 * detail::pair_collides after every group. Each collides call takes a new query number. Joints,
 * objects and bounds are placed lazily, at most once per query, by comparing their stamps with it.
 * The pair that last collided is tried first on the next call.
 */
#include "plenix/platform/rigid/collision_query.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/pair_distance.hpp"

namespace plenix::platform::rigid {
namespace {

// Bounding spheres may sit this much closer than their radii allow before their pairs are
// tested, so round-off in the bounds never skips a pair that collides.
constexpr double kBoundSlack = 1e-9;

// Spheres per bound at most: a joint's spheres are split into clusters this small.
constexpr std::size_t kClusterSize = 4;

// This is the centre in the parent joint's frame, not in the world. Clustering in that frame holds
// because all spheres of one joint move together.
Eigen::Vector3d centre_of(const GeometryModel& geometry_model, GeometryIndex i) {
  return geometry_model.geometry_objects[i].placement.translation();
}

// Splits the spheres of one joint into clusters of at most kClusterSize, halving at the
// median along the axis on which their centres spread most.
void split(const GeometryModel& geometry_model, std::vector<GeometryIndex> members,
           std::vector<std::vector<GeometryIndex>>& clusters) {
  // Recursion stops at kClusterSize: 10 spheres split 5/5, then each 5 splits 2/3, giving four
  // clusters.
  if (members.size() <= kClusterSize) {
    clusters.push_back(std::move(members));
    return;
  }
  Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  Eigen::Vector3d high = -low;
  for (GeometryIndex i : members) {
    low = low.cwiseMin(centre_of(geometry_model, i));
    high = high.cwiseMax(centre_of(geometry_model, i));
  }
  Eigen::Index axis = 0;
  (high - low).maxCoeff(&axis);
  std::stable_sort(members.begin(), members.end(), [&](GeometryIndex a, GeometryIndex b) {
    return centre_of(geometry_model, a)[axis] < centre_of(geometry_model, b)[axis];
  });
  // Splitting by count keeps the halves within one member of each other. Both halves are non-empty
  // here, so the recursion always ends.
  const auto middle = members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2);
  split(geometry_model, std::vector<GeometryIndex>(members.begin(), middle), clusters);
  split(geometry_model, std::vector<GeometryIndex>(middle, members.end()), clusters);
}

}  // namespace

CollisionQuery::CollisionQuery(const Model& model, const GeometryModel& geometry_model,
                               const GeometryData& geometry_data, double margin)
    : model_(model),
      geometry_(geometry_model),
      margin_(margin),
      data_(model),
      centres_(geometry_model.ngeoms(), Eigen::Vector3d::Zero()),
      placements_(geometry_model.ngeoms()),
      full_placement_(geometry_model.ngeoms(), 0),
      joint_stamp_(model.njoints(), 0),
      object_stamp_(geometry_model.ngeoms(), 0),
      chain_(model.njoints(), 0) {
  // Negative margins are accepted; only NaN and infinities are refused, since every reach below
  // adds the margin.
  if (!std::isfinite(margin)) throw InvalidArgumentError("The security margin must be finite, got " + std::to_string(margin));
  geometry_data.check(geometry_model);
  for (const GeometryObject& object : geometry_model.geometry_objects) model.check_joint_index(object.parent_joint);
  // place_joint stops at joint 0 and never writes it, so the root's placement is set once here.
  data_.oMi[0] = SE3();

  // The spheres of each joint, in small clusters, each cluster with a bound.
  std::map<JointIndex, std::vector<GeometryIndex>> spheres_of_joint;
  for (GeometryIndex i = 0; i < geometry_model.ngeoms(); ++i) {
    const GeometryObject& object = geometry_model.geometry_objects[i];
    if (std::holds_alternative<Sphere>(object.shape())) spheres_of_joint[object.parent_joint].push_back(i);
  }
  // Stays 0 for non-spheres; it is read only for pairs whose objects are both spheres.
  std::vector<std::uint32_t> bound_of_object(geometry_model.ngeoms(), 0);
  for (const auto& [joint, spheres] : spheres_of_joint) {
    std::vector<std::vector<GeometryIndex>> clusters;
    split(geometry_model, spheres, clusters);
    for (const std::vector<GeometryIndex>& cluster : clusters) {
      Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
      Eigen::Vector3d high = -low;
      for (GeometryIndex i : cluster) {
        low = low.cwiseMin(centre_of(geometry_model, i));
        high = high.cwiseMax(centre_of(geometry_model, i));
      }
      // Centred on the box midpoint of the sphere centres, with a radius that covers the farthest
      // sphere surface. Centres (0,0,0) with r 1 and (2,0,0) with r 0.5 give centre (1,0,0) and
      // radius max(1+1, 1+0.5) = 2.
      Bound bound{joint, 0.5 * (low + high), 0.0};
      for (GeometryIndex i : cluster) {
        const double radius = std::get<Sphere>(geometry_model.geometry_objects[i].shape()).radius;
        bound.radius = std::max(bound.radius, (centre_of(geometry_model, i) - bound.centre).norm() + radius);
        // bounds_.size() is the index this bound gets at the push_back below.
        bound_of_object[i] = static_cast<std::uint32_t>(bounds_.size());
      }
      bounds_.push_back(bound);
    }
  }

  // Sphere pairs sorted by the pair of bounds (in pair order within one), general pairs after.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Test>> by_bounds;
  std::vector<Test> general;
  for (PairIndex p = 0; p < geometry_model.npairs(); ++p) {
    if (!geometry_data.active_collision_pairs[p]) continue;
    const CollisionPair& pair = geometry_model.collision_pairs[p];
    const auto* sa = std::get_if<Sphere>(&geometry_model.geometry_objects[pair.first].shape());
    const auto* sb = std::get_if<Sphere>(&geometry_model.geometry_objects[pair.second].shape());
    Test t{static_cast<std::uint32_t>(pair.first), static_cast<std::uint32_t>(pair.second), 0.0, sa && sb};
    if (!t.spheres) {
      // Only objects in general pairs get a full placement; the others get just their centre,
      // which is cheaper.
      full_placement_[pair.first] = 1;
      full_placement_[pair.second] = 1;
      general.push_back(t);
      continue;
    }
    // Radii 0.1 and 0.2 with margin 0.05 give a reach of 0.35 and reach_squared 0.1225, so no
    // square root is taken per test.
    const double reach = sa->radius + sb->radius + margin;
    if (reach < 0.0) continue;  // never closer than a negative reach
    t.reach_squared = reach * reach;
    const std::uint32_t ba = bound_of_object[pair.first], bb = bound_of_object[pair.second];
    // The key is ordered smaller then larger, so both orders of a pair share one group. Two
    // spheres of one cluster give the key (b, b), whose bound distance is 0.
    by_bounds[{std::min(ba, bb), std::max(ba, bb)}].push_back(t);
  }
  for (const auto& [key, tests] : by_bounds) {
    // kBoundSlack keeps rounding in the bound radii from cutting off a pair that collides.
    const double reach = bounds_[key.first].radius + bounds_[key.second].radius + margin + kBoundSlack;
    // Tests of one bound pair are stored contiguously, from begin to end.
    const auto begin = static_cast<std::uint32_t>(tests_.size());
    tests_.insert(tests_.end(), tests.begin(), tests.end());
    // Not negative: every pair listed here has a reach of at least 0.
    bound_pairs_.push_back(BoundPair{key.first, key.second, reach * reach, begin, static_cast<std::uint32_t>(tests_.size())});
  }
  general_begin_ = static_cast<std::uint32_t>(tests_.size());
  tests_.insert(tests_.end(), general.begin(), general.end());
  bound_centres_.assign(bounds_.size(), Eigen::Vector3d::Zero());
  bound_stamp_.assign(bounds_.size(), 0);
  // An index equal to tests_.size() means there is no remembered hit.
  last_hit_ = tests_.size();
}

// Places `joint` and whichever of its ancestors this query has not placed yet.
void CollisionQuery::place_joint(JointIndex joint) {
  // Climbs until the root or a joint already placed in this query, collecting the chain in chain_
  // (njoints long, so any path fits). It then updates the chain in reverse, each ancestor before
  // its descendants.
  std::size_t depth = 0;
  for (JointIndex j = joint; j != 0 && joint_stamp_[j] != query_; j = model_.parents[j]) chain_[depth++] = j;
  while (depth > 0) {
    const JointIndex j = chain_[--depth];
    // q_ points at this call's configuration; the joint reads from its first coordinate on.
    detail::update_joint<double>(model_, data_, j, q_[model_.joints[j].idx_q]);
    joint_stamp_[j] = query_;
  }
}

void CollisionQuery::place_object(GeometryIndex i) {
  const GeometryObject& object = geometry_.geometry_objects[i];
  if (joint_stamp_[object.parent_joint] != query_) place_joint(object.parent_joint);
  const SE3& joint = data_.oMi[object.parent_joint];
  if (full_placement_[i]) {
    placements_[i] = joint * object.placement;
    centres_[i] = placements_[i].translation();
  } else {
    // Objects that are only in sphere pairs need only their centre: rotate the local offset, then
    // add the joint translation, skipping the full SE3 product.
    centres_[i].noalias() = joint.rotation() * object.placement.translation();
    centres_[i] += joint.translation();
  }
  object_stamp_[i] = query_;
}

inline bool CollisionQuery::test(const Test& t) {
  if (object_stamp_[t.a] != query_) place_object(t.a);
  if (object_stamp_[t.b] != query_) place_object(t.b);
  if (t.spheres) return (centres_[t.b] - centres_[t.a]).squaredNorm() <= t.reach_squared;
  return detail::pair_collides(geometry_.geometry_objects[t.a], placements_[t.a], geometry_.geometry_objects[t.b],
                               placements_[t.b], margin_);
}

bool CollisionQuery::collides(const Eigen::Ref<const Eigen::VectorXd>& q) {
  model_.check_configuration_size(q.size());
  // Stamps start at 0, so 0 must never be a live query number. After wrapping, old stamps could
  // equal new numbers, hence the reset and the restart at 1.
  if (++query_ == 0) {  // the numbers wrapped around: forget every stamp
    std::fill(joint_stamp_.begin(), joint_stamp_.end(), 0u);
    std::fill(object_stamp_.begin(), object_stamp_.end(), 0u);
    std::fill(bound_stamp_.begin(), bound_stamp_.end(), 0u);
    query_ = 1;
  }
  // The pointer is read only during this call, by place_joint.
  q_ = q.data();
  // A repeated hit returns before any bound is placed.
  if (last_hit_ < tests_.size() && test(tests_[last_hit_])) return true;
  for (const BoundPair& jp : bound_pairs_) {
    // Each bound centre is computed once per query, even when the bound is in several bound pairs.
    for (const std::uint32_t b : {jp.a, jp.b}) {
      if (bound_stamp_[b] == query_) continue;
      const Bound& bound = bounds_[b];
      if (joint_stamp_[bound.joint] != query_) place_joint(bound.joint);
      const SE3& joint = data_.oMi[bound.joint];
      bound_centres_[b].noalias() = joint.rotation() * bound.centre;
      bound_centres_[b] += joint.translation();
      bound_stamp_[b] = query_;
    }
    // Bounds farther apart than their reach cannot hold a colliding sphere pair, so the whole
    // group is skipped.
    if ((bound_centres_[jp.b] - bound_centres_[jp.a]).squaredNorm() > jp.reach_squared) continue;
    for (std::uint32_t k = jp.begin; k < jp.end; ++k) {
      if (test(tests_[k])) {
        // Remembered so that the next call tries this test first.
        last_hit_ = k;
        return true;
      }
    }
  }
  // General pairs have no bounds and are all tested, after every group.
  for (std::size_t k = general_begin_; k < tests_.size(); ++k) {
    if (test(tests_[k])) {
      last_hit_ = k;
      return true;
    }
  }
  // Reached only when every test in each near bound pair and every general test missed.
  return false;
}

}  // namespace plenix::platform::rigid
