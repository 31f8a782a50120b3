/*
 * Converts between rotation matrices, roll-pitch-yaw angles and scalar-first quaternions, and
 * projects an arbitrary 3x3 matrix onto the nearest rotation. The functions are independent of
 * each other except that the vector overload of rpy_to_matrix forwards to the scalar one.
 */
#include "plenix/platform/rigid/rotation.hpp"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <cmath>

#include "plenix/platform/rigid/errors.hpp"

namespace plenix::platform::rigid {

Eigen::Matrix3d rpy_to_matrix(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll), sr = std::sin(roll);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  Eigen::Matrix3d r;
  // Expanded product Rz(yaw) Ry(pitch) Rx(roll); matrix_to_rpy reads pitch from the bottom-left
  // entry -sp.
  r << cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr,  //
      sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr,   //
      -sp, cp * sr, cp * cr;
  return r;
}

Eigen::Matrix3d rpy_to_matrix(const Eigen::Vector3d& rpy) { return rpy_to_matrix(rpy(0), rpy(1), rpy(2)); }

Eigen::Vector3d matrix_to_rpy(const Eigen::Matrix3d& r) {
  // hypot gives |cos pitch|, which is never negative, so atan2 keeps pitch in [-pi/2, pi/2]; e.g.
  // r(2,0) = -1 gives pitch pi/2.
  const double pitch = std::atan2(-r(2, 0), std::hypot(r(0, 0), r(1, 0)));
  if (std::abs(std::abs(pitch) - M_PI_2) < 1e-9) {
    // Gimbal lock: only roll -/+ yaw is defined; put it all into yaw.
    return Eigen::Vector3d(0.0, pitch, std::atan2(-r(0, 1), r(1, 1)));
  }
  return Eigen::Vector3d(std::atan2(r(2, 1), r(2, 2)), pitch, std::atan2(r(1, 0), r(0, 0)));
}

Eigen::Matrix3d quaternion_to_matrix(const Eigen::Vector4d& wxyz) {
  const double n = wxyz.norm();
  // Written as !(n > 0.0) so that a NaN norm also fails this test.
  if (!(n > 0.0) || !std::isfinite(n)) throw InvalidArgumentError("Quaternion must be finite and non-zero");
  // Eigen's constructor takes (w, x, y, z); its coeffs() are stored (x, y, z, w).
  return Eigen::Quaterniond(wxyz(0) / n, wxyz(1) / n, wxyz(2) / n, wxyz(3) / n).toRotationMatrix();
}

Eigen::Vector4d matrix_to_quaternion(const Eigen::Matrix3d& rotation) {
  Eigen::Quaterniond q(rotation);
  q.normalize();
  Eigen::Vector4d out(q.w(), q.x(), q.y(), q.z());
  // q and -q give the same rotation; choosing w >= 0 picks one of them, and the choice is unique
  // unless w is 0.
  if (out(0) < 0.0) out = -out;
  return out;
}

Eigen::Matrix3d project_to_rotation(const Eigen::Matrix3d& matrix) {
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(matrix, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d u = svd.matrixU();
  const Eigen::Matrix3d v = svd.matrixV();
  // When U V^T would be a reflection (det -1), negating U's last column, which pairs with the
  // smallest singular value, gives the nearest proper rotation instead.
  if ((u * v.transpose()).determinant() < 0.0) u.col(2) = -u.col(2);
  return u * v.transpose();
}

}  // namespace plenix::platform::rigid
