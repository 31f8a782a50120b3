/*
 * Implements a task that drives one frame towards a target pose. The target comes from set_target
 * or from the frame's current pose. compute returns the 6-row body-twist error and its Jacobian at
 * the configuration's current kinematics, and weights gives the three position rows and the three
 * orientation rows their costs.
 */
#include "plenix/platform/diffik/frame_task.hpp"

#include <cmath>

#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::platform::diffik {
namespace {

void check_cost(double cost) {
  // The negated form rejects NaN as well as negative and infinite costs.
  if (!(cost >= 0.0 && std::isfinite(cost))) throw InvalidArgumentError("Task costs must be finite and non-negative");
}

}  // namespace

FrameTask::FrameTask(std::string frame_name, double position_cost, double orientation_cost, double gain,
                     double lm_damping)
    : Task(gain, lm_damping),
      frame_name_(std::move(frame_name)),
      position_cost_(position_cost),
      orientation_cost_(orientation_cost) {
  check_cost(position_cost);
  check_cost(orientation_cost);
}

void FrameTask::set_target(const rigid::SE3& target) {
  // Only finiteness is checked; the rotation is not checked to be orthonormal.
  if (!target.rotation().allFinite() || !target.translation().allFinite()) {
    throw InvalidArgumentError("Frame target must be finite");
  }
  target_ = target;
}

void FrameTask::set_target_from_configuration(const Configuration& configuration) {
  target_ = configuration.frame_placement(configuration.frame_id(frame_name_));
}

void FrameTask::compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> error,
                        Eigen::Ref<Eigen::MatrixXd> jacobian) const {
  if (!target_) throw FailedPreconditionError("Frame task for '" + frame_name_ + "' has no target");
  const rigid::FrameIndex frame = configuration.frame_id(frame_name_);
  const rigid::SE3& pose = configuration.frame_placement(frame);
  // act_inv gives pose^-1 * target, so the error is zero when the frame sits exactly at the
  // target.
  error = rigid::log6(pose.act_inv(*target_));
  configuration.frame_jacobian(frame, rigid::ReferenceFrame::LOCAL, jacobian);
  const rigid::Matrix6d jlog = rigid::jlog6(target_->act_inv(pose));
  // eval() is needed because jacobian appears on both sides; without it the product would read
  // entries it has already overwritten.
  jacobian = (jlog * jacobian).eval();
}

void FrameTask::weights(const Configuration&, Eigen::Ref<Eigen::VectorXd> weights) const {
  // `weights` must have 6 rows; the first three are the linear rows of the error.
  weights.head<3>().setConstant(position_cost_);
  weights.tail<3>().setConstant(orientation_cost_);
}

}  // namespace plenix::platform::diffik
