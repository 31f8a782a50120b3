/*
 * Computes the SO(3) and SE(3) exponential and logarithm maps and their Jacobians from closed-form
 * coefficients, switching to Taylor series where those formulas would divide by a near-zero angle.
 * exp6 builds on exp3. log3 feeds jlog3 and log6, and both of those feed jlog6. interpolate chains
 * log6 and exp6.
 */
#include "plenix/platform/rigid/lie.hpp"

#include <cmath>

namespace plenix::platform::rigid {
namespace {

constexpr double kSmallAngle = 1e-4;   // below: Taylor series
constexpr double kNearPi = 1e-3;       // pi - angle below: axis from the symmetric part

Eigen::Vector3d vee_antisymmetric(const Eigen::Matrix3d& r) {
  return Eigen::Vector3d(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
}

// Axis of a rotation whose angle is close to pi, with sign taken from the
// antisymmetric part (or the largest component positive at exactly pi).
Eigen::Vector3d axis_near_pi(const Eigen::Matrix3d& r, double cos_angle, const Eigen::Vector3d& antisym) {
  // The symmetric part of R equals cos(t) I + (1 - cos t) a a^T, so this recovers a a^T; near pi
  // the divisor is close to 2.
  const Eigen::Matrix3d aat = (0.5 * (r + r.transpose()) - cos_angle * Eigen::Matrix3d::Identity()) / (1.0 - cos_angle);
  Eigen::Index i = 0;
  aat.diagonal().maxCoeff(&i);
  // The column of the largest diagonal entry is a_i times a; dividing by sqrt(a_i^2) yields the
  // axis with a_i positive, and the floor guards against a zero diagonal.
  Eigen::Vector3d axis = aat.col(i) / std::sqrt(std::max(aat(i, i), 1e-300));
  axis.normalize();
  // At exactly pi antisym is zero, so the dot product is zero and the positive largest component
  // is kept.
  if (axis.dot(antisym) < 0.0) axis = -axis;
  return axis;
}

// Barfoot's Q(rho, phi) block of the left Jacobian of SE(3).
Eigen::Matrix3d q_left(const Eigen::Vector3d& rho, const Eigen::Vector3d& phi) {
  const double t = phi.norm();
  const Eigen::Matrix3d rx = skew(rho), px = skew(phi);
  const Eigen::Matrix3d pr = px * rx, rp = rx * px, prp = px * rx * px;
  double c1, c2, c3;
  if (t < 1e-3) {
    const double t2 = t * t;
    c1 = 1.0 / 6.0 - t2 / 120.0;
    c2 = 1.0 / 24.0 - t2 / 720.0;
    c3 = 1.0 / 120.0 - t2 / 2520.0;
  } else {
    const double s = std::sin(t), c = std::cos(t), t2 = t * t;
    c1 = (t - s) / (t2 * t);
    c2 = (t2 + 2.0 * c - 2.0) / (2.0 * t2 * t2);
    c3 = (2.0 * t - 3.0 * s + t * c) / (2.0 * t2 * t2 * t);
  }
  return 0.5 * rx + c1 * (pr + rp + prp) + c2 * (px * pr + rp * px - 3.0 * prp) + c3 * (prp * px + px * prp);
}

}  // namespace

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0.0, -v(2), v(1), v(2), 0.0, -v(0), -v(1), v(0), 0.0;
  return m;
}

Eigen::Matrix3d exp3(const Eigen::Vector3d& w) {
  const double t2 = w.squaredNorm();
  const double t = std::sqrt(t2);
  double a, b;  // sin(t)/t, (1 - cos(t))/t^2
  if (t < kSmallAngle) {
    a = 1.0 - t2 / 6.0;
    b = 0.5 - t2 / 24.0;
  } else {
    a = std::sin(t) / t;
    b = (1.0 - std::cos(t)) / t2;
  }
  const Eigen::Matrix3d wx = skew(w);
  return Eigen::Matrix3d::Identity() + a * wx + b * wx * wx;
}

Eigen::Vector3d log3(const Eigen::Matrix3d& r) {
  const Eigen::Vector3d antisym = vee_antisymmetric(r);  // 2 sin(t) axis
  // Rounding can push the trace slightly out of its range, so the cosine is clamped to [-1, 1];
  // atan2 of sine and cosine stays accurate at every angle.
  const double cos_angle = std::clamp(0.5 * (r.trace() - 1.0), -1.0, 1.0);
  const double angle = std::atan2(0.5 * antisym.norm(), cos_angle);
  // Small-angle series of angle / (2 sin angle), which tends to one half.
  if (angle < kSmallAngle) return (0.5 + angle * angle / 12.0) * antisym;
  if (M_PI - angle < kNearPi) return angle * axis_near_pi(r, cos_angle, antisym);
  return angle / (2.0 * std::sin(angle)) * antisym;
}

Eigen::Matrix3d jlog3(const Eigen::Matrix3d& rotation) {
  const Eigen::Vector3d w = log3(rotation);
  const double t = w.norm();
  double c;  // 1/t^2 - (1 + cos t) / (2 t sin t)
  if (t < kSmallAngle) {
    c = 1.0 / 12.0 + t * t / 720.0;
  } else {
    // Same value as the commented formula, since (1 + cos t) / sin t equals 1 / tan(t/2).
    c = 1.0 / (t * t) - 1.0 / (2.0 * t * std::tan(0.5 * t));
  }
  const Eigen::Matrix3d wx = skew(w);
  return Eigen::Matrix3d::Identity() + 0.5 * wx + c * wx * wx;
}

SE3 exp6(const Vector6d& twist) {
  const Eigen::Vector3d rho = twist.head<3>(), w = twist.tail<3>();
  const double t2 = w.squaredNorm();
  const double t = std::sqrt(t2);
  double b, c;  // (1 - cos t)/t^2, (t - sin t)/t^3
  if (t < kSmallAngle) {
    b = 0.5 - t2 / 24.0;
    c = 1.0 / 6.0 - t2 / 120.0;
  } else {
    b = (1.0 - std::cos(t)) / t2;
    c = (t - std::sin(t)) / (t2 * t);
  }
  const Eigen::Matrix3d wx = skew(w);
  const Eigen::Matrix3d v = Eigen::Matrix3d::Identity() + b * wx + c * wx * wx;
  return SE3(exp3(w), v * rho);
}

Vector6d log6(const SE3& transform) {
  const Eigen::Vector3d w = log3(transform.rotation());
  const double t = w.norm();
  double d;  // (1 - t sin t / (2 (1 - cos t))) / t^2
  if (t < kSmallAngle) {
    d = 1.0 / 12.0 + t * t / 720.0;
  } else {
    d = (1.0 - 0.5 * t / std::tan(0.5 * t)) / (t * t);
  }
  const Eigen::Matrix3d wx = skew(w);
  // Inverse of the V matrix that exp6 applies to the linear part, so log6 undoes exp6's
  // translation.
  const Eigen::Matrix3d v_inv = Eigen::Matrix3d::Identity() - 0.5 * wx + d * wx * wx;
  Vector6d out;
  out << v_inv * transform.translation(), w;
  return out;
}

Matrix6d jlog6(const SE3& transform) {
  const Vector6d xi = log6(transform);
  const Eigen::Matrix3d a = jlog3(transform.rotation());
  const Eigen::Matrix3d q = q_left(-xi.head<3>(), -xi.tail<3>());  // right Jacobian block
  Matrix6d j = Matrix6d::Zero();
  j.topLeftCorner<3, 3>() = a;
  j.bottomRightCorner<3, 3>() = a;
  // Inverting the block upper-triangular right Jacobian [Jr, Q; 0, Jr] gives a on both diagonal
  // blocks, a being the inverse of Jr, and -a Q a in the corner.
  j.topRightCorner<3, 3>() = -a * q * a;
  return j;
}

SE3 interpolate(const SE3& a, const SE3& b, double alpha) {
  // An alpha of 0.5 gives the transform halfway along the screw motion from a to b; an alpha
  // outside [0, 1] extrapolates.
  return a * exp6(alpha * log6(a.act_inv(b)));
}

}  // namespace plenix::platform::rigid
