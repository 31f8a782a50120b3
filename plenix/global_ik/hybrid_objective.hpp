#pragma once

#include <vector>

#include <Eigen/Core>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::global_ik {

/// The multi-start pose objective on caller-owned buffers: the sum over the target frames of
/// the squared SE(3) logarithm of target^-1 * current, plus `collision_penalty` when the
/// configuration is in self-collision (checked with no padding, stopping at the first pair),
/// plus an optional clearance term (set_clearance).
///
/// The gradient is analytic, 2 J_LOCAL^T Jlog6^T log6 per frame; the penalty is a step and
/// adds nothing to it. Evaluations write only the given buffers, so one objective per thread
/// over a shared model is safe.
class HybridObjective {
 public:
  /// `geometry`/`geometry_data` may be null when `avoid_self_collisions` is false; otherwise
  /// an evaluation fails with RuntimeError "Collision model is not initialized.".
  HybridObjective(const platform::rigid::Model& model, platform::rigid::Data& data,
                  const platform::rigid::GeometryModel* geometry, platform::rigid::GeometryData* geometry_data,
                  const std::vector<platform::rigid::SE3>& target_poses,
                  const std::vector<platform::rigid::FrameIndex>& target_frame_ids, double collision_penalty,
                  bool avoid_self_collisions);

  /// Value at q, and its gradient into `gradient` (resized to nv).
  double operator()(const Eigen::VectorXd& q, Eigen::VectorXd& gradient);
  /// Value at q.
  double value(const Eigen::VectorXd& q);

  /// With a positive clearance (and collisions avoided), adds sum (clearance - d)^2 over the
  /// pairs closer than it, with its gradient; every active pair's distance is then computed
  /// (the penalty applies when one is <= 0) instead of the collision test.
  void set_clearance(double clearance) { clearance_ = clearance; }

 private:
  double evaluate(const Eigen::VectorXd& q, Eigen::VectorXd* gradient);

  const platform::rigid::Model& model_;
  platform::rigid::Data& data_;
  const platform::rigid::GeometryModel* geometry_;
  platform::rigid::GeometryData* geometry_data_;
  const std::vector<platform::rigid::SE3>& target_poses_;
  const std::vector<platform::rigid::FrameIndex>& target_frame_ids_;
  double collision_penalty_;
  bool avoid_self_collisions_;
  Eigen::MatrixXd jacobian_;
  double clearance_ = 0.0;
  Eigen::VectorXd rows_;
  Eigen::MatrixXd rows_jacobian_;
};

}  // namespace plenix::global_ik
