/*
 * Implements a task that pulls the whole configuration towards a target vector. The error is the
 * configuration-space difference from q to the target, with an identity Jacobian, and every row
 * has the same cost.
 */
#include "plenix/platform/diffik/posture_task.hpp"

#include <cmath>

#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::diffik {

PostureTask::PostureTask(double cost, double lm_damping, double gain) : Task(gain, lm_damping), cost_(cost) {
  // The negated form also rejects NaN.
  if (!(cost >= 0.0 && std::isfinite(cost))) throw InvalidArgumentError("Task costs must be finite and non-negative");
}

void PostureTask::set_target(const Eigen::VectorXd& target) {
  if (!target.allFinite()) throw InvalidArgumentError("Posture target must be finite");
  target_ = target;
}

// Error and Jacobian rows live in the tangent space, so there are nv of them, not nq.
Eigen::Index PostureTask::dimension(const Configuration& configuration) const { return configuration.model().nv(); }

void PostureTask::compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> error,
                          Eigen::Ref<Eigen::MatrixXd> jacobian) const {
  if (!target_) throw FailedPreconditionError("Posture task has no target");
  // The target is a configuration vector, so it is compared against nq; the size is checked here
  // because set_target does not know the model.
  if (target_->size() != configuration.model().nq()) {
    throw InvalidArgumentError("Posture target size does not match the model");
  }
  // difference() is taken on the configuration space, so joints with nq != nv still give an
  // nv-sized error.
  error = rigid::difference(configuration.model(), configuration.q(), *target_);
  // `jacobian` must be nv x nv for the identity to match the error.
  jacobian.setIdentity();
}

void PostureTask::weights(const Configuration&, Eigen::Ref<Eigen::VectorXd> weights) const {
  weights.setConstant(cost_);
}

}  // namespace plenix::platform::diffik
