#include "plenix/platform/rigid/jacobian.hpp"

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::rigid {
namespace {

void check_jacobian(const Model& model, const Data& data, const Eigen::Ref<Eigen::MatrixXd>& J) {
  if (J.rows() != 6 || J.cols() != model.nv()) {
    throw InvalidArgumentError("The Jacobian matrix must be 6 x nv (6 x " + std::to_string(model.nv()) + ")");
  }
  detail::check_data(model, data.oMi.size(), data.oMf.size());
}

// Columns at the point `origin` in world axes (LOCAL_WORLD_ALIGNED at origin).
void fill_world_aligned(const Model& model, const Data& data, JointIndex joint, const Eigen::Vector3d& origin,
                        Eigen::Ref<Eigen::MatrixXd> J) {
  J.setZero();
  for (JointIndex k = joint; k != 0; k = model.parents[k]) {
    const JointModel& jm = model.joints[k];
    const SE3& oMk = data.oMi[k];
    const Eigen::Vector3d axis = oMk.rotation() * jm.axis;
    auto col = J.col(jm.idx_v);
    if (jm.type == JointType::REVOLUTE) {
      col.head<3>() = axis.cross(origin - oMk.translation());
      col.tail<3>() = axis;
    } else {
      col.head<3>() = axis;
    }
  }
}

// Re-expresses world-aligned columns at `placement`'s origin in the requested frame.
void express(const Model& model, JointIndex joint, const SE3& placement, ReferenceFrame reference,
             Eigen::Ref<Eigen::MatrixXd> J) {
  if (reference == ReferenceFrame::LOCAL_WORLD_ALIGNED) return;
  const Eigen::Matrix3d rt = placement.rotation().transpose();
  const Eigen::Vector3d& p = placement.translation();
  for (JointIndex k = joint; k != 0; k = model.parents[k]) {
    auto col = J.col(model.joints[k].idx_v);
    if (reference == ReferenceFrame::LOCAL) {
      col.head<3>() = (rt * col.head<3>()).eval();
      col.tail<3>() = (rt * col.tail<3>()).eval();
    } else {  // WORLD: velocity of the point at the world origin
      col.head<3>() += p.cross(col.tail<3>());
    }
  }
}

// Joint placements along the support of `joint` only.
void support_kinematics(const Model& model, Data& data, const Eigen::VectorXd& q, JointIndex joint) {
  model.check_configuration_size(q.size());
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  // Ancestors from `joint` up, then updated root first.
  if (data.path.size() < model.njoints()) data.path.resize(model.njoints());
  std::size_t depth = 0;
  for (JointIndex k = joint; k != 0; k = model.parents[k]) data.path[depth++] = k;
  while (depth > 0) {
    const JointIndex k = data.path[--depth];
    detail::update_joint<double>(model, data, k, q(model.joints[k].idx_q));
  }
}

void frame_jacobian(const Model& model, const Data& data, JointIndex joint, const SE3& placement,
                    ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J) {
  fill_world_aligned(model, data, joint, placement.translation(), J);
  express(model, joint, placement, reference, J);
}

}  // namespace

void get_joint_jacobian(const Model& model, const Data& data, JointIndex joint_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  const SE3& placement = data.oMi[joint_id];
  fill_world_aligned(model, data, joint_id, placement.translation(), J);
  express(model, joint_id, placement, reference, J);
}

void get_frame_jacobian(const Model& model, const Data& data, FrameIndex frame_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_frame_index(frame_id);
  check_jacobian(model, data, J);
  const Frame& frame = model.frames[frame_id];
  frame_jacobian(model, data, frame.parent_joint, data.oMi[frame.parent_joint] * frame.placement, reference, J);
}

void compute_frame_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, FrameIndex frame_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_frame_index(frame_id);
  check_jacobian(model, data, J);
  const JointIndex joint = model.frames[frame_id].parent_joint;
  support_kinematics(model, data, q, joint);
  frame_jacobian(model, data, joint, update_frame_placement(model, data, frame_id), reference, J);
}

void compute_joint_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, JointIndex joint_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  support_kinematics(model, data, q, joint_id);
  get_joint_jacobian(model, data, joint_id, reference, J);
}

void get_point_jacobian(const Model& model, const Data& data, JointIndex joint_id, const Eigen::Vector3d& point,
                        Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  fill_world_aligned(model, data, joint_id, point, J);
}

}  // namespace plenix::platform::rigid
