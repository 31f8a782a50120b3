#pragma once

// Rigid transforms: a rotation and a translation.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <ostream>

namespace plenix::platform::rigid {

using Vector6d = Eigen::Matrix<double, 6, 1>;
using Matrix6d = Eigen::Matrix<double, 6, 6>;
using Matrix6Xd = Eigen::Matrix<double, 6, Eigen::Dynamic>;

/// Rigid transform x -> R x + p, templated on the scalar type.
template <typename Scalar>
class SE3Tpl {
 public:
  using Matrix3 = Eigen::Matrix<Scalar, 3, 3>;
  using Vector3 = Eigen::Matrix<Scalar, 3, 1>;
  using Matrix4 = Eigen::Matrix<Scalar, 4, 4>;
  using Matrix6 = Eigen::Matrix<Scalar, 6, 6>;

  /// Identity transform.
  SE3Tpl() : rotation_(Matrix3::Identity()), translation_(Vector3::Zero()) {}
  SE3Tpl(const Matrix3& rotation, const Vector3& translation) : rotation_(rotation), translation_(translation) {}
  /// From a 4x4 homogeneous matrix (the bottom row is not checked).
  explicit SE3Tpl(const Matrix4& homogeneous)
      : rotation_(homogeneous.template topLeftCorner<3, 3>()),
        translation_(homogeneous.template topRightCorner<3, 1>()) {}

  static SE3Tpl Identity() { return SE3Tpl(); }

  const Matrix3& rotation() const { return rotation_; }
  Matrix3& rotation() { return rotation_; }
  const Vector3& translation() const { return translation_; }
  Vector3& translation() { return translation_; }

  /// Composition: (this * other)(x) = this(other(x)).
  SE3Tpl operator*(const SE3Tpl& other) const {
    return SE3Tpl(rotation_ * other.rotation_, rotation_ * other.translation_ + translation_);
  }
  SE3Tpl inverse() const {
    Matrix3 rt = rotation_.transpose();
    return SE3Tpl(rt, -(rt * translation_));
  }
  /// R x + p.
  Vector3 act(const Vector3& point) const { return rotation_ * point + translation_; }
  /// R^T (x - p): the point expressed in this frame.
  Vector3 act_inv(const Vector3& point) const { return rotation_.transpose() * (point - translation_); }
  /// this^{-1} * other, without forming the inverse.
  SE3Tpl act_inv(const SE3Tpl& other) const {
    Matrix3 rt = rotation_.transpose();
    return SE3Tpl(rt * other.rotation_, rt * (other.translation_ - translation_));
  }

  /// 4x4 homogeneous matrix.
  Matrix4 to_homogeneous() const {
    Matrix4 m = Matrix4::Identity();
    m.template topLeftCorner<3, 3>() = rotation_;
    m.template topRightCorner<3, 1>() = translation_;
    return m;
  }
  static SE3Tpl from_homogeneous(const Matrix4& m) { return SE3Tpl(m); }

  /// Adjoint acting on twists (linear part first): [R, [p]x R; 0, R].
  Matrix6 action() const {
    Matrix6 a = Matrix6::Zero();
    a.template topLeftCorner<3, 3>() = rotation_;
    a.template bottomRightCorner<3, 3>() = rotation_;
    Matrix3 px;
    px << Scalar(0), -translation_(2), translation_(1), translation_(2), Scalar(0), -translation_(0),
        -translation_(1), translation_(0), Scalar(0);
    a.template topRightCorner<3, 3>() = px * rotation_;
    return a;
  }

  bool is_approx(const SE3Tpl& other, const Scalar& precision = Scalar(1e-12)) const {
    return rotation_.isApprox(other.rotation_, precision) &&
           (translation_ - other.translation_).norm() <= precision * std::max(Scalar(1), translation_.norm());
  }
  bool is_identity(const Scalar& precision = Scalar(1e-12)) const { return is_approx(SE3Tpl(), precision); }

  template <typename NewScalar>
  SE3Tpl<NewScalar> cast() const {
    return SE3Tpl<NewScalar>(rotation_.template cast<NewScalar>(), translation_.template cast<NewScalar>());
  }

  bool operator==(const SE3Tpl& other) const {
    return rotation_ == other.rotation_ && translation_ == other.translation_;
  }

 private:
  Matrix3 rotation_;
  Vector3 translation_;
};

using SE3 = SE3Tpl<double>;

/// Prints "R =\n...\np = x y z".
inline std::ostream& operator<<(std::ostream& out, const SE3& transform) {
  const Eigen::IOFormat row_format(Eigen::StreamPrecision, Eigen::DontAlignCols, " ", "\n", "  ", "");
  return out << "R =\n"
             << transform.rotation().format(row_format) << "\np = " << transform.translation().transpose();
}

}  // namespace plenix::platform::rigid
