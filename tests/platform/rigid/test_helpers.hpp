/*
 * Helpers for rigid-body tests that build fixture paths and SE3 poses. Rotations come from Eigen
 * angle-axis products rather than the library's own rotation code, so expected values are reached
 * by an independent route. pose composes roll, pitch and yaw; turn and shift give a pure rotation
 * and a pure translation.
 */
#pragma once

#include <Eigen/Geometry>
#include <string>

#include "plenix/platform/rigid/se3.hpp"

namespace rigid_test {

inline std::string fixture(const std::string& name) {
  // PLENIX_SOURCE_DIR must be defined at compile time; the result is an absolute path under the
  // source tree's tests/fixtures.
  return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// Independent of the library's own rotation code: Eigen angle-axis products.
inline Eigen::Matrix3d rot(const Eigen::Vector3d& axis, double angle) {
  // The axis is normalized first, so any nonzero length gives the same rotation.
  return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

inline plenix::platform::rigid::SE3 pose(double x, double y, double z, double roll = 0, double pitch = 0,
                                         double yaw = 0) {
  // R = Rz(yaw)·Ry(pitch)·Rx(roll): roll is applied first, then pitch, then yaw, all about the
  // fixed axes.
  const Eigen::Matrix3d r = rot(Eigen::Vector3d::UnitZ(), yaw) * rot(Eigen::Vector3d::UnitY(), pitch) *
                            rot(Eigen::Vector3d::UnitX(), roll);
  return plenix::platform::rigid::SE3(r, Eigen::Vector3d(x, y, z));
}

inline plenix::platform::rigid::SE3 turn(const Eigen::Vector3d& axis, double angle) {
  return plenix::platform::rigid::SE3(rot(axis, angle), Eigen::Vector3d::Zero());
}

inline plenix::platform::rigid::SE3 shift(const Eigen::Vector3d& v) {
  return plenix::platform::rigid::SE3(Eigen::Matrix3d::Identity(), v);
}

}  // namespace rigid_test
