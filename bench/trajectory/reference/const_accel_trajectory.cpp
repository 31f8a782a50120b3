// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/const_accel_trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plenix::bench::topp_reference {

// Each grid interval is mapped to the spline segment holding its midpoint. evaluate then reads the
// cached segment instead of searching for it.
ConstAccelTrajectory::ConstAccelTrajectory(CubicSplinePath path, Eigen::VectorXd grid)
    : path_(std::move(path)), grid_(std::move(grid)) {
  const Eigen::Index intervals = grid_.size() - 1;
  segments_.resize(static_cast<size_t>(intervals));
  for (Eigen::Index i = 0; i < intervals; ++i)
    segments_[static_cast<size_t>(i)] = path_.segment_at(0.5 * (grid_[i] + grid_[i + 1]));
}

ConstAccelTrajectory::ConstAccelTrajectory(CubicSplinePath path, Eigen::VectorXd grid,
                                           const Eigen::VectorXd& squared_speeds)
    : ConstAccelTrajectory(std::move(path), std::move(grid)) {
  // Checked after the delegating constructor has already built segments_ from the grid.
  if (grid_.size() < 2 || squared_speeds.size() != grid_.size())
    throw std::invalid_argument("ConstAccelTrajectory needs one squared speed per grid point");
  const Eigen::Index n = grid_.size();
  speeds_.resize(static_cast<size_t>(n));
  // Negative squared speeds are floored at 0 before the square root.
  for (Eigen::Index i = 0; i < n; ++i) speeds_[static_cast<size_t>(i)] = std::sqrt(std::max(0.0, squared_speeds[i]));
  accelerations_.resize(static_cast<size_t>(n - 1));
  times_.assign(1, 0.0);
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    const double ds = grid_[i + 1] - grid_[i];
    const double sd0 = speeds_[static_cast<size_t>(i)], sd1 = speeds_[static_cast<size_t>(i + 1)];
    // Both speeds zero would make the interval's time 2·ds/0.
    if (sd0 + sd1 <= 0.0) throw std::invalid_argument("ConstAccelTrajectory: path at rest over an interval");
    // Constant acceleration from sd1² = sd0² + 2·a·ds, with the time from ds over the mean speed.
    // Example: ds 0.1 and speeds 0 to 0.2 give a = 0.2 and a time of 1.0.
    accelerations_[static_cast<size_t>(i)] = (sd1 * sd1 - sd0 * sd0) / (2.0 * ds);
    times_.push_back(times_.back() + 2.0 * ds / (sd0 + sd1));
  }
}

// A single interval [0, 1] crossed at speed 1/duration. A non-positive duration gives speed 0 and
// times {0, 0}.
ConstAccelTrajectory ConstAccelTrajectory::stationary(CubicSplinePath path, double duration) {
  ConstAccelTrajectory trajectory(std::move(path), Eigen::Vector2d(0.0, 1.0));
  const double speed = duration > 0.0 ? 1.0 / duration : 0.0;
  trajectory.speeds_ = {speed, speed};
  trajectory.accelerations_ = {0.0};
  trajectory.times_ = {0.0, std::max(0.0, duration)};
  return trajectory;
}

int ConstAccelTrajectory::interval_at(double t) const {
  // Searches only the interior times, so the result always lies in [0, intervals − 1]. Example:
  // for times {0, 1, 3}, t = 0.5 gives 0, while t = 2 and t = 3 both give 1.
  const auto it = std::upper_bound(times_.begin() + 1, times_.end() - 1, t);
  return static_cast<int>(it - times_.begin()) - 1;
}

void ConstAccelTrajectory::path_state(double t, double& s, double& sd, double& sdd) const {
  const double clamped = std::clamp(t, 0.0, duration());
  const int i = interval_at(clamped);
  const double tau = clamped - times_[static_cast<size_t>(i)];
  const double sd0 = speeds_[static_cast<size_t>(i)];
  sdd = accelerations_[static_cast<size_t>(i)];
  // Constant-acceleration kinematics inside the interval. s is clamped to the interval's ends and
  // sd is floored at 0, against rounding.
  s = std::clamp(grid_[i] + tau * (sd0 + 0.5 * sdd * tau), grid_[i], grid_[i + 1]);
  sd = std::max(0.0, sd0 + sdd * tau);
}

Eigen::MatrixXd ConstAccelTrajectory::evaluate(const Eigen::VectorXd& ts, int order) const {
  if (order < 0 || order > 2) throw std::invalid_argument("derivative order must be 0, 1 or 2");
  Eigen::MatrixXd out(ts.size(), dof());
  Eigen::VectorXd q(dof()), d1(dof()), d2(dof());
  for (Eigen::Index k = 0; k < ts.size(); ++k) {
    const double clamped = std::clamp(ts[k], 0.0, duration());
    double s, sd, sdd;
    path_state(clamped, s, sd, sdd);
    const int segment = segments_[static_cast<size_t>(interval_at(clamped))];
    // The spline is evaluated at s relative to its segment's knot.
    path_.eval_on_segment(segment, s - path_.knot(segment), q, d1, d2);
    if (order == 0)
      out.row(k) = q.transpose();
    else if (order == 1)
      out.row(k) = (d1 * sd).transpose();
    else
      out.row(k) = (d1 * sdd + d2 * (sd * sd)).transpose();
  }
  return out;
}

}  // namespace plenix::bench::topp_reference
