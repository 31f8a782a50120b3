/*
 * Evaluates the hybrid multi-start objective: each target frame's squared SE(3) log error, plus an
 * optional self-collision penalty or clearance term. operator() also fills the analytic gradient,
 * while value() skips it. Both go through evaluate, which first runs forward kinematics into the
 * caller's data, so frame placements, Jacobians and geometry placements all read the same
 * configuration.
 */
#include "plenix/global_ik/hybrid_objective.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/global_ik/clearance_rows.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

HybridObjective::HybridObjective(const rigid::Model& model, rigid::Data& data, const rigid::GeometryModel* geometry,
                                 rigid::GeometryData* geometry_data, const std::vector<rigid::SE3>& target_poses,
                                 const std::vector<rigid::FrameIndex>& target_frame_ids, double collision_penalty,
                                 bool avoid_self_collisions)
    : model_(model),
      data_(data),
      geometry_(geometry),
      geometry_data_(geometry_data),
      target_poses_(target_poses),
      target_frame_ids_(target_frame_ids),
      collision_penalty_(collision_penalty),
      avoid_self_collisions_(avoid_self_collisions),
      jacobian_(6, model.nv()) {
  // Checked once here because evaluate indexes both vectors with the same i; both are held only by
  // reference, so they must outlive the objective.
  if (target_poses.size() != target_frame_ids.size()) {
    throw InvalidArgumentError("One target pose per target frame is needed");
  }
}

double HybridObjective::operator()(const Eigen::VectorXd& q, Eigen::VectorXd& gradient) {
  return evaluate(q, &gradient);
}

double HybridObjective::value(const Eigen::VectorXd& q) { return evaluate(q, nullptr); }

double HybridObjective::evaluate(const Eigen::VectorXd& q, Eigen::VectorXd* gradient) {
  rigid::forward_kinematics(model_, data_, q);
  if (gradient != nullptr) gradient->setZero(model_.nv());
  double error = 0.0;
  for (std::size_t i = 0; i < target_frame_ids_.size(); ++i) {
    const rigid::SE3& current = rigid::update_frame_placement(model_, data_, target_frame_ids_[i]);
    const rigid::SE3 relative = target_poses_[i].act_inv(current);
    const rigid::Vector6d log = rigid::log6(relative);
    error += log.squaredNorm();
    if (gradient != nullptr) {
      rigid::get_frame_jacobian(model_, data_, target_frame_ids_[i], rigid::ReferenceFrame::LOCAL, jacobian_);
      // Chain rule through log6: d|log|^2 = 2 log^T Jlog6 J_LOCAL dq, so each frame contributes
      // J^T (2 Jlog6^T log) to the gradient.
      const rigid::Vector6d weighted = 2.0 * (rigid::jlog6(relative).transpose() * log);
      gradient->noalias() += jacobian_.transpose() * weighted;
    }
  }
  if (avoid_self_collisions_) {
    if (geometry_ == nullptr || geometry_data_ == nullptr) throw RuntimeError("Collision model is not initialized.");
    rigid::update_geometry_placements(model_, data_, *geometry_, *geometry_data_);
    // With a clearance, the distance pass replaces the collision test: the penalty is added when
    // the closest pair touches or penetrates, and the clearance rows add a smooth term with a
    // gradient. Without a clearance only the step penalty applies, which adds nothing to the
    // gradient.
    if (clearance_ > 0.0) {
      const rigid::PairIndex closest = rigid::compute_distances(*geometry_, *geometry_data_);
      if (closest < geometry_->npairs() && geometry_data_->distance_results[closest].min_distance <= 0.0) {
        error += collision_penalty_;
      }
      clearance_rows(model_, data_, *geometry_, *geometry_data_, clearance_, rows_, rows_jacobian_);
      error += rows_.squaredNorm();
      if (gradient != nullptr) gradient->noalias() += 2.0 * rows_jacobian_.transpose() * rows_;
    } else if (rigid::compute_collisions(*geometry_, *geometry_data_, true)) {
      error += collision_penalty_;
    }
  }
  return error;
}

}  // namespace plenix::global_ik
