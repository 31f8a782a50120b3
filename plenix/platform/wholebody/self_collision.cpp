/*
 * Builds linear self-collision rows for the whole-body QP, then checks a solved step against the
 * true distances. compute() resizes the buffers when the geometry's pair list or object count has
 * changed and places the geometry at the current state. For each pair under the trigger, it turns
 * the two witness-point Jacobians into one row of G dq <= h. admissible_fraction() starts from the
 * distances compute() left in geometry_data_ and tries the step at halving fractions in separate
 * trial buffers, so it has to follow a compute() on the same pair list.
 */
#include "plenix/platform/wholebody/self_collision.hpp"

#include <algorithm>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::wholebody {

// The geometry must be non-null, because both geometry buffers are built from it in the
// initialisers. pairs_ records the pair list those buffers were sized for.
SelfCollisionConstraint::SelfCollisionConstraint(std::shared_ptr<const rigid::GeometryModel> geometry,
                                                 double margin_in, double trigger_in)
    : margin(margin_in),
      trigger(trigger_in),
      geometry_(std::move(geometry)),
      geometry_data_(*geometry_),
      trial_geometry_data_(*geometry_),
      pairs_(geometry_->collision_pairs) {}

double SelfCollisionConstraint::admissible_fraction(const rigid::Model& model, const Eigen::VectorXd& q,
                                                    const Eigen::VectorXd& dq) {
  constexpr double kClearance = 1e-7;  // a pair exactly at the margin counts as touching it
  // The trial Data is created on first use from the model passed in and then kept, so later calls
  // reuse a buffer shaped for that first model.
  if (!trial_data_) trial_data_ = std::make_unique<rigid::Data>(model);
  const rigid::GeometryModel& geometry = *geometry_;
  double fraction = 1.0;
  // Seven tries, at fractions 1, 1/2, ..., 1/64. The fraction halves after each failed try, and
  // after the seventh failure the step falls to 0.
  for (int attempt = 0; attempt <= 6; ++attempt, fraction *= 0.5) {
    const Eigen::VectorXd trial = rigid::integrate(model, q, fraction * dq);
    rigid::update_geometry_placements(model, *trial_data_, geometry, trial_geometry_data_, trial);
    bool admissible = true;
    // The scan stops at the first pair that fails.
    for (rigid::PairIndex k = 0; k < geometry.npairs() && admissible; ++k) {
      const double before = geometry_data_.distance_results[k].min_distance;
      const double after = rigid::compute_distance(geometry, trial_geometry_data_, k).min_distance;
      // A pair clear of the margin must stay clear, and a pair already at or inside it may not get
      // closer by more than 1e-12. Example with margin 0.01: before 0.05 and after 0.009 fails;
      // before 0.005 and after 0.0049999 fails; before 0.005 and after 0.006 passes.
      admissible = before > margin + kClearance ? after > margin + kClearance : after >= before - 1e-12;
    }
    if (admissible) return fraction;
  }
  return 0.0;
}

// The buffers are resized only when the stored pair list differs by indices from the geometry's
// current one, or the placement buffer no longer holds one entry per object.
void SelfCollisionConstraint::fit_buffers() {
  const rigid::GeometryModel& geometry = *geometry_;
  const bool same = std::equal(pairs_.begin(), pairs_.end(), geometry.collision_pairs.begin(),
                               geometry.collision_pairs.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
  if (same && geometry_data_.oMg.size() == geometry.ngeoms()) return;
  geometry_data_.resize(geometry);
  trial_geometry_data_.resize(geometry);
  pairs_ = geometry.collision_pairs;
}

Eigen::Index SelfCollisionConstraint::compute(const rigid::Model& model, const rigid::Data& data, Eigen::MatrixXd& G,
                                              Eigen::VectorXd& h) {
  fit_buffers();
  const rigid::GeometryModel& geometry = *geometry_;
  rigid::update_geometry_placements(model, data, geometry, geometry_data_);
  const Eigen::Index nv = model.nv();
  // These are 6 x nv point Jacobians, and only their top three rows are used below.
  Eigen::MatrixXd JA(6, nv), JB(6, nv);
  Eigen::Index rows = 0;
  for (rigid::PairIndex k = 0; k < geometry.npairs(); ++k) {
    const rigid::DistanceResult& r = rigid::compute_distance(geometry, geometry_data_, k);
    // Pairs at or beyond the trigger add no row, so the row count can change from call to call.
    if (r.min_distance >= trigger) continue;
    const auto& pair = geometry.collision_pairs[k];
    const rigid::JointIndex ja = geometry.geometry_objects[pair.first].parent_joint;
    const rigid::JointIndex jb = geometry.geometry_objects[pair.second].parent_joint;
    rigid::get_point_jacobian(model, data, ja, r.nearest_points[0], JA);
    rigid::get_point_jacobian(model, data, jb, r.nearest_points[1], JB);
    // G and h grow 16 rows at a time and never shrink. The caller reads only the first `rows`
    // rows, so stale rows past that are ignored.
    if (G.rows() <= rows) {
      G.conservativeResize(rows + 16, nv);
      h.conservativeResize(rows + 16);
    }
    // -n'(J_B - J_A) dq <= max(d - margin, 0)
    G.row(rows) = -(r.normal.transpose() * (JB.topRows<3>() - JA.topRows<3>()));
    // Clamping at 0 gives a pair inside the margin h = 0, so its row only forbids closing further
    // and dq = 0 stays feasible. Example: with margin 0.02, d = 0.05 gives h = 0.03, while d =
    // 0.01 gives h = 0.
    h(rows) = std::max(r.min_distance - margin, 0.0);
    ++rows;
  }
  return rows;
}

}  // namespace plenix::platform::wholebody
