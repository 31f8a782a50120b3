#include "plenix/global_ik/nlp_geometry.hpp"

#include <Eigen/LU>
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
  bool s_interior = false;  // s minimises on its own, not fixed by a choice
  if (a <= kTiny && e <= kTiny) {
    s = t = 0.0;
  } else if (a <= kTiny) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = u.dot(r);
    if (e <= kTiny) {
      s = std::clamp(-c / a, 0.0, 1.0);
      s_interior = true;
    } else {
      const double b = u.dot(v);
      const double denom = a * e - b * b;
      // Parallel lines: any s is as good; start from p1 and let t decide.
      s_interior = denom > kTiny * a * e;
      s = s_interior ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
        s_interior = true;
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
        s_interior = true;
      }
    }
  }
  SegmentDistance out;
  out.s = s;
  out.t = t;
  out.s_free = s_interior && s > 0.0 && s < 1.0;
  out.t_free = e > kTiny && t > 0.0 && t < 1.0;
  const Eigen::Vector3d gap = (p1 + s * u) - (q1 + t * v);
  out.distance = gap.norm();
  if (out.distance > 0.0) out.direction = gap / out.distance;
  return out;
}

Eigen::Matrix<double, 12, 12> segment_distance_hessian(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                                       const Eigen::Vector3d& q1, const Eigen::Vector3d& q2,
                                                       const SegmentDistance& d) {
  // With the gap w = A x linear in the coordinates x for fixed (s, t), and the free
  // parameters z at their minimum, the distance |w| has the Hessian
  //   A^T P A / |w|  -  G^T Z^-1 G,   P = I - n n^T,
  // Z the second derivatives of |w| in z and G those in z and x (the parameters move with
  // the ends so as to stay at the minimum).
  using Matrix12 = Eigen::Matrix<double, 12, 12>;
  using Vector12 = Eigen::Matrix<double, 12, 1>;
  Matrix12 hessian = Matrix12::Zero();
  if (!(d.distance > 0.0)) return hessian;
  const Eigen::Vector3d& n = d.direction;
  const Eigen::Matrix3d P = (Eigen::Matrix3d::Identity() - n * n.transpose()) / d.distance;
  const double weight[4] = {1.0 - d.s, d.s, -(1.0 - d.t), -d.t};  // w = sum weight_k x_k
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) hessian.block<3, 3>(3 * i, 3 * j) = weight[i] * weight[j] * P;
  }
  auto A_transpose = [&](const Eigen::Vector3d& y) {
    Vector12 out;
    for (int i = 0; i < 4; ++i) out.segment<3>(3 * i) = weight[i] * y;
    return out;
  };
  // dw/ds = u, dw/dt = -v; each parameter's mixed derivative, and the ends it moves with.
  Vector12 G[2];
  Eigen::Vector3d dw[2];
  int count = 0;
  if (d.s_free) {
    dw[count] = p2 - p1;
    G[count] = A_transpose(P * dw[count]);
    G[count].segment<3>(0) -= n;
    G[count].segment<3>(3) += n;
    ++count;
  }
  if (d.t_free) {
    dw[count] = q1 - q2;
    G[count] = A_transpose(P * dw[count]);
    G[count].segment<3>(6) += n;
    G[count].segment<3>(9) -= n;
    ++count;
  }
  if (count == 1) {
    const double z = dw[0].dot(P * dw[0]);
    if (z > 0.0) hessian -= G[0] * G[0].transpose() / z;
  } else if (count == 2) {
    Eigen::Matrix2d Z;
    Z << dw[0].dot(P * dw[0]), dw[0].dot(P * dw[1]), dw[1].dot(P * dw[0]), dw[1].dot(P * dw[1]);
    const double det = Z.determinant();
    if (det > 0.0) {
      Eigen::Matrix<double, 2, 12> Gm;
      Gm.row(0) = G[0].transpose();
      Gm.row(1) = G[1].transpose();
      hessian -= Gm.transpose() * Z.inverse() * Gm;
    }
  }
  return hessian;
}

bool are_segments_adjacent(const std::string& j1_start, const std::string& j1_end, const std::string& j2_start,
                           const std::string& j2_end) {
  return j1_start == j2_start || j1_start == j2_end || j1_end == j2_start || j1_end == j2_end;
}

}  // namespace plenix::global_ik
