#pragma once

// Forward kinematics and frame placements, templated on the scalar type so
// that automatic-differentiation scalars (Eigen::AutoDiffScalar) pass through.

#include <Eigen/Core>
#include <cmath>
#include <type_traits>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

namespace detail {

template <typename Scalar>
SE3Tpl<Scalar> constant(const SE3& m) {
  if constexpr (std::is_same_v<Scalar, double>) {
    return m;
  } else {
    return m.template cast<Scalar>();
  }
}

void check_data(const Model& model, std::size_t n_oMi, std::size_t n_oMf);

// Index of the coordinate axis that `axis` is exactly (+-1 there, 0 elsewhere), else -1.
inline int coordinate_axis(const Eigen::Vector3d& axis) {
  for (int k = 0; k < 3; ++k)
    if ((axis(k) == 1.0 || axis(k) == -1.0) && axis((k + 1) % 3) == 0.0 && axis((k + 2) % 3) == 0.0) return k;
  return -1;
}

// out = r followed by the rotation of `angle` about the unit `axis` (r * exp3(axis angle)).
// `out` must not alias `r`.
template <typename Scalar>
void rotate_about_into(const Eigen::Matrix<Scalar, 3, 3>& r, const Eigen::Vector3d& axis, const Scalar& angle,
                       Eigen::Matrix<Scalar, 3, 3>& out) {
  using std::cos;
  using std::sin;
  const Scalar c = cos(angle), s = sin(angle);
  const int k = coordinate_axis(axis);
  if (k >= 0) {
    // Axis along a coordinate axis: only two columns change.
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const Scalar sk = axis(k) > 0 ? s : Scalar(-s);
    out.col(k) = r.col(k);
    out.col(i) = c * r.col(i) + sk * r.col(j);
    out.col(j) = c * r.col(j) - sk * r.col(i);
    return;
  }
  // r * (c I + s [a]x + (1 - c) a a^T)
  const Eigen::Matrix<Scalar, 3, 1> a = axis.template cast<Scalar>();
  const Eigen::Matrix<Scalar, 3, 1> ra = r * a;
  Eigen::Matrix<Scalar, 3, 3> ax;
  ax << Scalar(0), -a(2), a(1), a(2), Scalar(0), -a(0), -a(1), a(0), Scalar(0);
  out = c * r + s * (r * ax) + (Scalar(1) - c) * ra * a.transpose();
}

// Rotation `r` followed by the rotation of `angle` about the unit `axis` (r * exp3(axis angle)).
template <typename Scalar>
Eigen::Matrix<Scalar, 3, 3> rotate_about(const Eigen::Matrix<Scalar, 3, 3>& r, const Eigen::Vector3d& axis,
                                         const Scalar& angle) {
  Eigen::Matrix<Scalar, 3, 3> out;
  rotate_about_into<Scalar>(r, axis, angle, out);
  return out;
}

// Placement of joint `i` in its parent frame at coordinate value `value`.
template <typename Scalar>
SE3Tpl<Scalar> joint_transform(const Model& model, JointIndex i, const Scalar& value) {
  const JointModel& joint = model.joints[i];
  const SE3& placement = model.joint_placements[i];
  if (joint.type == JointType::REVOLUTE) {
    return SE3Tpl<Scalar>(rotate_about<Scalar>(placement.rotation().template cast<Scalar>(), joint.axis, value),
                          placement.translation().template cast<Scalar>());
  }
  const SE3Tpl<Scalar> p = constant<Scalar>(placement);
  return SE3Tpl<Scalar>(p.rotation(), p.translation() + p.rotation() * (joint.axis.template cast<Scalar>() * value));
}

// Exact identity test, cheapest first for the common non-identity case.
inline bool is_identity(const Eigen::Matrix3d& r) {
  return r(0, 0) == 1.0 && r(1, 1) == 1.0 && r(2, 2) == 1.0 && r(1, 0) == 0.0 && r(2, 0) == 0.0 &&
         r(0, 1) == 0.0 && r(2, 1) == 0.0 && r(0, 2) == 0.0 && r(1, 2) == 0.0;
}
inline bool is_identity(const SE3& m) {
  return m.translation()(0) == 0.0 && m.translation()(1) == 0.0 && m.translation()(2) == 0.0 &&
         is_identity(m.rotation());
}

// World placement `out` of joint `i` at coordinate value `value`, its parent's world
// placement being `up` (nullptr for a joint on the root). `out` must not alias `up`.
inline void place_joint(const Model& model, JointIndex i, const SE3* up, double value, SE3& out) {
  const JointModel& joint = model.joints[i];
  const SE3& placement = model.joint_placements[i];
  // Rotation of the joint frame before the joint motion.
  const Eigen::Matrix3d* base = &placement.rotation();
  Eigen::Matrix3d product;
  if (up == nullptr) {
    out.translation() = placement.translation();
  } else {
    out.translation().noalias() = up->rotation() * placement.translation();
    out.translation() += up->translation();
    if (is_identity(placement.rotation())) {
      base = &up->rotation();
    } else {
      product.noalias() = up->rotation() * placement.rotation();
      base = &product;
    }
  }
  if (joint.type == JointType::REVOLUTE) {
    rotate_about_into<double>(*base, joint.axis, value, out.rotation());
  } else {
    out.rotation() = *base;
    out.translation().noalias() += *base * (joint.axis * value);
  }
}

// data.oMi[i] at coordinate value `value`; the parent's placement is already computed.
template <typename Scalar>
void update_joint(const Model& model, DataTpl<Scalar>& data, JointIndex i, const Scalar& value) {
  const JointIndex parent = model.parents[i];
  if constexpr (std::is_same_v<Scalar, double>) {
    place_joint(model, i, parent == 0 ? nullptr : &data.oMi[parent], value, data.oMi[i]);
  } else {
    const SE3Tpl<Scalar> local = joint_transform<Scalar>(model, i, value);
    data.oMi[i] = parent == 0 ? local : data.oMi[parent] * local;
  }
}

}  // namespace detail

/// Joint placements of configuration q into data.oMi.
/// Throws InvalidArgumentError "The configuration vector is not of right size"
/// when q.size() != model.nq(); nothing is written then.
template <typename Scalar, typename Derived>
void forward_kinematics(const Model& model, DataTpl<Scalar>& data, const Eigen::MatrixBase<Derived>& q) {
  model.check_configuration_size(q.size());
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  data.oMi[0] = SE3Tpl<Scalar>();
  for (JointIndex i = 1; i < model.njoints(); ++i) {
    const Scalar value = q(model.joints[i].idx_q);
    detail::update_joint<Scalar>(model, data, i, value);
  }
}

/// World placement of every frame into data.oMf, from the joint placements
/// that forward_kinematics left in data.
template <typename Scalar>
void update_frame_placements(const Model& model, DataTpl<Scalar>& data) {
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  for (FrameIndex f = 0; f < model.nframes(); ++f) {
    const Frame& frame = model.frames[f];
    if (detail::is_identity(frame.placement)) {
      data.oMf[f] = data.oMi[frame.parent_joint];
    } else if constexpr (std::is_same_v<Scalar, double>) {
      const SE3& joint = data.oMi[frame.parent_joint];
      SE3& out = data.oMf[f];
      out.rotation().noalias() = joint.rotation() * frame.placement.rotation();
      out.translation().noalias() = joint.rotation() * frame.placement.translation();
      out.translation() += joint.translation();
    } else {
      data.oMf[f] = data.oMi[frame.parent_joint] * detail::constant<Scalar>(frame.placement);
    }
  }
}

/// World placement of one frame into data.oMf[frame_id]; returns it.
/// Throws InvalidArgumentError for an index out of range.
template <typename Scalar>
const SE3Tpl<Scalar>& update_frame_placement(const Model& model, DataTpl<Scalar>& data, FrameIndex frame_id) {
  model.check_frame_index(frame_id);
  detail::check_data(model, data.oMi.size(), data.oMf.size());
  const Frame& frame = model.frames[frame_id];
  data.oMf[frame_id] = data.oMi[frame.parent_joint] * detail::constant<Scalar>(frame.placement);
  return data.oMf[frame_id];
}

/// forward_kinematics followed by update_frame_placements.
template <typename Scalar, typename Derived>
void frames_forward_kinematics(const Model& model, DataTpl<Scalar>& data, const Eigen::MatrixBase<Derived>& q) {
  forward_kinematics(model, data, q);
  update_frame_placements(model, data);
}

/// q + v (every joint is a one-coordinate vector-space joint). Sizes checked.
Eigen::VectorXd integrate(const Model& model, const Eigen::VectorXd& q, const Eigen::VectorXd& v);

/// The velocity v with integrate(q0, v) == q1, that is q1 - q0. Sizes checked.
Eigen::VectorXd difference(const Model& model, const Eigen::VectorXd& q0, const Eigen::VectorXd& q1);

}  // namespace plenix::platform::rigid
