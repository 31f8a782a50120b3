#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace plenix::utils {

/// A rotation argument whose form is chosen by its shape: a 1-D array of 3 values is
/// roll-pitch-yaw, a 1-D array of 4 values a quaternion (w, x, y, z), a 3x3 array a
/// rotation matrix. Fixed-size Eigen types give their form directly; `Eigen::VectorXd`
/// is a 1-D array and `Eigen::MatrixXd` a 2-D array of its run-time shape.
class RotationInput {
 public:
  RotationInput(const Eigen::Vector3d& rpy);         // NOLINT(google-explicit-constructor)
  RotationInput(const Eigen::Vector4d& wxyz);        // NOLINT(google-explicit-constructor)
  RotationInput(const Eigen::Matrix3d& matrix);      // NOLINT(google-explicit-constructor)
  RotationInput(const Eigen::VectorXd& values);      // NOLINT(google-explicit-constructor)
  RotationInput(const Eigen::MatrixXd& values);      // NOLINT(google-explicit-constructor)

  /// Extents of the array: one for a 1-D array, two for a 2-D array.
  const std::vector<Eigen::Index>& shape() const { return shape_; }
  /// The elements in row-major order.
  const Eigen::VectorXd& values() const { return values_; }

  bool is_rpy() const { return shape_.size() == 1 && shape_[0] == 3; }
  bool is_quaternion() const { return shape_.size() == 1 && shape_[0] == 4; }
  bool is_matrix() const { return shape_.size() == 2 && shape_[0] == 3 && shape_[1] == 3; }

  /// The elements as a 3x3 matrix (only meaningful when `is_matrix()`).
  Eigen::Matrix3d matrix() const;

  /// Shape as text: "(3,)", "(3, 4)".
  std::string shape_text() const;

  /// Same shape and same elements.
  bool operator==(const RotationInput& other) const {
    return shape_ == other.shape_ && values_.size() == other.values_.size() && values_ == other.values_;
  }

 private:
  std::vector<Eigen::Index> shape_;
  Eigen::VectorXd values_;
};

/// True when `r` is finite, orthonormal and of determinant 1, each within `tolerance`.
bool is_rotation_matrix(const Eigen::Matrix3d& r, double tolerance = 1e-6);

}  // namespace plenix::utils
