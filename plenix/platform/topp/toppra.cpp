#include "plenix/platform/topp/toppra.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <charconv>
#include <stdexcept>
#include <string>

#include "plenix/platform/topp/path_grid.hpp"
#include "plenix/platform/topp/stage_rows.hpp"
#include "plenix/platform/topp/topp_log.hpp"

namespace plenix::platform::topp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Ceiling on sdot^2 where no constraint bounds it (a path that is locally at rest).
constexpr double kMaxSquaredSpeed = 1e12;
constexpr double kBackwardTolerance = 1e-3;
// Smallest tolerance: the backward pass's share of it stays a few hundred ulps of the stage's
// values (its LPs miss by up to a few ulps of them).
constexpr double kMinTolerance = 1e-10;
// A row whose u coefficient is smaller than this in size bounds x alone.
constexpr double kFlatRow = 1e-12;
// Smallest share of its largest speed that a point before a resting point is held to.
constexpr double kSmallestRestShare = 1e-6;

// True when both ends of some interval are at rest: that interval would take forever.
bool rests_over_an_interval(const Eigen::VectorXd& x) {
  for (Eigen::Index i = 0; i + 1 < x.size(); ++i)
    if (!(x[i] + x[i + 1] > 0.0)) return true;
  return false;
}

// Shortest text that reads back to the same value.
std::string describe(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
  return std::string(buffer, end);
}

}  // namespace

Toppra::Toppra(CubicSplinePath path, JointVelocityConstraint velocity, JointAccelerationConstraint acceleration,
               ToppraOptions options)
    : path_(std::move(path)), options_(options) {
  if (velocity.dof() != path_.dof() || acceleration.dof() != path_.dof())
    throw std::invalid_argument("Toppra: constraint sizes must equal the path's joint count");
  if (!(options_.tolerance >= 0.0) || !std::isfinite(options_.tolerance))
    throw std::invalid_argument("Toppra: tolerance must be finite and non-negative, got " + describe(options_.tolerance));
  tolerance_ = std::max(options_.tolerance, kMinTolerance);
  grid_ = make_path_grid(path_, options_.grid_points);
  build_stages(velocity, acceleration);
}

void Toppra::build_stages(const JointVelocityConstraint& velocity, const JointAccelerationConstraint& acceleration) {
  const Eigen::Index points = grid_.size();
  max_squared_speed_ = Eigen::VectorXd::Constant(points, kMaxSquaredSpeed);
  rows_.clear();
  rows_.reserve(static_cast<size_t>((points - 1) * path_.dof() * 10));
  row_offsets_.assign(1, 0);
  nearest_limit_.assign(static_cast<size_t>(points - 1), 0.0);
  StageRows stage_rows(velocity.limits(), acceleration.limits());
  for (Eigen::Index i = 0; i + 1 < points; ++i) {
    const int segment = path_.segment_at(0.5 * (grid_[i] + grid_[i + 1]));
    const double nearest = stage_rows.append(path_, segment, grid_[i] - path_.knot(segment), grid_[i + 1] - grid_[i],
                                             max_squared_speed_[i], max_squared_speed_[i + 1], rows_);
    row_offsets_.push_back(rows_.size());
    if (std::isfinite(nearest)) nearest_limit_[static_cast<size_t>(i)] = nearest;
  }
  blocked_ = stage_rows.blocked();
}

Toppra::StageScales Toppra::stage_scales(Eigen::Index stage, double hi_next) const {
  const double nearest = nearest_limit_[static_cast<size_t>(stage)];
  const double landing = std::max(nearest, hi_next);
  if (!(landing > 0.0)) return {1.0, 1.0};
  return {nearest > 0.0 ? nearest : landing, landing};
}

void Toppra::set_desired_duration(std::optional<double> duration) {
  if (duration && !std::isfinite(*duration))
    throw std::invalid_argument("Toppra: desired duration must be finite, got " + describe(*duration));
  desired_duration_ = duration;
}

std::optional<ControllableSets> Toppra::compute_controllable_sets(double sd_end) const {
  return controllable_sets(sd_end, 0.0);
}

std::optional<ControllableSets> Toppra::controllable_sets(double sd_end, double rest_floor) const {
  const Eigen::Index points = grid_.size();
  ControllableSets sets{Eigen::VectorXd(points), Eigen::VectorXd(points)};
  const double x_end = sd_end * sd_end;
  if (x_end > max_squared_speed_[points - 1] * (1.0 + tolerance_)) return std::nullopt;
  sets.lower[points - 1] = sets.upper[points - 1] = x_end;
  for (Eigen::Index i = points - 2; i >= 0; --i) {
    const double two_delta = 2.0 * (grid_[i + 1] - grid_[i]);
    const double lo = sets.lower[i + 1], hi = sets.upper[i + 1];
    const double x_max = max_squared_speed_[i];
    // Much tighter than the forward pass, whose slack must cover this one's. The stage's rows
    // get it in their own size, the landing rows in the next set's: next to a point where the
    // path rests that set reaches the ceiling while the rows still bound x tightly.
    const StageScales scales = stage_scales(i, hi);
    const double tol = kBackwardTolerance * tolerance_ * scales.rows;
    const double landing_tol = kBackwardTolerance * tolerance_ * scales.landing;
    // x_{i+1} = x + 2 delta u must land in [lo, hi].
    const double norm = std::sqrt(two_delta * two_delta + 1.0);
    const HalfPlane landing[2] = {{two_delta / norm, 1.0 / norm, hi / norm + landing_tol},
                                  {-two_delta / norm, -1.0 / norm, -lo / norm + landing_tol}};
    const std::span<const HalfPlane> limits(rows_.data() + row_offsets_[static_cast<size_t>(i)],
                                            rows_.data() + row_offsets_[static_cast<size_t>(i + 1)]);
    const Box2 box{(lo - x_max) / two_delta, hi / two_delta, 0.0, x_max};
    const auto top = solve_lp2d(landing, limits, box, {0.0, 1.0}, {1.0, 0.0}, tol);
    // Every limit row holds at rest (u = x = 0), so when the next set reaches down to rest that
    // is the lowest state.
    const auto bottom = lo <= 0.0 ? std::optional<Eigen::Vector2d>(Eigen::Vector2d::Zero())
                                  : solve_lp2d(landing, limits, box, {0.0, -1.0}, {1.0, 0.0}, tol);
    if (!top || !bottom) {
      log_message(LogLevel::Debug, "Backward pass: no controllable state at grid point " + std::to_string(i));
      return std::nullopt;
    }
    sets.upper[i] = std::clamp((*top).y(), 0.0, x_max);
    sets.lower[i] = std::clamp((*bottom).y(), 0.0, sets.upper[i]);
    // From rest the next point could only be reached at rest too: an interval that takes forever.
    if (i > 0 && hi <= 0.0) sets.lower[i] = std::max(sets.lower[i], rest_floor * sets.upper[i]);
  }
  return sets;
}

std::optional<Toppra::ForwardStep> Toppra::forward_step(int stage, double x, double lo_next, double hi_next) const {
  const double two_delta = 2.0 * (grid_[stage + 1] - grid_[stage]);
  const StageScales scales = stage_scales(stage, hi_next);
  const double slack = tolerance_ * scales.rows;
  const size_t first = row_offsets_[static_cast<size_t>(stage)], end = row_offsets_[static_cast<size_t>(stage + 1)];
  // [lo, hi]: path accelerations u that hold every row exactly and land x_{i+1} = x + 2 delta u
  // inside the next controllable set.
  double lo = (lo_next - x) / two_delta, hi = (hi_next - x) / two_delta;
  double flat_room = kInf;  // rows that bound x alone
  // Selects in place of branches: the rows' signs follow no pattern.
  for (size_t r = first; r < end; ++r) {
    const HalfPlane& row = rows_[r];
    const double room = row.b - row.a_x * x;
    const double bound = room / row.a_u;
    hi = std::min(hi, row.a_u > kFlatRow ? bound : kInf);
    lo = std::max(lo, row.a_u < -kFlatRow ? bound : -kInf);
    flat_room = std::min(flat_room, std::abs(row.a_u) <= kFlatRow ? room : kInf);
  }
  if (flat_room + slack < 0.0) return std::nullopt;
  // Greedy: the fastest exact choice.
  if (lo <= hi) return ForwardStep{std::clamp(x + two_delta * hi, lo_next, hi_next), true};
  // Round-off left no exact choice. [lo_slack, hi_slack]: the same with every row allowed `slack`
  // past its boundary and the landing rows `landing_slack`, as distances in the (u, x) plane:
  // the units of the backward pass, whose slacks are a thousandth of these. Where that admits a
  // choice, land on the edge of the next set: the rows' excess is then of the order of the
  // backward pass's slack, and the final scaling takes it back.
  const double landing_slack = tolerance_ * scales.landing;
  const double reach_slack = landing_slack * std::sqrt(two_delta * two_delta + 1.0) / two_delta;
  double lo_slack = (lo_next - x) / two_delta - reach_slack, hi_slack = (hi_next - x) / two_delta + reach_slack;
  for (size_t r = first; r < end; ++r) {
    const HalfPlane& row = rows_[r];
    const double room = row.b - row.a_x * x;
    if (row.a_u > kFlatRow)
      hi_slack = std::min(hi_slack, (room + slack) / row.a_u);
    else if (row.a_u < -kFlatRow)
      lo_slack = std::max(lo_slack, (room + slack) / row.a_u);
  }
  if (lo_slack > hi_slack) return std::nullopt;
  return ForwardStep{std::clamp(x + two_delta * (0.5 * (lo + hi)), lo_next, hi_next), false};
}

void Toppra::hold_limits(Eigen::VectorXd& x, const std::vector<Eigen::Index>& inexact) const {
  // Every row is homogeneous in (u, x), so scaling all x by 1 / worst brings the worst row back
  // onto its limit and keeps every other row inside. Stages whose step held every row exactly
  // are inside to round-off already.
  double worst = 0.0;
  for (Eigen::Index i = 0; i < grid_.size(); ++i) worst = std::max(worst, x[i] / max_squared_speed_[i]);
  for (const Eigen::Index i : inexact) {
    const double u = (x[i + 1] - x[i]) / (2.0 * (grid_[i + 1] - grid_[i]));
    for (size_t r = row_offsets_[static_cast<size_t>(i)]; r < row_offsets_[static_cast<size_t>(i + 1)]; ++r) {
      const HalfPlane& row = rows_[r];
      if (row.b > 0.0) worst = std::max(worst, (row.a_u * u + row.a_x * x[i]) / row.b);
    }
  }
  if (worst > 1.0) x /= worst;
}

std::optional<Eigen::VectorXd> Toppra::compute_parameterization(double sd_start, double sd_end) const {
  if (!path_.waypoints().allFinite() || blocked_) return std::nullopt;
  auto x = parameterize(sd_start, sd_end, 0.0);
  if (!x || !rests_over_an_interval(*x)) return x;
  // The greedy pass took the largest speed at a point from which the only way on leads to a
  // point at rest whose next point must be at rest too: the velocity rows of a stage trade its
  // start speed against its end speed, and ending at rest allows the largest start. Hold the
  // point before such a resting point to a share of its largest squared speed: all of it first
  // (fastest where reachable), then halves while that keeps saving time.
  std::optional<Eigen::VectorXd> best;
  double best_time = kInf;
  for (double share = 1.0; share >= kSmallestRestShare; share *= 0.5) {
    auto candidate = parameterize(sd_start, sd_end, share);
    if (!candidate || rests_over_an_interval(*candidate)) continue;
    const double time = traversal_time(*candidate);
    if (!(time < best_time)) break;
    best_time = time;
    best = std::move(candidate);
  }
  if (!best) log_message(LogLevel::Debug, "Forward pass: the path comes to rest over an interval");
  return best;
}

std::optional<Eigen::VectorXd> Toppra::parameterize(double sd_start, double sd_end, double rest_floor) const {
  const auto sets = controllable_sets(sd_end, rest_floor);
  if (!sets) return std::nullopt;
  const Eigen::Index points = grid_.size();
  const double x_start = sd_start * sd_start;
  const double start_slack = tolerance_ * stage_scales(0, sets->upper[0]).landing;
  if (x_start > sets->upper[0] + start_slack || x_start < sets->lower[0] - start_slack) {
    log_message(LogLevel::Debug, "Start speed outside the controllable set");
    return std::nullopt;
  }
  Eigen::VectorXd x(points);
  x[0] = std::clamp(x_start, sets->lower[0], sets->upper[0]);
  std::vector<Eigen::Index> inexact;
  for (Eigen::Index i = 0; i + 1 < points; ++i) {
    const auto next = forward_step(static_cast<int>(i), x[i], sets->lower[i + 1], sets->upper[i + 1]);
    if (!next) {
      log_message(LogLevel::Debug, "Forward pass: no admissible acceleration at grid point " + std::to_string(i));
      return std::nullopt;
    }
    x[i + 1] = next->x;
    if (!next->exact) inexact.push_back(i);
  }
  x[points - 1] = sd_end * sd_end;
  hold_limits(x, inexact);
  return x;
}

double Toppra::traversal_time(const Eigen::VectorXd& x) const {
  double time = 0.0;
  for (Eigen::Index i = 0; i + 1 < x.size(); ++i)
    time += 2.0 * (grid_[i + 1] - grid_[i]) / (std::sqrt(std::max(0.0, x[i])) + std::sqrt(std::max(0.0, x[i + 1])));
  return time;
}

std::optional<ConstAccelTrajectory> Toppra::compute_trajectory(double sd_start, double sd_end) const {
  if (path_.is_stationary()) {
    return ConstAccelTrajectory::stationary(path_, desired_duration_ ? std::max(0.0, *desired_duration_) : 0.0);
  }
  auto x = compute_parameterization(sd_start, sd_end);
  if (!x) return std::nullopt;
  std::optional<ConstAccelTrajectory> trajectory;
  try {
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
  if (!(wanted > optimal)) {
    log_message(LogLevel::Warning, "Desired duration " + describe(wanted) +
                                       " s is not above the time-optimal duration " + describe(optimal) +
                                       " s; keeping the time-optimal trajectory");
    return trajectory;
  }
  return trajectory->stretched(wanted);
}

}  // namespace plenix::platform::topp
