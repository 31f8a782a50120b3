// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "reference/cubic_spline_path.hpp"

namespace plenix::bench::topp_reference {

/// Timed path with constant path acceleration between grid points: given the squared path
/// speeds x_i = sdot_i^2 at the grid points, each interval takes 2 ds / (sdot_i + sdot_{i+1})
/// seconds at the constant path acceleration (x_{i+1} - x_i) / (2 ds).
class ConstAccelTrajectory {
 public:
  /// `grid` increasing from 0 to 1, `squared_speeds` one non-negative entry per grid point;
  /// throws std::invalid_argument when an interval would take forever (both ends at rest).
  ConstAccelTrajectory(CubicSplinePath path, Eigen::VectorXd grid, const Eigen::VectorXd& squared_speeds);

  /// A path that does not move, held for `duration` seconds (0 allowed).
  static ConstAccelTrajectory stationary(CubicSplinePath path, double duration);

  double duration() const { return times_.back(); }
  int dof() const { return path_.dof(); }
  const Eigen::VectorXd& grid() const { return grid_; }
  /// Time at each grid point (0 first, the duration last).
  const std::vector<double>& grid_times() const { return times_; }
  const CubicSplinePath& path() const { return path_; }

  /// Joint positions (order 0), velocities (1) or accelerations (2) at the times `ts`
  /// (each clamped into [0, duration]); one row per time.
  Eigen::MatrixXd evaluate(const Eigen::VectorXd& ts, int order = 0) const;

  /// Path parameter, its rate and its acceleration at time t (clamped into [0, duration]).
  void path_state(double t, double& s, double& sd, double& sdd) const;

 private:
  ConstAccelTrajectory(CubicSplinePath path, Eigen::VectorXd grid);
  int interval_at(double t) const;

  CubicSplinePath path_;
  Eigen::VectorXd grid_;
  std::vector<double> speeds_;         // sdot at each grid point
  std::vector<double> accelerations_;  // sddot on each interval
  std::vector<double> times_;          // time at each grid point
  std::vector<int> segments_;            // spline segment of each interval
};

}  // namespace plenix::bench::topp_reference
