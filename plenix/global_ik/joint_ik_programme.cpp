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
}  // namespace

JointIKProgramme::JointIKProgramme(const rigid::Model& model, std::vector<PoseTarget> targets,
                                   SelfCollisionRows collision, JointIKProgrammeSettings settings)
    : model_(&model),
      targets_(std::move(targets)),
      collision_(std::move(collision)),
      settings_(std::move(settings)),
      data_(model) {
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
}

int JointIKProgramme::num_rows() const {
  return static_cast<int>(collision_.pairs.size() + kRowsPerTarget * targets_.size());
}

Eigen::VectorXd JointIKProgramme::row_lower() const {
  Eigen::VectorXd lower(num_rows());
  const int nc = num_collision_rows();
  lower.head(nc).setZero();
  const double half_width = settings_.position_error_threshold / std::sqrt(3.0);
  for (std::size_t f = 0; f < targets_.size(); ++f) {
    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    lower.segment<3>(row).setConstant(-half_width);
    lower(row + 3) = 1.0 + 2.0 * std::cos(settings_.orientation_error_threshold);
  }
  return lower;
}

Eigen::VectorXd JointIKProgramme::row_upper() const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Eigen::VectorXd upper(num_rows());
  const int nc = num_collision_rows();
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
  rigid::forward_kinematics(*model_, data_, q);
  for (std::size_t k = 0; k < frames_.size(); ++k) {
    const rigid::Frame& frame = model_->frames[frames_[k]];
    placements_[k] = data_.oMi[frame.parent_joint] * frame.placement;
    if (with_jacobians) {
      rigid::get_frame_jacobian(*model_, data_, frames_[k], rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, jacobians_[k]);
    }
  }
}

void JointIKProgramme::evaluate(const Eigen::VectorXd& q, platform::optim::NlpEvaluation& out) {
  const int n = num_variables(), m = num_rows(), nc = num_collision_rows();
  compute_frames(q, true);
  out.gradient.setZero(n);
  out.constraints.resize(m);
  out.jacobian.setZero(m, n);

  const Eigen::VectorXd dq = q - settings_.anchor;
  double objective = dq.dot(settings_.weights.cwiseProduct(dq));
  out.gradient = 2.0 * settings_.weights.cwiseProduct(dq);

  for (int r = 0; r < nc; ++r) {
    const auto& pair = collision_.pairs[r];
    const auto& a = segment_slot_[pair.first];
    const auto& b = segment_slot_[pair.second];
    const SegmentDistance d =
        segment_distance(placements_[a[0]].translation(), placements_[a[1]].translation(),
                         placements_[b[0]].translation(), placements_[b[1]].translation());
    out.constraints(r) = d.distance - collision_.min_distance;
    const Eigen::RowVector3d n_t = d.direction.transpose();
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

    objective += error.squaredNorm() + settings_.rot_weight * (3.0 - trace);
    out.gradient += d_position.transpose() - settings_.rot_weight * d_trace.transpose();

    const Eigen::Index row = nc + static_cast<Eigen::Index>(kRowsPerTarget * f);
    out.constraints.segment<3>(row) = error;
    out.jacobian.middleRows<3>(row) = jacobians_[k].topRows<3>();
    out.constraints(row + 3) = trace;
    out.jacobian.row(row + 3) = d_trace;
  }
  out.objective = objective;
}

bool JointIKProgramme::rows_met(const Eigen::VectorXd& q, double tolerance) {
  compute_frames(q, false);
  for (const auto& pair : collision_.pairs) {
    const auto& a = segment_slot_[pair.first];
    const auto& b = segment_slot_[pair.second];
    const double distance = segment_distance(placements_[a[0]].translation(), placements_[a[1]].translation(),
                                             placements_[b[0]].translation(), placements_[b[1]].translation())
                                .distance;
    if (!(distance >= collision_.min_distance - tolerance)) return false;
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
