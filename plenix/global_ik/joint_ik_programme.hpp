#pragma once

// The nonlinear programme of the joint-space IK solver: weighted pose costs and a pull
// towards an anchor configuration, with pose-error and self-collision rows, evaluated with
// exact first derivatives from one forward-kinematics pass per point.

#include <Eigen/Core>
#include <array>
#include <string>
#include <vector>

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
/// |p - p*| <= threshold) and one orientation row (tr(R*^T R) >= 1 + 2 cos threshold, i.e.
/// angle <= threshold). Every row is smooth, also where the error is zero.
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

  /// True when at q every target is within its thresholds and every pair of segments at
  /// least min_distance apart, each within `tolerance` (metres or radians).
  bool rows_met(const Eigen::VectorXd& q, double tolerance);

 private:
  void compute_frames(const Eigen::VectorXd& q, bool with_jacobians);

  const platform::rigid::Model* model_;
  std::vector<PoseTarget> targets_;
  SelfCollisionRows collision_;
  JointIKProgrammeSettings settings_;
  // Frames the programme reads, and per frame its world placement and Jacobian.
  std::vector<platform::rigid::FrameIndex> frames_;
  std::vector<int> target_slot_;
  std::vector<std::array<int, 2>> segment_slot_;
  platform::rigid::Data data_;
  std::vector<platform::rigid::SE3> placements_;
  std::vector<Eigen::MatrixXd> jacobians_;
};

}  // namespace plenix::global_ik
