#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/topp/const_accel_trajectory.hpp"
#include "plenix/platform/topp/cubic_spline_path.hpp"
#include "plenix/platform/topp/joint_constraints.hpp"
#include "plenix/platform/topp/lp2d.hpp"

namespace plenix::platform::topp {

struct ToppraOptions {
  /// Number of grid points; 0 picks them automatically (at least 100, more where the path bends).
  int grid_points = 0;
  /// Round-off allowed on every constraint row while the passes search, relative to the size of
  /// the states at each grid interval (a distance in the (sddot, sdot^2) plane over that size;
  /// the backward pass uses a thousandth of it). Values below 1e-10 count as 1e-10, so that the
  /// backward pass's share stays above round-off. The returned timing holds every limit to
  /// round-off whatever this value.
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
/// joint acceleration q'(s) u + q''(s) x(s) is a quadratic curve in (u, x_i) and the squared joint
/// speed q'(s)^2 x(s) a quintic. The constraints use the Bezier control points of those curves,
/// so the limits hold on the whole interval, not only at the grid points.
class Toppra {
 public:
  /// Throws std::invalid_argument when the constraints' sizes differ from the path's joints or
  /// the tolerance is negative or not finite.
  Toppra(CubicSplinePath path, JointVelocityConstraint velocity, JointAccelerationConstraint acceleration,
         ToppraOptions options = {});

  /// Fixed-duration variant: with a duration d above the time-optimal T*, time is stretched
  /// uniformly by d / T* and the trajectory lasts exactly d; otherwise the time-optimal profile
  /// is kept and a warning is logged. Throws std::invalid_argument for a duration that is not finite.
  void set_desired_duration(std::optional<double> duration);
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
  // Backward pass; with `rest_floor` > 0 a point whose successor can only be at rest keeps at
  // least that share of its largest squared speed.
  std::optional<ControllableSets> controllable_sets(double sd_end, double rest_floor) const;
  // Backward and forward pass; the squared speeds may still rest over an interval.
  std::optional<Eigen::VectorXd> parameterize(double sd_start, double sd_end, double rest_floor) const;
  // Duration of the constant-acceleration timing of squared speeds x.
  double traversal_time(const Eigen::VectorXd& x) const;
  void build_stages(const JointVelocityConstraint& velocity, const JointAccelerationConstraint& acceleration);
  // Squared speed at the next grid point reached from x with the largest admissible path
  // acceleration; none when no acceleration is admissible.
  struct ForwardStep {
    double x;
    bool exact;  // every row holds without slack
  };
  std::optional<ForwardStep> forward_step(int stage, double x, double lo_next, double hi_next) const;
  // Sizes that the tolerances of a stage are relative to, so that round-off is covered however
  // short or long the path and however fast it may run: `rows`, the distance of the stage's
  // nearest limit line from the origin of the (u, x) plane, for its limit rows; `landing`, the
  // larger of that and the next grid point's largest squared speed, for landing in the next
  // set. A stage without limit rows uses `landing` for both; 1 when both are 0.
  struct StageScales {
    double rows, landing;
  };
  StageScales stage_scales(Eigen::Index stage, double hi_next) const;
  // Scales the squared speeds down when round-off has left some row of the `inexact` stages,
  // or some bound at a grid point, above its limit.
  void hold_limits(Eigen::VectorXd& x, const std::vector<Eigen::Index>& inexact) const;

  CubicSplinePath path_;
  ToppraOptions options_;
  double tolerance_;  // options_.tolerance, at least the smallest one
  std::optional<double> desired_duration_;
  Eigen::VectorXd grid_;
  Eigen::VectorXd max_squared_speed_;  // velocity bound on x at each grid point
  std::vector<HalfPlane> rows_;        // velocity and acceleration rows of every stage, stage after stage
  bool blocked_ = false;               // a moving joint has a zero limit
  std::vector<size_t> row_offsets_;    // stage i owns rows_[row_offsets_[i], row_offsets_[i + 1])
  std::vector<double> nearest_limit_;  // nearest limit line of each stage (0 when it has none)
};

}  // namespace plenix::platform::topp
