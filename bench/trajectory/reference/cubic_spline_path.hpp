// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <Eigen/Core>

namespace plenix::bench::topp_reference {

/// Joint-space path through waypoints placed at uniform path parameters on [0, 1]:
/// one cubic spline per joint with not-a-knot end conditions. Two waypoints give the
/// straight line, three the parabola through them.
class CubicSplinePath {
 public:
  /// `waypoints` holds one waypoint per row (at least two rows, at least one column).
  explicit CubicSplinePath(const Eigen::MatrixXd& waypoints);

  int dof() const { return static_cast<int>(a_.cols()); }
  int num_segments() const { return static_cast<int>(a_.rows()); }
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

  /// Polynomial coefficients of segment `segment`: q(t) = a + b t + c t^2 + d t^3, t = s - knot(segment).
  Eigen::VectorXd coeff_a(int segment) const { return a_.row(segment).transpose(); }
  Eigen::VectorXd coeff_b(int segment) const { return b_.row(segment).transpose(); }
  Eigen::VectorXd coeff_c(int segment) const { return c_.row(segment).transpose(); }
  Eigen::VectorXd coeff_d(int segment) const { return d_.row(segment).transpose(); }

  /// True when every waypoint equals the first one (the path does not move).
  bool is_stationary() const { return stationary_; }

 private:
  Eigen::MatrixXd waypoints_;
  double h_ = 1.0;
  Eigen::MatrixXd a_, b_, c_, d_;  // (N - 1) x dof each
  bool stationary_ = false;
};

}  // namespace plenix::bench::topp_reference
