// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "reference/const_accel_trajectory.hpp"
#include "reference/cubic_spline_path.hpp"
#include "reference/lp2d.hpp"
#include "plenix/platform/topp/joint_constraints.hpp"

namespace plenix::bench::topp_reference {

// Unchanged since then: shared with the engine.
using platform::topp::JointAccelerationConstraint;
using platform::topp::JointVelocityConstraint;

struct ToppraOptions {
  /// Number of grid points; 0 picks them automatically (at least 100, more where the path bends).
  int grid_points = 0;
  /// Slack allowed on every constraint row in the forward pass (distance in the (sddot, sdot^2)
  /// plane); the backward pass uses a thousandth of it.
  double tolerance = 1e-9;
};

/// Controllable sets [lo_i, hi_i] of the squared path speed at every grid point.
struct ControllableSets {
  Eigen::VectorXd lower;
  Eigen::VectorXd upper;
};

/// Time-optimal path parameterisation by reachability analysis: a backward pass builds the
/// controllable sets of the squared path speed x = sdot^2 at each grid point, then a greedy
/// forward pass picks the largest admissible path acceleration at each stage.
///
/// Each grid interval keeps its path acceleration u constant, so x grows linearly in s and the
/// joint acceleration q'(s) u + q''(s) x(s) is a quadratic curve in (u, x_i). The constraints use
/// the three Bezier control points of that curve, so the limits hold on the whole interval,
/// not only at the grid points; velocity limits use the largest |q'| on each interval.
class Toppra {
 public:
  /// Throws std::invalid_argument when the constraints' sizes differ from the path's joints.
  Toppra(CubicSplinePath path, JointVelocityConstraint velocity, JointAccelerationConstraint acceleration,
         ToppraOptions options = {});

  /// Fixed-duration variant: with a duration d above the time-optimal T*, time is stretched
  /// uniformly by d / T*; otherwise the time-optimal profile is kept and a warning is logged.
  void set_desired_duration(std::optional<double> duration) { desired_duration_ = duration; }
  std::optional<double> desired_duration() const { return desired_duration_; }

  const Eigen::VectorXd& grid() const { return grid_; }
  const CubicSplinePath& path() const { return path_; }

  /// Backward pass; none when some stage has no admissible state.
  std::optional<ControllableSets> compute_controllable_sets(double sd_end = 0.0) const;
  /// Both passes: squared path speeds at the grid points; none when no admissible timing exists.
  std::optional<Eigen::VectorXd> compute_parameterization(double sd_start = 0.0, double sd_end = 0.0) const;
  /// The timed trajectory (constant-acceleration parameteriser); none when parameterisation fails.
  std::optional<ConstAccelTrajectory> compute_trajectory(double sd_start = 0.0, double sd_end = 0.0) const;

 private:
  void build_stages(const JointVelocityConstraint& velocity, const JointAccelerationConstraint& acceleration);
  std::optional<double> forward_acceleration(int stage, double x, double lo_next, double hi_next) const;

  CubicSplinePath path_;
  ToppraOptions options_;
  std::optional<double> desired_duration_;
  Eigen::VectorXd grid_;
  Eigen::VectorXd max_squared_speed_;  // velocity bound on x at each grid point
  std::vector<HalfPlane> rows_;        // acceleration rows of every stage, stage after stage
  bool blocked_ = false;               // a moving joint has a zero limit
  std::vector<size_t> row_offsets_;    // stage i owns rows_[row_offsets_[i], row_offsets_[i + 1])
};

}  // namespace plenix::bench::topp_reference
