/*
 * Refines a configuration so that chosen frames reach target poses, using Levenberg-Marquardt on a
 * stacked least-squares residual. PoseResidual maps a configuration to six log-map rows per frame
 * and their Jacobian. Stacked appends the caller's optional extra rows after these. polish_pose
 * repeatedly solves the damped normal equations and clamps each step into the bounds. It accepts a
 * step only if the total sum of squares drops and the collision callback does not object. Every
 * evaluation runs forward kinematics into the caller's Data, overwriting it.
 */
#include "plenix/global_ik/pose_polish.hpp"

#include <algorithm>

#include <Eigen/Cholesky>

#include "plenix/core/errors.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

PoseResidual::PoseResidual(const rigid::Model& model, const std::vector<rigid::SE3>& targets,
                           const std::vector<rigid::FrameIndex>& frame_ids)
    : model_(model), targets_(targets), frame_ids_(frame_ids) {
  // Targets and frames are paired by index, so their counts must match.
  if (targets.size() != frame_ids.size()) throw InvalidArgumentError("One target pose per target frame is needed");
}

double PoseResidual::evaluate(rigid::Data& data, const Eigen::VectorXd& q, Eigen::VectorXd& r,
                              Eigen::MatrixXd* J) const {
  rigid::forward_kinematics(model_, data, q);
  const auto n = static_cast<Eigen::Index>(frame_ids_.size());
  r.resize(6 * n);
  Eigen::Matrix<double, 6, Eigen::Dynamic> frame_jacobian;
  if (J != nullptr) {
    J->resize(6 * n, model_.nv());
    frame_jacobian.resize(6, model_.nv());
  }
  for (Eigen::Index i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const rigid::SE3& current = rigid::update_frame_placement(model_, data, frame_ids_[k]);
    const rigid::SE3 relative = targets_[k].act_inv(current);
    // Rows 6i to 6i+5 are log6 of target^-1 * current, zero exactly when frame i sits on its
    // target.
    r.segment<6>(6 * i) = rigid::log6(relative);
    if (J != nullptr) {
      rigid::get_frame_jacobian(model_, data, frame_ids_[k], rigid::ReferenceFrame::LOCAL, frame_jacobian);
      // Chaining jlog6 with the LOCAL frame Jacobian gives the derivative of those log rows,
      // because log6 is taken in the frame's own coordinates.
      J->middleRows<6>(6 * i).noalias() = rigid::jlog6(relative) * frame_jacobian;
    }
  }
  return r.squaredNorm();
}

std::vector<char> PoseResidual::reached(rigid::Data& data, const Eigen::VectorXd& q,
                                        const PoseTolerance& tolerance) const {
  rigid::forward_kinematics(model_, data, q);
  std::vector<char> flags(frame_ids_.size(), 0);
  for (std::size_t i = 0; i < frame_ids_.size(); ++i) {
    const rigid::SE3& current = rigid::update_frame_placement(model_, data, frame_ids_[i]);
    const double position = (current.translation() - targets_[i].translation()).norm();
    const double rotation = rigid::log3(targets_[i].rotation().transpose() * current.rotation()).norm();
    // Both the distance check and the relative-rotation angle check (from log3) are inclusive.
    flags[i] = position <= tolerance.position && rotation <= tolerance.rotation;
  }
  return flags;
}

namespace {

// The stacked rows at q: pose residual first, then the extra rows; returns the sum of
// squares and the pose part of it.
struct Stacked {
  Eigen::VectorXd r, extra_values;
  Eigen::MatrixXd J, extra_jacobian;
  double pose = 0.0, total = 0.0;

  void evaluate(const PoseResidual& residual, rigid::Data& data, const Eigen::VectorXd& q, const ExtraRows& extra,
                bool with_jacobian) {
    Eigen::VectorXd pose_r;
    Eigen::MatrixXd pose_J;
    pose = residual.evaluate(data, q, pose_r, with_jacobian ? &pose_J : nullptr);
    // Resetting to empty first means a missing callback, or one that writes nothing, adds no rows.
    extra_values.resize(0);
    extra_jacobian.resize(0, q.size());
    if (extra) extra(q, extra_values, extra_jacobian);
    total = pose + extra_values.squaredNorm();
    r.resize(pose_r.size() + extra_values.size());
    r << pose_r, extra_values;
    // Trial points skip the Jacobian because only their total is compared.
    if (with_jacobian) {
      J.resize(r.size(), pose_J.cols());
      J.topRows(pose_J.rows()) = pose_J;
      if (extra_values.size() > 0) J.bottomRows(extra_values.size()) = extra_jacobian;
    }
  }
};

}  // namespace

double polish_pose(const PoseResidual& residual, rigid::Data& data, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, Eigen::VectorXd& q,
                   const std::function<bool(const Eigen::VectorXd&)>& collides, const PolishOptions& options,
                   const ExtraRows& extra) {
  Stacked current, trial_rows;
  current.evaluate(residual, data, q, extra, true);
  double damping = options.initial_damping;
  Eigen::MatrixXd H;
  for (int step = 0; step < options.max_steps && current.total > options.target_error; ++step) {
    H.noalias() = current.J.transpose() * current.J;
    // Adding damping to the diagonal keeps H positive definite even when J is rank deficient;
    // large damping shortens the step toward scaled gradient descent.
    H.diagonal().array() += damping;
    const Eigen::VectorXd delta = H.ldlt().solve(-current.J.transpose() * current.r);
    // Componentwise clamping keeps the trial within bounds, at the cost of leaving the exact
    // damped direction there.
    const Eigen::VectorXd trial = (q + delta).cwiseMax(lower).cwiseMin(upper);
    trial_rows.evaluate(residual, data, trial, extra, false);
    // An accepted step divides damping by ten (floored at 1e-12), and a rejected one multiplies it
    // by ten and leaves q unchanged. For example, 1e-3 becomes 1e-1 after two rejections and 1e-2
    // after the next acceptance. Rejections still count toward max_steps.
    if (trial_rows.total < current.total && !(collides && collides(trial))) {
      q = trial;
      current.evaluate(residual, data, q, extra, true);
      damping = std::max(damping * 0.1, 1e-12);
    } else {
      damping *= 10.0;
    }
  }
  // Only the pose part at the last accepted q is returned, excluding extra rows; that q is written
  // back through the argument.
  return current.pose;
}

}  // namespace plenix::global_ik
