#pragma once

// The nonlinear programme of the joint-space IK solver: weighted pose costs and a pull
// towards an anchor configuration, with pose-error and self-collision rows, evaluated with
// exact first and second derivatives from one forward-kinematics pass per point.

#include <Eigen/Core>
#include <array>
#include <string>
#include <vector>

#include "plenix/global_ik/nlp_geometry.hpp"
#include "plenix/global_ik/self_collision_rows.hpp"
#include "plenix/platform/optim/ipopt_nlp.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::global_ik {

/// Target pose of one frame.
struct PoseTarget {
  std::string frame_name;
  platform::rigid::FrameIndex frame_id = 0;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
};

/// Weights and thresholds of a programme.
struct JointIKProgrammeSettings {
  double rot_weight = 0.8;
  double position_error_threshold = 0.0001;
  /// Largest angle in radians between a frame's rotation and its target rotation.
  double orientation_error_threshold = 0.08;
  /// Configuration that the regularisation pulls towards, and its per-joint weights.
  Eigen::VectorXd anchor;
  Eigen::VectorXd weights;
};

/// Objective: sum |p - p*|^2 + rot_weight sum (3 - tr(R*^T R)) + sum w_i (q_i - anchor_i)^2.
/// Rows, in order: each self-collision pair (segment distance - min_distance >= 0); then per
/// target three position rows (each coordinate of p - p* within +-threshold / sqrt(3), so
/// |p - p*| <= threshold) and one orientation row (sqrt(1 + tr(R*^T R)) = 2 cos(angle / 2)
/// >= 2 cos(threshold / 2), i.e. angle <= threshold; unlike the trace itself, its gradient
/// does not vanish towards a half turn). Every row is smooth where the error is below a
/// half turn.
class JointIKProgramme {
 public:
  JointIKProgramme(const platform::rigid::Model& model, std::vector<PoseTarget> targets, SelfCollisionRows collision,
                   JointIKProgrammeSettings settings);

  int num_variables() const { return model_->nq(); }
  int num_rows() const;
  int num_collision_rows() const { return static_cast<int>(collision_.pairs.size()); }
  Eigen::VectorXd row_lower() const;
  Eigen::VectorXd row_upper() const;

  /// Objective, gradient, rows and their Jacobian at q (out is resized).
  void evaluate(const Eigen::VectorXd& q, platform::optim::NlpEvaluation& out);

  /// Adds to H (n x n, symmetric) the Hessian of objective_factor * objective +
  /// multipliers . rows at q: exact where every row is met within 0.1 (metres; the
  /// orientation row's 2 cos(angle / 2)), and with the multipliers clipped to +-1 elsewhere.
  /// Frame placements and Jacobians of an evaluate at the same q are reused.
  void add_hessian(const Eigen::VectorXd& q, double objective_factor, const Eigen::VectorXd& multipliers,
                   Eigen::MatrixXd& H);

  /// True when at q every target is within its thresholds and every pair of segments at
  /// least min_distance apart, each within `tolerance` (metres or radians).
  bool rows_met(const Eigen::VectorXd& q, double tolerance);

 private:
  void compute_frames(const Eigen::VectorXd& q, bool with_jacobians);
  // Distance of the segments of collision row `row` at the computed placements.
  SegmentDistance pair_distance(std::size_t row) const;
  // Largest amount by which a row misses its bounds at q (0 when every row is met).
  double largest_violation(const Eigen::VectorXd& q);
  // Adds sum over pairs j <= k of the support of slot `slot` of the second derivative of
  // weight . p(q) + turn * trace(target^T R(q)), p and R the slot frame's placement.
  void add_chain_hessian(int slot, const Eigen::Vector3d& weight, double turn, const Eigen::Matrix3d& target,
                         Eigen::MatrixXd& H) const;

  const platform::rigid::Model* model_;
  std::vector<PoseTarget> targets_;
  SelfCollisionRows collision_;
  JointIKProgrammeSettings settings_;
  // Frames the programme reads, and per frame its world placement and Jacobian.
  std::vector<platform::rigid::FrameIndex> frames_;
  std::vector<int> target_slot_;
  std::vector<std::array<int, 2>> segment_slot_;
  // Per slot, the columns of the joints that move its frame, ancestors first.
  std::vector<std::vector<Eigen::Index>> support_;
  platform::rigid::Data data_;
  std::vector<platform::rigid::SE3> placements_;
  // World-aligned Jacobians at the frame origins; columns outside the support stay zero.
  std::vector<Eigen::MatrixXd> jacobians_;
  // The configuration that placements_ (and jacobians_, when jacobians_valid_) hold.
  Eigen::VectorXd frames_at_;
  bool frames_valid_ = false;
  bool jacobians_valid_ = false;
  // Scratch of add_hessian: per slot, the weight of its position's second derivative.
  std::vector<Eigen::Vector3d> position_weight_;
};

}  // namespace plenix::global_ik
