#pragma once

// Exponential and logarithm maps of SO(3) and SE(3); twists are (linear, angular).

#include <Eigen/Core>

#include "plenix/platform/rigid/se3.hpp"

namespace plenix::platform::rigid {

/// Skew-symmetric matrix [v]x with [v]x w = v x w.
Eigen::Matrix3d skew(const Eigen::Vector3d& v);

/// Rotation of angle |w| about w / |w| (Rodrigues; Taylor series near 0).
Eigen::Matrix3d exp3(const Eigen::Vector3d& w);

/// Rotation vector of R with angle in [0, pi]. Near pi the axis comes from the
/// symmetric part of R; at exactly pi (where +axis and -axis are the same
/// rotation) the axis is chosen with its largest-magnitude component positive.
/// R is assumed orthonormal.
Eigen::Vector3d log3(const Eigen::Matrix3d& rotation);

/// Derivative of log3(R exp3(d)) with respect to d at d = 0 (inverse right Jacobian).
Eigen::Matrix3d jlog3(const Eigen::Matrix3d& rotation);

/// Transform reached by the twist v = (linear, angular) in unit time.
SE3 exp6(const Vector6d& twist);

/// Twist (linear, angular) with exp6(log6(T)) == T; the angular part follows log3.
Vector6d log6(const SE3& transform);

/// Derivative of log6(T exp6(d)) with respect to d at d = 0 (6x6, linear first).
Matrix6d jlog6(const SE3& transform);

/// Geodesic interpolation a * exp6(alpha * log6(a^{-1} b)); alpha 0 gives a, 1 gives b.
SE3 interpolate(const SE3& a, const SE3& b, double alpha);

}  // namespace plenix::platform::rigid
