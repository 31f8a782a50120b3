#pragma once

// Hard self-collision constraint of the whole-body solver.

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "plenix/platform/rigid/se3.hpp"

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::wholebody {

/// For every pair of `geometry` closer than `trigger`: n'(J_pB - J_pA) dq >= margin - d,
/// with d the pair's signed distance, p_A, p_B its witness points and n the unit normal from
/// A to B. A pair already inside the margin only has to stop getting worse (>= 0), so
/// dq = 0 always satisfies the rows.
class SelfCollisionConstraint {
 public:
  SelfCollisionConstraint(std::shared_ptr<const rigid::GeometryModel> geometry, double margin, double trigger);

  /// Appends the rows G dq <= h at the state (joint placements in data.oMi). Returns how many.
  /// The geometry may have changed since the last call (objects or pairs added, objects
  /// moved): the buffers follow it.
  Eigen::Index compute(const rigid::Model& model, const rigid::Data& data, Eigen::MatrixXd& G, Eigen::VectorXd& h);

  const rigid::GeometryModel& geometry() const { return *geometry_; }
  /// Largest fraction of `dq` among 1, 1/2, ..., 1/64 (else 0) after which no pair is inside
  /// the margin unless it already was, and none of those got closer: the rows are
  /// linearised, so a long step can still cross the margin, or pass a pair that was beyond
  /// the trigger. Uses the distances of the last compute() as the start.
  double admissible_fraction(const rigid::Model& model, const Eigen::VectorXd& q, const Eigen::VectorXd& dq);

  /// Distances of the last compute(), pair by pair.
  const rigid::GeometryData& geometry_data() const { return geometry_data_; }

  double margin;
  double trigger;

 private:
  void fit_buffers();

  std::shared_ptr<const rigid::GeometryModel> geometry_;
  rigid::GeometryData geometry_data_;
  rigid::GeometryData trial_geometry_data_;
  std::unique_ptr<rigid::Data> trial_data_;
  std::vector<rigid::CollisionPair> pairs_;  // the pair list the buffers were sized for
};

}  // namespace plenix::platform::wholebody
