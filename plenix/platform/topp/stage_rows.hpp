#pragma once

#include <vector>

#include <Eigen/Core>

#include "plenix/platform/topp/cubic_spline_path.hpp"
#include "plenix/platform/topp/lp2d.hpp"

namespace plenix::platform::topp {

/// Limit rows of one stage (grid interval) in the plane of the path acceleration u (constant on
/// the stage) and the squared path speed x_i at its start, x running linearly to
/// x_{i+1} = x_i + 2 delta u. The rows hold the joint velocity and acceleration limits on the
/// whole interval, not only at the grid points:
/// - velocity: the squared joint speed q'^2 x is a quintic on the interval; its first and last
///   Bernstein coefficients bound x at the grid points, the four between become rows;
/// - acceleration: q' u + q'' x is quadratic on the interval; the Bezier control points of
///   A = q' + 2 delta sigma q'' and B = q'' give rows |A u + B x_i| <= limit.
/// Rows that cannot bind for x up to the bounds at the grid points are left out (the caller
/// keeps x within those bounds).
class StageRows {
 public:
  /// Velocity and acceleration limits per joint (non-negative; infinity drops the limit).
  StageRows(const Eigen::VectorXd& velocity_limits, const Eigen::VectorXd& acceleration_limits);

  /// Appends the normalised rows of the stage of `path` on `segment` from local offset `t` over
  /// the path-parameter length `delta`, after lowering `x_start` and `x_end`, the bounds on x at
  /// the stage's grid points, to what the velocity limits allow there. Returns the distance of
  /// the nearest appended row's line from the origin, the size that the round-off of the
  /// stage's rows is relative to; without rows, that of the nearest line left out (infinity
  /// without one).
  double append(const CubicSplinePath& path, int segment, double t, double delta, double& x_start, double& x_end,
                std::vector<HalfPlane>& rows);

  /// True once a stage had a joint that moves with a zero limit: no amount of slack may let it
  /// creep along.
  bool blocked() const { return blocked_; }

 private:
  // One joint on the stage: q' = a0 + a1 sigma + a2 sigma^2 with Bernstein coefficients
  // (a0, c1, c2), top the largest of their squares; ca, cb the acceleration control points.
  struct Joint {
    double a0, a1, a2, c1, c2, top;
    double ca[3], cb[3];
    bool moves;
  };

  Eigen::VectorXd squared_velocity_;
  Eigen::VectorXd acceleration_;
  Eigen::VectorXd d1_, d2_;
  // A row a_u u + a_x x <= limit that may bind, before normalising; `copies` 2 adds its mirror image.
  struct Candidate {
    double a_u, a_x, limit;
    int copies;
  };
  std::vector<Joint> joints_;
  std::vector<Candidate> candidates_;
  std::vector<HalfPlane> scratch_;  // a stage's normalised rows
  bool blocked_ = false;
};

}  // namespace plenix::platform::topp
