// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/toppra.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <charconv>
#include <string>
#include <stdexcept>

#include "reference/path_grid.hpp"
#include "plenix/platform/topp/topp_log.hpp"

namespace plenix::bench::topp_reference {

using platform::topp::log_message;
using platform::topp::LogLevel;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Ceiling on sdot^2 where no constraint bounds it (a path that is locally at rest).
constexpr double kMaxSquaredSpeed = 1e12;
// The backward pass runs with this fraction of options_.tolerance.
constexpr double kBackwardTolerance = 1e-3;

// Largest |a0 + a1 s + a2 s^2| over s in [0, 1].
double max_abs_quadratic(double a0, double a1, double a2) {
  // The extremes lie at the ends or at the vertex when it falls inside (0, 1), e.g. a0 = 0, a1 =
  // 1, a2 = -1 gives 0 at both ends and 0.25 at 0.5.
  double best = std::max(std::abs(a0), std::abs(a0 + a1 + a2));
  if (a2 != 0.0) {
    const double vertex = -a1 / (2.0 * a2);
    if (vertex > 0.0 && vertex < 1.0) best = std::max(best, std::abs(a0 + vertex * (a1 + a2 * vertex)));
  }
  return best;
}

// Shortest text that reads back to the same value.
std::string describe(double value) {
  // 32 characters hold any double in std::to_chars' shortest round-trip form.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
  return std::string(buffer, end);
}

}  // namespace

// The grid must exist before build_stages, which reads grid_ and path_.
Toppra::Toppra(CubicSplinePath path, JointVelocityConstraint velocity, JointAccelerationConstraint acceleration,
               ToppraOptions options)
    : path_(std::move(path)), options_(options) {
  if (velocity.dof() != path_.dof() || acceleration.dof() != path_.dof())
    throw std::invalid_argument("Toppra: constraint sizes must equal the path's joint count");
  grid_ = make_path_grid(path_, options_.grid_points);
  build_stages(velocity, acceleration);
}

void Toppra::build_stages(const JointVelocityConstraint& velocity, const JointAccelerationConstraint& acceleration) {
  const int dof = path_.dof();
  const Eigen::Index points = grid_.size();
  // Every grid point starts at the ceiling and is lowered by the intervals on both sides of it.
  max_squared_speed_ = Eigen::VectorXd::Constant(points, kMaxSquaredSpeed);
  rows_.clear();
  // At most two rows per acceleration control point: 3 points times 2 signs per joint per
  // interval.
  rows_.reserve(static_cast<size_t>((points - 1) * dof * 6));
  // The rows of interval i are rows_[row_offsets_[i], row_offsets_[i + 1]).
  row_offsets_.assign(1, 0);
  Eigen::VectorXd q(dof), d1(dof), d2(dof);
  for (Eigen::Index i = 0; i + 1 < points; ++i) {
    const double delta = grid_[i + 1] - grid_[i];
    // The midpoint picks the segment, so an interval ending on a knot uses the segment it lies in;
    // the derivatives are taken at the interval's start.
    const int segment = path_.segment_at(0.5 * (grid_[i] + grid_[i + 1]));
    path_.eval_on_segment(segment, grid_[i] - path_.knot(segment), q, d1, d2);
    const Eigen::VectorXd d = path_.coeff_d(segment);
    // |q'| sdot <= v gives x <= (v / |q'|)^2; using the largest |q'| on the interval makes the cap
    // hold across the whole interval.
    double x_bound = kMaxSquaredSpeed;
    for (int j = 0; j < dof; ++j) {
      // On the interval, sigma in [0, 1]: q'(sigma) = a0 + a1 sigma + a2 sigma^2, q'' = b0 + b1 sigma.
      const double a0 = d1[j], a1 = d2[j] * delta, a2 = 3.0 * d[j] * delta * delta;
      const double b0 = d2[j], b1 = 6.0 * d[j] * delta;
      const double slope = max_abs_quadratic(a0, a1, a2);
      // A joint that has to move but may not: no amount of slack may let it creep along.
      if (slope > 0.0 && (velocity.limits()[j] == 0.0 || acceleration.limits()[j] == 0.0)) blocked_ = true;
      if (slope > 0.0) {
        // For example v = 2 and max |q'| = 4 give ratio 0.5 and a cap of 0.25.
        const double ratio = velocity.limits()[j] / slope;
        x_bound = std::min(x_bound, ratio * ratio);
      }
      // Joint acceleration along the interval: A(sigma) u + B(sigma) x_i, with
      // A = q' + 2 delta sigma q'' (quadratic) and B = q'' (linear); Bezier control points.
      const double p1 = a1 + 2.0 * delta * b0, p2 = a2 + 2.0 * delta * b1;
      // Bezier control points of the quadratic A; bounding every control point bounds the whole
      // curve through the convex hull property.
      const double control_a[3] = {a0, a0 + 0.5 * p1, a0 + p1 + p2};
      const double control_b[3] = {b0, b0 + 0.5 * b1, b0 + b1};
      const double limit = acceleration.limits()[j];
      // An infinite limit adds no rows for this joint.
      if (!std::isfinite(limit)) continue;
      for (int k = 0; k < 3; ++k) {
        // Each control point gives A u + B x <= limit and its negation, i.e. |A u + B x| <= limit;
        // a zero coefficient pair adds neither.
        if (auto row = normalized_half_plane(control_a[k], control_b[k], limit)) {
          rows_.push_back(*row);
          rows_.push_back({-row->a_u, -row->a_x, row->b});
        }
      }
    }
    // A grid point shared by two intervals keeps the smaller of their caps.
    max_squared_speed_[i] = std::min(max_squared_speed_[i], x_bound);
    max_squared_speed_[i + 1] = std::min(max_squared_speed_[i + 1], x_bound);
    row_offsets_.push_back(rows_.size());
  }
}

std::optional<ControllableSets> Toppra::compute_controllable_sets(double sd_end) const {
  const Eigen::Index points = grid_.size();
  // Much tighter than the forward pass: the slack of one stage feeds the next, and the forward
  // pass must absorb what accumulates over all stages.
  const double tol = kBackwardTolerance * options_.tolerance;
  ControllableSets sets{Eigen::VectorXd(points), Eigen::VectorXd(points)};
  const double x_end = sd_end * sd_end;
  // An end speed above the last point's cap cannot be reached at all.
  if (x_end > max_squared_speed_[points - 1] + tol) return std::nullopt;
  sets.lower[points - 1] = sets.upper[points - 1] = x_end;
  std::vector<HalfPlane> rows;
  // Walking back, each point gets the range of x from which some admissible u lands in the next
  // point's set.
  for (Eigen::Index i = points - 2; i >= 0; --i) {
    const double two_delta = 2.0 * (grid_[i + 1] - grid_[i]);
    const double lo = sets.lower[i + 1], hi = sets.upper[i + 1];
    const double x_max = max_squared_speed_[i];
    // x_{i+1} = x + 2 delta u must land in [lo, hi].
    rows.clear();
    // The x coefficient 1 keeps the norm at least 1, so normalization always has a value.
    const auto reach = *normalized_half_plane(two_delta, 1.0, hi);
    rows.push_back(reach);
    // The lower reach row x + 2 delta u >= lo, negated and scaled by the same norm as the row
    // above.
    rows.push_back({-reach.a_u, -reach.a_x, -lo / std::sqrt(two_delta * two_delta + 1.0)});
    rows.insert(rows.end(), rows_.begin() + static_cast<std::ptrdiff_t>(row_offsets_[static_cast<size_t>(i)]),
                rows_.begin() + static_cast<std::ptrdiff_t>(row_offsets_[static_cast<size_t>(i + 1)]));
    // With x in [0, x_max], only u in [(lo - x_max) / 2delta, hi / 2delta] can reach [lo, hi].
    const Box2 box{(lo - x_max) / two_delta, hi / two_delta, 0.0, x_max};
    const auto top = solve_lp2d(rows, box, {0.0, 1.0}, {1.0, 0.0}, tol);
    // Maximizing and minimizing x give the set's ends; ties favour the larger u.
    const auto bottom = solve_lp2d(rows, box, {0.0, -1.0}, {1.0, 0.0}, tol);
    if (!top || !bottom) {
      log_message(LogLevel::Debug, "Backward pass: no controllable state at grid point " + std::to_string(i));
      return std::nullopt;
    }
    sets.upper[i] = std::clamp((*top).y(), 0.0, x_max);
    // Both ends are clamped into [0, x_max] with lower no greater than upper.
    sets.lower[i] = std::clamp((*bottom).y(), 0.0, sets.upper[i]);
  }
  return sets;
}

// Greedy step: the largest u allowed at this x by the stage's rows and by landing in [lo_next,
// hi_next], each loosened by the tolerance.
std::optional<double> Toppra::forward_acceleration(int stage, double x, double lo_next, double hi_next) const {
  const double two_delta = 2.0 * (grid_[stage + 1] - grid_[stage]);
  const double tol = options_.tolerance;
  double u_lo = (lo_next - x) / two_delta - tol, u_hi = (hi_next - x) / two_delta + tol;
  for (size_t r = row_offsets_[static_cast<size_t>(stage)]; r < row_offsets_[static_cast<size_t>(stage + 1)]; ++r) {
    const HalfPlane& row = rows_[r];
    const double room = row.b + tol - row.a_x * x;
    // Rows with a_u near zero bound only x, so they either pass or fail the whole stage.
    if (row.a_u > 1e-12)
      u_hi = std::min(u_hi, room / row.a_u);
    else if (row.a_u < -1e-12)
      u_lo = std::max(u_lo, room / row.a_u);
    else if (room < 0.0)
      return std::nullopt;
  }
  if (u_lo > u_hi + tol) return std::nullopt;
  // Feasible ranges return u_hi; ranges crossed by less than the tolerance return u_lo, e.g. u_lo
  // = 1.0 and u_hi = 0.9995 return 1.0.
  return std::max(u_lo, u_hi);
}

std::optional<Eigen::VectorXd> Toppra::compute_parameterization(double sd_start, double sd_end) const {
  // Non-finite waypoints and a blocked joint both fail before any pass runs.
  if (!path_.waypoints().allFinite() || blocked_) return std::nullopt;
  const auto sets = compute_controllable_sets(sd_end);
  if (!sets) return std::nullopt;
  const Eigen::Index points = grid_.size();
  const double x_start = sd_start * sd_start;
  if (x_start > sets->upper[0] + options_.tolerance || x_start < sets->lower[0] - options_.tolerance) {
    log_message(LogLevel::Debug, "Start speed outside the controllable set");
    return std::nullopt;
  }
  Eigen::VectorXd x(points);
  // A start speed within tolerance outside the set is pulled onto its nearer end.
  x[0] = std::clamp(x_start, sets->lower[0], sets->upper[0]);
  for (Eigen::Index i = 0; i + 1 < points; ++i) {
    const auto u = forward_acceleration(static_cast<int>(i), x[i], sets->lower[i + 1], sets->upper[i + 1]);
    if (!u) {
      log_message(LogLevel::Debug, "Forward pass: no admissible acceleration at grid point " + std::to_string(i));
      return std::nullopt;
    }
    const double next = x[i] + 2.0 * (grid_[i + 1] - grid_[i]) * *u;
    // Clamping keeps each state inside its controllable set, so the next stage still has an
    // admissible u.
    x[i + 1] = std::clamp(next, sets->lower[i + 1], sets->upper[i + 1]);
  }
  // The last entry is set to the requested end speed exactly.
  x[points - 1] = sd_end * sd_end;
  return x;
}

std::optional<ConstAccelTrajectory> Toppra::compute_trajectory(double sd_start, double sd_end) const {
  if (path_.is_stationary()) {
    // A stationary path skips the passes; its duration is the desired one clamped at zero, or
    // zero.
    return ConstAccelTrajectory::stationary(path_, desired_duration_ ? std::max(0.0, *desired_duration_) : 0.0);
  }
  auto x = compute_parameterization(sd_start, sd_end);
  if (!x) return std::nullopt;
  std::optional<ConstAccelTrajectory> trajectory;
  try {
    // The constructor throws when both ends of an interval are at rest.
    trajectory.emplace(path_, grid_, *x);
  } catch (const std::invalid_argument&) {
    log_message(LogLevel::Debug, "The parameterisation stops on the path");
    return std::nullopt;
  }
  log_message(LogLevel::Debug, "Time-optimal duration " + describe(trajectory->duration()) + " s over " +
                                   std::to_string(grid_.size()) + " grid points");
  if (!desired_duration_) return trajectory;
  const double optimal = trajectory->duration();
  const double wanted = *desired_duration_;
  // The negated test also keeps the optimal trajectory when the wanted duration is NaN.
  if (!(wanted > optimal)) {
    log_message(LogLevel::Warning, "Desired duration " + describe(wanted) +
                                       " s is not above the time-optimal duration " + describe(optimal) +
                                       " s; keeping the time-optimal trajectory");
    return trajectory;
  }
  // Scaling every sdot by k = optimal / wanted stretches each interval's time 2 ds / (sdot_i +
  // sdot_{i+1}) by 1 / k, so squared speeds scale by k^2, e.g. 2 s wanted as 4 s gives x times
  // 0.25.
  const double slow_down = optimal / wanted;
  *x *= slow_down * slow_down;
  return ConstAccelTrajectory(path_, grid_, *x);
}

}  // namespace plenix::bench::topp_reference
