#pragma once

// Geometry of the nonlinear-programme IK solver: rotation vectors, rotation distance in
// trace form, and the distance between two straight link segments.

#include <Eigen/Core>
#include <string>

namespace plenix::global_ik {

/// Rotation vector of `R` as angle * axis * sin(angle) / (sin(angle) + 1e-6), the angle from
/// acos((trace - 1) / 2) with the argument clamped to [-1, 1] (no NaN from rounding).
/// Exactly zero for the identity; practically zero for a half turn.
Eigen::Vector3d rotation_matrix_to_angle_axis(const Eigen::Matrix3d& R);

/// trace(target^T R): 3 at equal rotations, 1 + 2 cos(angle) in general.
double rotation_trace(const Eigen::Matrix3d& target, const Eigen::Matrix3d& R);

/// Derivative of rotation_trace(target, R) when R turns by the world angular velocity w
/// (dR = [w]x R dt): the vector v with d trace = v . w.
Eigen::Vector3d rotation_trace_gradient(const Eigen::Matrix3d& target, const Eigen::Matrix3d& R);

/// Smallest distance between segment p1-p2 and segment q1-q2, with the parameters of the
/// closest points (cp = p1 + s (p2 - p1), cq = q1 + t (q2 - q1)). Zero-length and parallel
/// segments are handled.
struct SegmentDistance {
  double distance = 0.0;
  double s = 0.0;
  double t = 0.0;
  /// (cp - cq) / distance; zero when the segments touch.
  Eigen::Vector3d direction = Eigen::Vector3d::Zero();
  /// Whether s (t) moves with the end points: the closest point lies strictly inside its
  /// segment, not held at an end, by a zero length or by the choice made for parallel lines.
  bool s_free = false;
  bool t_free = false;
};
SegmentDistance segment_distance(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, const Eigen::Vector3d& q1,
                                 const Eigen::Vector3d& q2);

/// Second derivatives of segment_distance(p1, p2, q1, q2).distance with respect to the twelve
/// coordinates (p1, p2, q1, q2), for the closest points that `d` (its answer for the same
/// points) describes; zero where the segments touch (no second derivative there).
Eigen::Matrix<double, 12, 12> segment_distance_hessian(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                                       const Eigen::Vector3d& q1, const Eigen::Vector3d& q2,
                                                       const SegmentDistance& d);

/// True when the two segments, named by their end frames, share a frame name.
bool are_segments_adjacent(const std::string& j1_start, const std::string& j1_end, const std::string& j2_start,
                           const std::string& j2_end);

}  // namespace plenix::global_ik
