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

// Sets columns [begin, end) of J to zero, six rows at a time.
void zero_columns(Eigen::Ref<Eigen::MatrixXd>& J, Eigen::Index begin, Eigen::Index end) {
  if (begin >= end) return;
  const Eigen::Index stride = J.outerStride();
  Eigen::Map<Matrix6Xd, 0, Eigen::OuterStride<>>(J.data() + begin * stride, 6, end - begin,
                                                 Eigen::OuterStride<>(stride))
      .setZero();
}

// World direction of a joint axis given in the joint frame (a column of the
// joint rotation when the axis is a coordinate axis, as it usually is).
Eigen::Vector3d world_axis(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& axis) {
  const int k = detail::coordinate_axis(axis);
  if (k < 0) return rotation * axis;
  return axis(k) > 0 ? Eigen::Vector3d(rotation.col(k)) : Eigen::Vector3d(-rotation.col(k));
}

// Columns of the joints from `joint` up to the root for the point `origin`, in the
// axes that `reference` asks for (`rotation`: the frame's axes, read for LOCAL only).
// Ancestors come before their descendants in the column order, so walking up visits
// the support's columns from the last to the first and the gaps between them are
// zeroed on the way when every column is written.
void fill(const Model& model, const Data& data, JointIndex joint, const Eigen::Vector3d& origin,
          const Eigen::Matrix3d& rotation, ReferenceFrame reference, JacobianColumns columns,
          Eigen::Ref<Eigen::MatrixXd> J) {
  const bool all = columns == JacobianColumns::ALL;
  Eigen::Index next = J.cols();
  for (JointIndex k = joint; k != 0; k = model.parents[k]) {
    const JointModel& jm = model.joints[k];
    const SE3& oMk = data.oMi[k];
    const Eigen::Index c = jm.idx_v;
    if (all) zero_columns(J, c + 1, next);
    next = c;
    const Eigen::Vector3d axis = world_axis(oMk.rotation(), jm.axis);
    Eigen::Vector3d linear, angular;
    if (jm.type == JointType::REVOLUTE) {
      linear = axis.cross(origin - oMk.translation());
      angular = axis;
    } else {
      linear = axis;
      angular.setZero();
    }
    auto col = J.col(c);
    switch (reference) {
      case ReferenceFrame::LOCAL_WORLD_ALIGNED:
        col.head<3>() = linear;
        col.tail<3>() = angular;
        break;
      case ReferenceFrame::LOCAL:
        col.head<3>().noalias() = rotation.transpose() * linear;
        col.tail<3>().noalias() = rotation.transpose() * angular;
        break;
      case ReferenceFrame::WORLD:  // velocity of the point at the world origin
        col.head<3>() = linear + origin.cross(angular);
        col.tail<3>() = angular;
        break;
    }
  }
  if (all) zero_columns(J, 0, next);
}

// Joint placements along the support of `joint` only.
void support_kinematics(const Model& model, Data& data, const Eigen::VectorXd& q, JointIndex joint) {
  model.check_configuration_size(q.size());
  // Ancestors from `joint` up, then updated root first.
  if (data.path.size() < model.njoints()) data.path.resize(model.njoints());
  std::size_t depth = 0;
  for (JointIndex k = joint; k != 0; k = model.parents[k]) data.path[depth++] = k;
  const SE3* up = nullptr;
  while (depth > 0) {
    const JointIndex k = data.path[--depth];
    detail::place_joint(model, k, up, q(model.joints[k].idx_q), data.oMi[k]);
    up = &data.oMi[k];
  }
}

}  // namespace

void get_joint_jacobian(const Model& model, const Data& data, JointIndex joint_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  const SE3& placement = data.oMi[joint_id];
  fill(model, data, joint_id, placement.translation(), placement.rotation(), reference, columns, J);
}

void get_frame_jacobian(const Model& model, const Data& data, FrameIndex frame_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns) {
  model.check_frame_index(frame_id);
  check_jacobian(model, data, J);
  const Frame& frame = model.frames[frame_id];
  const SE3 placement = data.oMi[frame.parent_joint] * frame.placement;
  fill(model, data, frame.parent_joint, placement.translation(), placement.rotation(), reference, columns, J);
}

void compute_frame_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, FrameIndex frame_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns) {
  model.check_frame_index(frame_id);
  check_jacobian(model, data, J);
  const Frame& frame = model.frames[frame_id];
  support_kinematics(model, data, q, frame.parent_joint);
  SE3& placement = data.oMf[frame_id];
  placement = data.oMi[frame.parent_joint] * frame.placement;
  fill(model, data, frame.parent_joint, placement.translation(), placement.rotation(), reference, columns, J);
}

void compute_joint_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, JointIndex joint_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  support_kinematics(model, data, q, joint_id);
  const SE3& placement = data.oMi[joint_id];
  fill(model, data, joint_id, placement.translation(), placement.rotation(), reference, columns, J);
}

void get_point_jacobian(const Model& model, const Data& data, JointIndex joint_id, const Eigen::Vector3d& point,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns) {
  model.check_joint_index(joint_id);
  check_jacobian(model, data, J);
  fill(model, data, joint_id, point, Eigen::Matrix3d::Identity(), ReferenceFrame::LOCAL_WORLD_ALIGNED, columns, J);
}

}  // namespace plenix::platform::rigid
