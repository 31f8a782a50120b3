/*
 * Computes a frame's Jacobian in the frame's own axes at configuration q, in three passes over the
 * joints that support the frame. First, each support joint's world placement is updated from the
 * root down, since update_joint reads its parent's placement from data.oMi. Next, J is cleared and
 * each support column is written in world-aligned axes about the frame origin. Last, those columns
 * are rotated into the frame's axes in a second walk up to the root. data.path must have room for
 * the support depth. Columns of joints off the support stay zero.
 */
#pragma once

// The frame Jacobian as it was before the support-only fill, kept as the benchmark's
// reference with the joint update of that time: it zeroes the whole 6 x nv matrix on
// every call, writes the support's columns in world axes and re-expresses them in a
// second walk up the tree.

#include <Eigen/Core>
#include <cmath>

#include "plenix/platform/rigid/kinematics.hpp"

namespace zeroing {

namespace rigid = plenix::platform::rigid;

// Returns r times the rotation of `angle` about `axis`, where axis is given in r's own axes. A
// coordinate axis takes the shortcut, and the sign of its component flips s. Example: axis (0,0,1)
// gives k=2, i=0, j=1, so col 0 becomes c·r0 + s·r1, which is r·Rz(angle). Any other axis uses
// Rodrigues' formula, which gives a rotation only when the axis has unit length.
inline Eigen::Matrix3d rotate_about(const Eigen::Matrix3d& r, const Eigen::Vector3d& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Eigen::Matrix3d out;
  const int k = rigid::detail::coordinate_axis(axis);
  if (k >= 0) {
    // Taking i and j cyclically after k keeps (i, j, k) right-handed, so the signs below are the
    // same for every k.
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const double sk = axis(k) > 0 ? s : -s;
    out.col(k) = r.col(k);
    out.col(i) = c * r.col(i) + sk * r.col(j);
    out.col(j) = c * r.col(j) - sk * r.col(i);
    return out;
  }
  Eigen::Matrix3d ax;
  // Skew-symmetric matrix such that ax·v equals axis × v.
  ax << 0, -axis(2), axis(1), axis(2), 0, -axis(0), -axis(1), axis(0), 0;
  out = c * r + s * (r * ax) + (1 - c) * (r * axis) * axis.transpose();
  return out;
}

// Writes data.oMi[i] from the parent's world placement, the joint's fixed placement and the scalar
// value. Parent 0 stands for the world, so the placement is used as it is. Any other parent must
// already be current.
inline void update_joint(const rigid::Model& model, rigid::Data& data, rigid::JointIndex i, double value) {
  const rigid::JointIndex parent = model.parents[i];
  const rigid::JointModel& joint = model.joints[i];
  const rigid::SE3& placement = model.joint_placements[i];
  rigid::SE3& world = data.oMi[i];
  Eigen::Matrix3d base;
  if (parent == 0) {
    base = placement.rotation();
    world.translation() = placement.translation();
  } else {
    const rigid::SE3& up = data.oMi[parent];
    world.translation().noalias() = up.rotation() * placement.translation();
    world.translation() += up.translation();
    // Skipping the product when the placement rotation is the identity gives the same base and
    // saves a 3×3 multiply.
    if (rigid::detail::is_identity(placement.rotation())) {
      base = up.rotation();
    } else {
      base.noalias() = up.rotation() * placement.rotation();
    }
  }
  if (joint.type == rigid::JointType::REVOLUTE) {
    world.rotation() = rotate_about(base, joint.axis, value);
  } else {
    world.rotation() = base;
    world.translation().noalias() += base * (joint.axis * value);
  }
}

// Walks from `joint` up to the root and writes each joint's single column at idx_v. For a revolute
// joint the linear part is axis × (origin − joint position) and the angular part is the axis; for
// example, axis z with origin 1 along x from the joint gives linear (0,1,0). A prismatic joint
// gets only a linear part, and its angular part stays zero from setZero.
inline void fill_world_aligned(const rigid::Model& model, const rigid::Data& data, rigid::JointIndex joint,
                               const Eigen::Vector3d& origin, Eigen::Ref<Eigen::MatrixXd> J) {
  J.setZero();
  for (rigid::JointIndex k = joint; k != 0; k = model.parents[k]) {
    const rigid::JointModel& jm = model.joints[k];
    const rigid::SE3& oMk = data.oMi[k];
    const Eigen::Vector3d axis = oMk.rotation() * jm.axis;
    auto col = J.col(jm.idx_v);
    if (jm.type == rigid::JointType::REVOLUTE) {
      col.head<3>() = axis.cross(origin - oMk.translation());
      col.tail<3>() = axis;
    } else {
      col.head<3>() = axis;
    }
  }
}

inline void express_local(const rigid::Model& model, rigid::JointIndex joint, const rigid::SE3& placement,
                          Eigen::Ref<Eigen::MatrixXd> J) {
  // Premultiplying by the transpose of the frame rotation re-expresses both halves of each column
  // in the frame's axes. Only support columns are touched, since all the others are zero.
  const Eigen::Matrix3d rt = placement.rotation().transpose();
  for (rigid::JointIndex k = joint; k != 0; k = model.parents[k]) {
    auto col = J.col(model.joints[k].idx_v);
    // eval() forms the product before writing, because the column is both read and written.
    col.head<3>() = (rt * col.head<3>()).eval();
    col.tail<3>() = (rt * col.tail<3>()).eval();
  }
}

/// LOCAL frame Jacobian at q, computing the support's placements first.
inline void compute_local_frame_jacobian(const rigid::Model& model, rigid::Data& data, const Eigen::VectorXd& q,
                                         rigid::FrameIndex frame_id, Eigen::Ref<Eigen::MatrixXd> J) {
  model.check_frame_index(frame_id);
  const rigid::JointIndex joint = model.frames[frame_id].parent_joint;
  model.check_configuration_size(q.size());
  rigid::detail::check_data(model, data.oMi.size(), data.oMf.size());
  std::size_t depth = 0;
  // Collects the support from child to root. The loop below replays it from root to child, so each
  // parent is placed before its child reads it.
  for (rigid::JointIndex k = joint; k != 0; k = model.parents[k]) data.path[depth++] = k;
  while (depth > 0) {
    const rigid::JointIndex k = data.path[--depth];
    update_joint(model, data, k, q(model.joints[k].idx_q));
  }
  // The frame's world translation is the point about which the revolute linear parts are taken.
  const rigid::SE3& placement = rigid::update_frame_placement(model, data, frame_id);
  fill_world_aligned(model, data, joint, placement.translation(), J);
  express_local(model, joint, placement, J);
}

}  // namespace zeroing
