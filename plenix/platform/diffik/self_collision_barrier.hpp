#pragma once

#include <cstddef>
#include <vector>

#include "plenix/platform/diffik/barrier.hpp"

namespace plenix::platform::diffik {

/// Keeps collision pairs at least d_min apart: one row h = d - d_min per pair,
/// over the `n_collision_pairs` closest pairs of the configuration's collision model
/// (all of them when it has no more).
///
/// The row's Jacobian is n' (J_p2 - J_p1), with p1, p2 the witness points of the
/// pair's first and second object, J_p their point Jacobians and n the unit normal
/// from the first object towards the second (so it also points the right way when
/// the objects interpenetrate).
class SelfCollisionBarrier final : public Barrier {
 public:
  SelfCollisionBarrier(std::size_t n_collision_pairs, double gain, double safe_displacement_gain, double d_min);

  std::size_t n_collision_pairs() const { return n_collision_pairs_; }
  double d_min() const { return d_min_; }

  /// min(n_collision_pairs, pairs of the configuration's collision model); 0 without one.
  Eigen::Index dimension(const Configuration& configuration) const override;
  /// FailedPreconditionError when the configuration's collision data are out of date
  /// (Configuration::collision_data_current()).
  void compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> values,
               Eigen::Ref<Eigen::MatrixXd> jacobian) const override;

  /// Pair indices behind the rows of the last compute(), row by row.
  const std::vector<std::size_t>& last_pairs() const { return pairs_; }

 private:
  void select_closest_pairs(const Configuration& configuration, std::size_t count) const;

  std::size_t n_collision_pairs_;
  double d_min_;
  mutable std::vector<std::size_t> pairs_;
  mutable std::vector<Eigen::Vector3d> axes_;
  mutable std::vector<Eigen::Vector3d> origins_;
};

}  // namespace plenix::platform::diffik
