/*
 * Holds a rotation argument as its shape plus its elements flattened in row-major order. Each
 * constructor sets both fields, and the form tests, matrix() and shape_text() read only those two
 * fields. is_rotation_matrix checks a 3x3 matrix on its own.
 */
#include "plenix/utils/rotation_input.hpp"

#include <cmath>

#include <Eigen/LU>

namespace plenix::utils {
namespace {

// Walks rows in the outer loop and columns in the inner one, so [[1,2],[3,4]] becomes 1,2,3,4
// whatever Eigen's storage order is.
Eigen::VectorXd row_major_values(const Eigen::MatrixXd& values) {
  Eigen::VectorXd flat(values.size());
  Eigen::Index k = 0;
  for (Eigen::Index r = 0; r < values.rows(); ++r)
    for (Eigen::Index c = 0; c < values.cols(); ++c) flat(k++) = values(r, c);
  return flat;
}

}  // namespace

RotationInput::RotationInput(const Eigen::Vector3d& rpy) : shape_{3}, values_(rpy) {}

RotationInput::RotationInput(const Eigen::Vector4d& wxyz) : shape_{4}, values_(wxyz) {}

RotationInput::RotationInput(const Eigen::Matrix3d& matrix)
    : shape_{3, 3}, values_(row_major_values(matrix)) {}

RotationInput::RotationInput(const Eigen::VectorXd& values) : shape_{values.size()}, values_(values) {}

RotationInput::RotationInput(const Eigen::MatrixXd& values)
    : shape_{values.rows(), values.cols()}, values_(row_major_values(values)) {}

Eigen::Matrix3d RotationInput::matrix() const {
  Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
  // Stops at nine elements and leaves any missing ones zero: a 4-element input gives the rows
  // (a,b,c) and (d,0,0).
  for (Eigen::Index k = 0; k < values_.size() && k < 9; ++k) m(k / 3, k % 3) = values_(k);
  return m;
}

std::string RotationInput::shape_text() const {
  std::string text = "(";
  for (std::size_t i = 0; i < shape_.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape_[i]);
  }
  if (shape_.size() == 1) text += ",";
  return text + ")";
}

bool is_rotation_matrix(const Eigen::Matrix3d& r, double tolerance) {
  return r.allFinite() && (r.transpose() * r - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() <= tolerance &&
         std::abs(r.determinant() - 1.0) <= tolerance;
}

}  // namespace plenix::utils
