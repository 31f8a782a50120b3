#pragma once

#include <functional>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::global_ik {

/// Largest error at which a target frame counts as reached.
struct PoseTolerance {
  double position = 1e-3;  ///< m, distance between the frame's origin and the target's
  double rotation = 0.01;  ///< rad, angle of the rotation between the two
};

/// The pose residual of the multi-start solvers over caller-owned buffers: per target frame
/// the six components of log6(target^-1 * current), stacked in frame order.
class PoseResidual {
 public:
  /// InvalidArgumentError when the two lists differ in length.
  PoseResidual(const platform::rigid::Model& model, const std::vector<platform::rigid::SE3>& targets,
               const std::vector<platform::rigid::FrameIndex>& frame_ids);

  /// Forward kinematics of q into `data`, the residual into `r` (6 per frame) and, when
  /// given, its Jacobian into `J` (6 per frame x nv). Returns the squared norm of `r`.
  double evaluate(platform::rigid::Data& data, const Eigen::VectorXd& q, Eigen::VectorXd& r,
                  Eigen::MatrixXd* J = nullptr) const;

  /// Per frame, whether it is within `tolerance` of its target at q (forward kinematics into
  /// `data`).
  std::vector<char> reached(platform::rigid::Data& data, const Eigen::VectorXd& q,
                            const PoseTolerance& tolerance) const;

  std::size_t size() const { return frame_ids_.size(); }

 private:
  const platform::rigid::Model& model_;
  const std::vector<platform::rigid::SE3>& targets_;
  const std::vector<platform::rigid::FrameIndex>& frame_ids_;
};

struct PolishOptions {
  /// Trial steps at most (taken or refused).
  int max_steps = 10;
  /// Levenberg-Marquardt damping of the first trial.
  double initial_damping = 1e-4;
  /// Stop once the squared residual is at most this.
  double target_error = 1e-20;
};

/// Further least-squares rows at q: their values and their Jacobian (nv columns); none when
/// nothing applies.
using ExtraRows = std::function<void(const Eigen::VectorXd& q, Eigen::VectorXd& values, Eigen::MatrixXd& jacobian)>;

/// Damped Gauss-Newton (Levenberg-Marquardt) steps on the pose residual, stacked with the
/// `extra` rows when given, from q. A trial is clamped into [lower, upper] and taken only when
/// it lowers the sum of squares and `collides` (when set) finds it free; a refused trial
/// raises the damping tenfold, a taken one lowers it. q is left at the last taken step;
/// returns the squared pose residual there.
double polish_pose(const PoseResidual& residual, platform::rigid::Data& data, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, Eigen::VectorXd& q,
                   const std::function<bool(const Eigen::VectorXd&)>& collides, const PolishOptions& options = {},
                   const ExtraRows& extra = nullptr);

}  // namespace plenix::global_ik
