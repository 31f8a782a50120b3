#pragma once

#include <Eigen/Core>

namespace plenix::platform::topp {

/// Joint-space path through waypoints placed at uniform path parameters on [0, 1], one
/// piecewise cubic per joint that never leaves, on any piece, the range of its two waypoints.
/// It is the cubic spline with not-a-knot end conditions wherever that spline stays in range;
/// the pieces where the spline overshoots a waypoint get monotone slopes instead (zero at a
/// waypoint where the joint turns back), so the path stays once differentiable but loses the
/// continuous second derivative at their knots. Two waypoints give the straight line.
class CubicSplinePath {
 public:
  /// `waypoints` holds one waypoint per row (at least two rows, at least one column).
  explicit CubicSplinePath(const Eigen::MatrixXd& waypoints);

  int dof() const { return static_cast<int>(a_.rows()); }
  int num_pieces() const { return static_cast<int>(a_.cols()); }
  /// Path parameter of waypoint `k` (k / (N - 1)).
  double knot(int k) const;
  /// Spacing of the knots.
  double knot_spacing() const { return h_; }
  const Eigen::MatrixXd& waypoints() const { return waypoints_; }

  /// Index of the piece holding `s` (clamped into [0, 1]; a knot belongs to the piece it starts).
  int piece_at(double s) const;

  Eigen::VectorXd eval(double s) const;
  Eigen::VectorXd eval_d1(double s) const;
  Eigen::VectorXd eval_d2(double s) const;
  /// Derivatives on a given piece at local offset `t` from its start knot (no clamping).
  void eval_on_piece(int piece, double t, Eigen::Ref<Eigen::VectorXd> q, Eigen::Ref<Eigen::VectorXd> d1,
                     Eigen::Ref<Eigen::VectorXd> d2) const;
  /// First derivative alone, as eval_on_piece gives it.
  void eval_d1_on_piece(int piece, double t, Eigen::Ref<Eigen::VectorXd> d1) const;
  /// First and second derivatives alone, as eval_on_piece gives them.
  void eval_d1_d2_on_piece(int piece, double t, Eigen::Ref<Eigen::VectorXd> d1, Eigen::Ref<Eigen::VectorXd> d2) const;

  /// Polynomial coefficients of piece `piece`: q(t) = a + b t + c t^2 + d t^3, t = s - knot(piece).
  auto coeff_a(int piece) const { return a_.col(piece); }
  auto coeff_b(int piece) const { return b_.col(piece); }
  auto coeff_c(int piece) const { return c_.col(piece); }
  auto coeff_d(int piece) const { return d_.col(piece); }

  /// True when every waypoint equals the first one (the path does not move).
  bool is_stationary() const { return stationary_; }

 private:
  Eigen::MatrixXd waypoints_;
  double h_ = 1.0;
  Eigen::MatrixXd a_, b_, c_, d_;  // dof x (N - 1) each: one column per piece
  bool stationary_ = false;
};

}  // namespace plenix::platform::topp
