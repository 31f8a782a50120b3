/*
 * Poses joint IK as a nonlinear programme. The objective is a weighted squared distance from an
 * anchor configuration plus each target's squared position error and rotation misfit. The rows are
 * one clearance row per self-collision segment pair, followed by three position rows and one
 * orientation row per target. The constructor gives each distinct frame one slot and precomputes
 * its supporting velocity columns. compute_frames caches placements and world-aligned Jacobians
 * for the last q, which evaluate, add_hessian, largest_violation and rows_met all share, while
 * add_hessian adds objective and row curvature analytically.
 */
#include "plenix/global_ik/joint_ik_programme.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plenix/global_ik/nlp_geometry.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {
// Three position rows and one orientation row per target.
constexpr std::size_t kRowsPerTarget = 4;
// While a row is violated by more than this, multipliers enter the Hessian clipped to
// +-kFarMultiplier (see add_hessian).
constexpr double kNearRows = 0.1;
constexpr double kFarMultiplier = 1.0;

// sqrt(1 + trace) = 2 cos(angle / 2), kept off zero at a half turn.
double half_angle_cosine(double trace) { return std::sqrt(std::max(1.0 + trace, 1e-12)); }
}  // namespace

JointIKProgramme::JointIKProgramme(const rigid::Model& model, std::vector<PoseTarget> targets,
                                   SelfCollisionRows collision, JointIKProgrammeSettings settings)
    : model_(&model),
      targets_(std::move(targets)),
      collision_(std::move(collision)),
      settings_(std::move(settings)),
      data_(model) {
  // slot deduplicates frames, so a frame shared by a target and a segment end, or by several
  // segments, is placed and differentiated once; check_frame_index runs before an id is stored.
  auto slot = [&](rigid::FrameIndex id) {
    model.check_frame_index(id);
    auto it = std::find(frames_.begin(), frames_.end(), id);
    if (it != frames_.end()) return static_cast<int>(it - frames_.begin());
    frames_.push_back(id);
    return static_cast<int>(frames_.size() - 1);
  };
  for (const PoseTarget& target : targets_) target_slot_.push_back(slot(target.frame_id));
  for (const LinkSegment& segment : collision_.segments) {
    segment_slot_.push_back({slot(segment.start_id), slot(segment.end_id)});
  }
  placements_.resize(frames_.size());
  jacobians_.assign(frames_.size(), Eigen::MatrixXd::Zero(6, model.nv()));
  position_weight_.resize(frames_.size());
  for (const rigid::FrameIndex id : frames_) {
    std::vector<Eigen::Index> columns;
    // Walks from the frame's parent joint towards the root (joint 0 excluded), recording each
    // joint's velocity column; after the reverse, columns run root to tip, so support[a] is an
    // ancestor of support[b] for a < b, as add_chain_hessian needs.
    for (rigid::JointIndex k = model.frames[id].parent_joint; k != 0; k = model.parents[k]) {
      columns.push_back(model.joints[k].idx_v);
    }
    std::reverse(columns.begin(), columns.end());
    support_.push_back(std::move(columns));
  }
}

int JointIKProgramme::num_rows() const {
  // Collision rows come first, then four rows per target; e.g. 2 pairs and 3 targets give 2 + 12 =
  // 14 rows.
  return static_cast<int>(collision_.pairs.size() + kRowsPerTarget * targets_.size());
}

Eigen::VectorXd JointIKProgramme::row_lower() const {
  Eigen::VectorXd lower(num_rows());
  const int nc = num_collision_rows();
  lower.head(nc).setZero();
  // Each position axis is boxed by threshold/sqrt(3), so even at a corner the error norm stays
  // within the threshold; e.g. threshold 0.003 gives ±0.001732 per axis and a norm of at most
  // 0.003.
  const double half_width = settings_.position_error_threshold / std::sqrt(3.0);
  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    lower.segment<3>(row).setConstant(-half_width);
    // Lower bound on 2cos(angle/2), which falls as the angle grows; e.g. threshold 0.1 rad gives
    // 2cos(0.05) ≈ 1.9975, and any row value above it means an angle under 0.1 rad.
    lower(row + 3) = 2.0 * std::cos(settings_.orientation_error_threshold / 2.0);
  }
  return lower;
}

Eigen::VectorXd JointIKProgramme::row_upper() const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Eigen::VectorXd upper(num_rows());
  const int nc = num_collision_rows();
  // Collision rows are bounded only below (distance at least min_distance), and orientation rows
  // only below as well.
  upper.head(nc).setConstant(kInf);
  const double half_width = settings_.position_error_threshold / std::sqrt(3.0);
  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    upper.segment<3>(row).setConstant(half_width);
    upper(row + 3) = kInf;
  }
  return upper;
}

void JointIKProgramme::compute_frames(const Eigen::VectorXd& q, bool with_jacobians) {
  // The cache is reused only for an identical q and, when Jacobians are wanted, only if they were
  // computed last time; the size check comes before the vector comparison.
  if (frames_valid_ && (jacobians_valid_ || !with_jacobians) && frames_at_.size() == q.size() && frames_at_ == q) {
    return;
  }
  // Marked invalid before recomputing, so an exception inside kinematics cannot leave a stale
  // cache marked valid.
  frames_valid_ = false;
  rigid::forward_kinematics(*model_, data_, q);
  for (std::size_t k = 0; k < frames_.size(); ++k) {
    const rigid::Frame& frame = model_->frames[frames_[k]];
    // A frame's placement is its parent joint's world placement times the frame's fixed offset, so
    // no per-frame kinematics call is needed.
    placements_[k] = data_.oMi[frame.parent_joint] * frame.placement;
    if (with_jacobians) {
      // LOCAL_WORLD_ALIGNED makes the linear rows the frame origin's velocity in world axes,
      // matching the world-frame position error used in the rows.
      rigid::get_frame_jacobian(*model_, data_, frames_[k], rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, jacobians_[k],
                                rigid::JacobianColumns::SUPPORT);
    }
  }
  frames_at_ = q;
  frames_valid_ = true;
  jacobians_valid_ = with_jacobians;
}

SegmentDistance JointIKProgramme::pair_distance(std::size_t row) const {
  const auto& pair = collision_.pairs[row];
  const auto& a = segment_slot_[pair.first];
  // pair names two segments, and each segment's slots give the placements of its two end frames.
  const auto& b = segment_slot_[pair.second];
  return segment_distance(placements_[a[0]].translation(), placements_[a[1]].translation(),
                          placements_[b[0]].translation(), placements_[b[1]].translation());
}

void JointIKProgramme::evaluate(const Eigen::VectorXd& q, platform::optim::NlpEvaluation& out) {
  const int n = num_variables(), m = num_rows(), nc = num_collision_rows();
  compute_frames(q, true);
  out.gradient.setZero(n);
  out.constraints.resize(m);
  out.jacobian.setZero(m, n);

  // The objective starts as sum w_i (q_i - anchor_i)^2 with gradient 2 w ∘ dq; anchor and weights
  // must match q's size.
  const Eigen::VectorXd dq = q - settings_.anchor;
  double objective = dq.dot(settings_.weights.cwiseProduct(dq));
  out.gradient = 2.0 * settings_.weights.cwiseProduct(dq);

  for (int r = 0; r < nc; ++r) {
    const auto& pair = collision_.pairs[r];
    const auto& a = segment_slot_[pair.first];
    const auto& b = segment_slot_[pair.second];
    const SegmentDistance d = pair_distance(r);
    // The row value is distance minus min_distance, bounded below by zero, so the row holds when
    // the segments are at least min_distance apart.
    out.constraints(r) = d.distance - collision_.min_distance;
    const Eigen::RowVector3d n_t = d.direction.transpose();
    // The closest points are (1-s)a0 + s a1 and (1-t)b0 + t b1; projecting their relative velocity
    // on the separation direction, with s and t held fixed, gives the distance's derivative.
    out.jacobian.row(r) = n_t * ((1.0 - d.s) * jacobians_[a[0]].topRows<3>() + d.s * jacobians_[a[1]].topRows<3>() -
                                 (1.0 - d.t) * jacobians_[b[0]].topRows<3>() - d.t * jacobians_[b[1]].topRows<3>());
  }

  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const int k = target_slot_[f];
    const Eigen::Vector3d error = placements_[k].translation() - targets_[f].position;
    const double trace = rotation_trace(targets_[f].rotation, placements_[k].rotation());
    const Eigen::Vector3d trace_gradient = rotation_trace_gradient(targets_[f].rotation, placements_[k].rotation());
    const Eigen::RowVectorXd d_position = 2.0 * error.transpose() * jacobians_[k].topRows<3>();
    const Eigen::RowVectorXd d_trace = trace_gradient.transpose() * jacobians_[k].bottomRows<3>();

    // rot_weight·(3 - trace) is zero when the rotations match (trace 3) and reaches 4·rot_weight
    // at a half turn (trace -1).
    objective += error.squaredNorm() + settings_.rot_weight * (3.0 - trace);
    out.gradient += d_position.transpose() - settings_.rot_weight * d_trace.transpose();

    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    // Position rows hold the raw error, boxed by row_lower and row_upper; their Jacobian is the
    // frame's linear rows.
    out.constraints.segment<3>(row) = error;
    out.jacobian.middleRows<3>(row) = jacobians_[k].topRows<3>();
    const double half = half_angle_cosine(trace);
    out.constraints(row + 3) = half;
    // d sqrt(1 + trace) = d trace / (2 sqrt(1 + trace)); the floor in half_angle_cosine keeps this
    // finite near a half turn.
    out.jacobian.row(row + 3) = d_trace / (2.0 * half);
  }
  out.objective = objective;
}

double JointIKProgramme::largest_violation(const Eigen::VectorXd& q) {
  compute_frames(q, false);
  const double half_width = settings_.position_error_threshold / std::sqrt(3.0);
  const double lowest_half = 2.0 * std::cos(settings_.orientation_error_threshold / 2.0);
  double violation = 0.0;
  for (std::size_t r = 0; r < collision_.pairs.size(); ++r) {
    // Tracks the largest amount by which any row misses its bound, and stays zero when all hold;
    // it uses the same per-axis box and half-angle form as the row bounds.
    violation = std::max(violation, collision_.min_distance - pair_distance(r).distance);
  }
  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const rigid::SE3& placement = placements_[target_slot_[f]];
    const Eigen::Vector3d error = placement.translation() - targets_[f].position;
    violation = std::max(violation, error.cwiseAbs().maxCoeff() - half_width);
    const double trace = rotation_trace(targets_[f].rotation, placement.rotation());
    violation = std::max(violation, lowest_half - half_angle_cosine(trace));
  }
  return violation;
}

void JointIKProgramme::add_hessian(const Eigen::VectorXd& q, double objective_factor,
                                   const Eigen::VectorXd& multipliers, Eigen::MatrixXd& H) {
  const int n = num_variables(), nc = num_collision_rows();
  // Far from the rows, the multipliers are rough estimates (on the pose rows they can run
  // to 1e5 from a stretched-arm start), and their full weight on the rows' curvature sends
  // the Newton steps into the joint limits, where the solve then stalls; clipped, the
  // steps lean on the objective's curvature until the rows are nearly met. Near the rows
  // the Hessian is exact.
  compute_frames(q, true);
  // E.g. a target 0.3 m off along one axis gives a violation near 0.3 - half_width, above
  // kNearRows, so every multiplier is clipped to ±1.
  const bool near = largest_violation(q) <= kNearRows;
  auto multiplier = [&](Eigen::Index row) {
    return near ? multipliers(row) : std::clamp(multipliers(row), -kFarMultiplier, kFarMultiplier);
  };
  // The anchor term's curvature is 2w on the diagonal; objective_factor scales every objective
  // contribution, separately from the row multipliers.
  H.diagonal() += 2.0 * objective_factor * settings_.weights;
  // position_weight_ collects, per slot, the vector that multiplies that frame's position second
  // derivative; it is reset on each call and used in the final loop, so each chain is walked once
  // for position.
  for (Eigen::Vector3d& weight : position_weight_) weight.setZero();

  // Self-collision rows: the distance's own curvature through the four end points, and
  // the curvature of the end points' paths weighted by the distance's gradient.
  Eigen::Matrix<double, 12, Eigen::Dynamic> ends(12, n), curved(12, n);
  for (int r = 0; r < nc; ++r) {
    const double lambda = multiplier(r);
    // A row with a zero multiplier contributes no curvature and is skipped.
    if (lambda == 0.0) continue;
    const auto& pair = collision_.pairs[r];
    const int slots[4] = {segment_slot_[pair.first][0], segment_slot_[pair.first][1], segment_slot_[pair.second][0],
                          segment_slot_[pair.second][1]};
    const SegmentDistance d = pair_distance(r);
    for (int i = 0; i < 4; ++i) ends.middleRows<3>(3 * i) = jacobians_[slots[i]].topRows<3>();
    const Eigen::Matrix<double, 12, 12> distance_hessian =
        segment_distance_hessian(placements_[slots[0]].translation(), placements_[slots[1]].translation(),
                                 placements_[slots[2]].translation(), placements_[slots[3]].translation(), d);
    curved.noalias() = distance_hessian * ends;
    // This is the curvature of the distance through the end points, J^T (d2 distance / d ends^2)
    // J, weighted by the multiplier.
    H.noalias() += lambda * ends.transpose() * curved;
    const double weight[4] = {1.0 - d.s, d.s, -(1.0 - d.t), -d.t};
    // The row's gradient with respect to end point i is weight_i times direction, so that end
    // point's path curvature enters with lambda·weight_i·direction.
    for (int i = 0; i < 4; ++i) position_weight_[slots[i]] += lambda * weight[i] * d.direction;
  }

  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const int k = target_slot_[f];
    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    const Eigen::Vector3d error = placements_[k].translation() - targets_[f].position;
    const auto position_jacobian = jacobians_[k].topRows<3>();
    // The position objective |e|^2 gives 2 J^T J plus 2 e · d2p; the second part is deferred
    // through position_weight_, where each position row also adds its multiplier.
    H.noalias() += 2.0 * objective_factor * position_jacobian.transpose() * position_jacobian;
    position_weight_[k] += 2.0 * objective_factor * error;
    for (int c = 0; c < 3; ++c) position_weight_[k](c) += multiplier(row + c);
    // Orientation row sqrt(1 + trace): its curvature is trace's over 2 sqrt(1 + trace), less
    // the square of trace's gradient over 4 (1 + trace)^(3/2).
    const double trace = rotation_trace(targets_[f].rotation, placements_[k].rotation());
    const double half = half_angle_cosine(trace);
    const double lambda = multiplier(row + 3);
    // turn is the coefficient on trace's curvature: lambda/(2 half) from the orientation row, and
    // -rot_weight from the objective, whose term is -rot_weight·trace.
    const double turn = lambda / (2.0 * half) - objective_factor * settings_.rot_weight;
    // A zero weight vector means only rotation curvature is added here; position curvature is
    // added in the final loop.
    add_chain_hessian(k, Eigen::Vector3d::Zero(), turn, targets_[f].rotation, H);
    if (lambda != 0.0) {
      const Eigen::RowVectorXd d_trace =
          rotation_trace_gradient(targets_[f].rotation, placements_[k].rotation()).transpose() *
          jacobians_[k].bottomRows<3>();
      H.noalias() -= lambda / (4.0 * half * half * half) * d_trace.transpose() * d_trace;
    }
  }
  for (std::size_t k = 0; k < frames_.size(); ++k) {
    // With an identity target and zero turn, only the accumulated position weights are used.
    add_chain_hessian(static_cast<int>(k), position_weight_[k], 0.0, Eigen::Matrix3d::Identity(), H);
  }
}

void JointIKProgramme::add_chain_hessian(int slot, const Eigen::Vector3d& weight, double turn,
                                         const Eigen::Matrix3d& target, Eigen::MatrixXd& H) const {
  // With v_j, w_j the linear and angular columns of joint j (world axes, at the frame),
  // for an ancestor j of k (or j == k):
  //   d2 p / dq_j dq_k = w_j x v_k,
  //   d2 trace(T^T R) / dq_j dq_k = w_j^T M w_k - (w_j . w_k) trace(M),  M = R T^T.
  const bool position = !weight.isZero(0.0), rotation = turn != 0.0;
  // isZero(0.0) requires exact zeros, so any nonzero weight triggers the position part.
  if (!position && !rotation) return;
  const std::vector<Eigen::Index>& support = support_[slot];
  const Eigen::MatrixXd& J = jacobians_[slot];
  const Eigen::Matrix3d M = placements_[slot].rotation() * target.transpose();
  const double trace = M.trace();
  for (std::size_t a = 0; a < support.size(); ++a) {
    const Eigen::Index j = support[a];
    const Eigen::Vector3d w_j = J.col(j).tail<3>();
    const Eigen::Vector3d turned = weight.cross(w_j);
    const Eigen::RowVector3d w_j_M = w_j.transpose() * M;
    // b starts at a, so each unordered joint pair is visited once and the mirror entry is added
    // for symmetry; support order makes support[a] the ancestor the formulas above assume.
    for (std::size_t b = a; b < support.size(); ++b) {
      const Eigen::Index k = support[b];
      const Eigen::Vector3d w_k = J.col(k).tail<3>();
      double h = 0.0;
      // weight · (w_j x v_k) is rewritten as v_k · (weight x w_j), so the cross product is formed
      // once per j.
      if (position) h += J.col(k).head<3>().dot(turned);
      if (rotation) h += turn * (w_j_M.dot(w_k) - w_j.dot(w_k) * trace);
      H(j, k) += h;
      if (j != k) H(k, j) += h;
    }
  }
}

bool JointIKProgramme::rows_met(const Eigen::VectorXd& q, double tolerance) {
  compute_frames(q, false);
  for (std::size_t r = 0; r < collision_.pairs.size(); ++r) {
    // The comparisons are negated so that a NaN distance or error counts as unmet.
    if (!(pair_distance(r).distance >= collision_.min_distance - tolerance)) return false;
  }
  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const rigid::SE3& placement = placements_[target_slot_[f]];
    const double position_error = (placement.translation() - targets_[f].position).norm();
    const double cos_angle =
        std::clamp((rotation_trace(targets_[f].rotation, placement.rotation()) - 1.0) / 2.0, -1.0, 1.0);
    if (!(position_error <= settings_.position_error_threshold + tolerance)) return false;
    if (!(std::acos(cos_angle) <= settings_.orientation_error_threshold + tolerance)) return false;
  }
  return true;
}

}  // namespace plenix::global_ik
