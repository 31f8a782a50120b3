/*
 * Implements a barrier that keeps collision pairs apart. On each compute it picks up to
 * n_collision_pairs_ of the pairs whose current distance is smallest, and for each writes h =
 * distance - d_min with a Jacobian row built by walking the joint chain of each nearest point. The
 * chosen pair indices are kept in pairs_ and the joint axes and origins in axes_ and origins_; all
 * three are refilled on every call.
 */
#include "plenix/platform/diffik/self_collision_barrier.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "plenix/platform/diffik/errors.hpp"

namespace plenix::platform::diffik {

SelfCollisionBarrier::SelfCollisionBarrier(std::size_t n_collision_pairs, double gain, double safe_displacement_gain,
                                           double d_min)
    : Barrier(gain, safe_displacement_gain), n_collision_pairs_(n_collision_pairs), d_min_(d_min) {
  // Only finiteness is checked, so d_min may be zero or negative.
  if (!std::isfinite(d_min)) throw InvalidArgumentError("Barrier minimum distance must be finite");
}

Eigen::Index SelfCollisionBarrier::dimension(const Configuration& configuration) const {
  // With a cap of 10 and a model of 4 pairs the barrier has 4 rows; without a collision model it
  // has 0.
  return static_cast<Eigen::Index>(std::min(n_collision_pairs_, configuration.num_collision_pairs()));
}

// Fills pairs_ with the indices of the `count` closest pairs, in ascending index order. For
// example, distances [0.3, 0.1, 0.5, 0.2] with count 2 select {1, 3}, and the sort turns them into
// [1, 3], so rows follow pair order rather than distance order.
void SelfCollisionBarrier::select_closest_pairs(const Configuration& configuration, std::size_t count) const {
  const auto& results = configuration.collision_data().distance_results;
  pairs_.resize(configuration.num_collision_pairs());
  std::iota(pairs_.begin(), pairs_.end(), std::size_t{0});
  if (count < pairs_.size()) {
    const auto closer = [&](std::size_t a, std::size_t b) {
      return results[a].min_distance < results[b].min_distance;
    };
    std::nth_element(pairs_.begin(), pairs_.begin() + static_cast<std::ptrdiff_t>(count), pairs_.end(), closer);
    pairs_.resize(count);
    std::sort(pairs_.begin(), pairs_.end());
  }
}

void SelfCollisionBarrier::compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> values,
                                   Eigen::Ref<Eigen::MatrixXd> jacobian) const {
  // Stale buffers could index pairs or results that no longer exist, so the call refuses rather
  // than read them.
  if (!configuration.collision_data_current()) {
    throw FailedPreconditionError(
        "The configuration's collision data are out of date: its collision model changed after the last update()");
  }
  const std::size_t count = static_cast<std::size_t>(dimension(configuration));
  // Zeroed first because add_point accumulates with +=, and several joints, or both objects of a
  // pair, can add to the same column.
  jacobian.setZero();
  if (count == 0) {
    // Cleared so that no selection from an earlier call remains.
    pairs_.clear();
    return;
  }
  select_closest_pairs(configuration, count);

  // World axis and origin of every joint at q.
  const rigid::Model& model = configuration.model();
  const rigid::Data& data = configuration.data();
  axes_.resize(model.njoints());
  origins_.resize(model.njoints());
  // Joint 0 is the world and is skipped, which matches the chain walk in add_point stopping at 0.
  for (rigid::JointIndex i = 1; i < model.njoints(); ++i) {
    axes_[i] = data.oMi[i].rotation() * model.joints[i].axis;
    origins_[i] = data.oMi[i].translation();
  }

  const rigid::GeometryModel& geometry = *configuration.collision_model();
  const auto& results = configuration.collision_data().distance_results;
  // Adds sign * n' J_p to the row: the change of the distance as the point p on
  // the object carried by `joint` moves.
  const auto add_point = [&](Eigen::Index row, rigid::JointIndex joint, const Eigen::Vector3d& p,
                             const Eigen::Vector3d& n, double sign) {
    // Every ancestor joint of the object's joint moves the point, so each one adds one column
    // term.
    for (rigid::JointIndex k = joint; k != 0; k = model.parents[k]) {
      const rigid::JointModel& jm = model.joints[k];
      // A revolute joint moves the point with axis x (p - origin); any other joint type is treated
      // as translating along its axis. Each joint contributes to the single column idx_v.
      const double rate = jm.type == rigid::JointType::REVOLUTE ? n.dot(axes_[k].cross(p - origins_[k]))
                                                                : n.dot(axes_[k]);
      jacobian(row, jm.idx_v) += sign * rate;
    }
  };
  for (std::size_t r = 0; r < count; ++r) {
    const rigid::CollisionPair& pair = geometry.collision_pairs[pairs_[r]];
    const rigid::DistanceResult& result = results[pairs_[r]];
    const auto row_index = static_cast<Eigen::Index>(r);
    // With a distance of 0.05 and d_min 0.02, h = 0.03; h is negative once the pair is closer than
    // d_min.
    values(row_index) = result.min_distance - d_min_;
    const Eigen::Vector3d& n = result.normal;
    add_point(row_index, geometry.geometry_objects[pair.second].parent_joint, result.nearest_points[1], n, 1.0);
    // The second object's point enters with +1 and the first's with -1, so motion that carries the
    // two points apart along n raises the row.
    add_point(row_index, geometry.geometry_objects[pair.first].parent_joint, result.nearest_points[0], n, -1.0);
  }
}

}  // namespace plenix::platform::diffik
