#include "plenix/global_ik/nlp_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace plenix::global_ik {

Eigen::Vector3d rotation_matrix_to_angle_axis(const Eigen::Matrix3d& R) {
  const double cos_angle = std::clamp((R.trace() - 1.0) / 2.0, -1.0, 1.0);
  const double angle = std::acos(cos_angle);
  const double axis_scale = 1.0 / (2.0 * (std::sin(angle) + 1e-6));
  const Eigen::Vector3d axis(R(2, 1) - R(1, 2), R(0, 2) - R(2, 0), R(1, 0) - R(0, 1));
  return axis * axis_scale * angle;
}

double rotation_trace(const Eigen::Matrix3d& target, const Eigen::Matrix3d& R) {
  return (target.array() * R.array()).sum();
}

Eigen::Vector3d rotation_trace_gradient(const Eigen::Matrix3d& target, const Eigen::Matrix3d& R) {
  // d tr(T^T [w]x R) = tr([w]x R T^T) = w . (M12 - M21, M20 - M02, M01 - M10) with M = R T^T.
  const Eigen::Matrix3d M = R * target.transpose();
  return Eigen::Vector3d(M(1, 2) - M(2, 1), M(2, 0) - M(0, 2), M(0, 1) - M(1, 0));
}

SegmentDistance segment_distance(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, const Eigen::Vector3d& q1,
                                 const Eigen::Vector3d& q2) {
  constexpr double kTiny = 1e-12;
  const Eigen::Vector3d u = p2 - p1, v = q2 - q1, r = p1 - q1;
  const double a = u.dot(u), e = v.dot(v), f = v.dot(r);
  double s = 0.0, t = 0.0;
  if (a <= kTiny && e <= kTiny) {
    s = t = 0.0;
  } else if (a <= kTiny) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = u.dot(r);
    if (e <= kTiny) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = u.dot(v);
      const double denom = a * e - b * b;
      // Parallel lines: any s is as good; start from p1 and let t decide.
      s = denom > kTiny * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  SegmentDistance out;
  out.s = s;
  out.t = t;
  const Eigen::Vector3d gap = (p1 + s * u) - (q1 + t * v);
  out.distance = gap.norm();
  if (out.distance > 0.0) out.direction = gap / out.distance;
  return out;
}

bool are_segments_adjacent(const std::string& j1_start, const std::string& j1_end, const std::string& j2_start,
                           const std::string& j2_end) {
  return j1_start == j2_start || j1_start == j2_end || j1_end == j2_start || j1_end == j2_end;
}

}  // namespace plenix::global_ik
