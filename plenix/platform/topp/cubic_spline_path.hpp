#pragma once

#include <Eigen/Core>

namespace plenix::platform::topp {

/// Joint-space path through waypoints placed at uniform path parameters on [0, 1], one
/// segmentwise cubic per joint that never leaves, on any segment, the range of its two waypoints.
/// It is the cubic spline with not-a-knot end conditions wherever that spline stays in range;
/// the segments where the spline overshoots a waypoint get monotone slopes instead (zero at a
/// waypoint where the joint turns back), so the path stays once differentiable but loses the
/// continuous second derivative at their knots. Two waypoints give the straight line.
class CubicSplinePath {
 public:
  /// `waypoints` holds one waypoint per row (at least two rows, at least one column).
  explicit CubicSplinePath(const Eigen::MatrixXd& waypoints);

  int dof() const { return static_cast<int>(a_.rows()); }
  int num_segments() const { return static_cast<int>(a_.cols()); }
  /// Path parameter of waypoint `k` (k / (N - 1)).
  double knot(int k) const;
  /// Spacing of the knots.
  double knot_spacing() const { return h_; }
  const Eigen::MatrixXd& waypoints() const { return waypoints_; }

  /// Index of the segment holding `s` (clamped into [0, 1]; a knot belongs to the segment it starts).
  int segment_at(double s) const;

  Eigen::VectorXd eval(double s) const;
  Eigen::VectorXd eval_d1(double s) const;
  Eigen::VectorXd eval_d2(double s) const;
  /// Derivatives on a given segment at local offset `t` from its start knot (no clamping).
  void eval_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> q, Eigen::Ref<Eigen::VectorXd> d1,
                     Eigen::Ref<Eigen::VectorXd> d2) const;
  /// First derivative alone, as eval_on_segment gives it.
  void eval_d1_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> d1) const;
  /// First and second derivatives alone, as eval_on_segment gives them.
  void eval_d1_d2_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> d1, Eigen::Ref<Eigen::VectorXd> d2) const;

  /// Polynomial coefficients of segment `segment`: q(t) = a + b t + c t^2 + d t^3, t = s - knot(segment).
  auto coeff_a(int segment) const { return a_.col(segment); }
  auto coeff_b(int segment) const { return b_.col(segment); }
  auto coeff_c(int segment) const { return c_.col(segment); }
  auto coeff_d(int segment) const { return d_.col(segment); }

  /// True when every waypoint equals the first one (the path does not move).
  bool is_stationary() const { return stationary_; }

 private:
  Eigen::MatrixXd waypoints_;
  double h_ = 1.0;
  Eigen::MatrixXd a_, b_, c_, d_;  // dof x (N - 1) each: one column per segment
  bool stationary_ = false;
};

}  // namespace plenix::platform::topp
