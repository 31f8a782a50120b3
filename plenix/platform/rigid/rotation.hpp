#pragma once

// Rotation conversions: roll-pitch-yaw, scalar-first quaternions, projection.

#include <Eigen/Core>

namespace plenix::platform::rigid {

/// R = Rz(yaw) * Ry(pitch) * Rx(roll): roll, pitch, yaw about the fixed x, y, z axes.
Eigen::Matrix3d rpy_to_matrix(double roll, double pitch, double yaw);
Eigen::Matrix3d rpy_to_matrix(const Eigen::Vector3d& rpy);

/// Inverse of rpy_to_matrix with pitch in [-pi/2, pi/2]; at pitch +-pi/2
/// (gimbal lock) roll is set to 0 and the whole turn goes into yaw.
Eigen::Vector3d matrix_to_rpy(const Eigen::Matrix3d& rotation);

/// Rotation of the quaternion (w, x, y, z), normalised first.
/// Throws InvalidArgumentError for a zero or non-finite quaternion.
Eigen::Matrix3d quaternion_to_matrix(const Eigen::Vector4d& wxyz);

/// Unit quaternion (w, x, y, z) of a rotation, with w >= 0.
Eigen::Vector4d matrix_to_quaternion(const Eigen::Matrix3d& rotation);

/// Nearest rotation (Frobenius norm) to a 3x3 matrix: U V^T from its SVD,
/// with the sign of the last singular direction flipped when det would be -1.
Eigen::Matrix3d project_to_rotation(const Eigen::Matrix3d& matrix);

}  // namespace plenix::platform::rigid
