// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/lp2d.hpp"

#include <cmath>
#include <limits>

namespace plenix::bench::topp_reference {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kParallel = 1e-12;

// Picks the box side in one coordinate: by the objective, then by the tie-break, else the lower side.
double box_side(double objective, double tie_break, double lo, double hi) {
  if (objective > 0.0) return hi;
  if (objective < 0.0) return lo;
  return tie_break > 0.0 ? hi : lo;
}

// Narrows [t_lo, t_hi] by lo <= p + t d <= hi for one coordinate.
void clip_coordinate(double p, double d, double lo, double hi, double& t_lo, double& t_hi) {
  if (std::abs(d) < kParallel) return;
  double a = (lo - p) / d, b = (hi - p) / d;
  if (a > b) std::swap(a, b);
  t_lo = std::max(t_lo, a);
  t_hi = std::min(t_hi, b);
}

}  // namespace

std::optional<Eigen::Vector2d> solve_lp2d(std::span<const HalfPlane> rows, const Box2& box,
                                          const Eigen::Vector2d& objective, const Eigen::Vector2d& tie_break,
                                          double tolerance) {
  Box2 b = box;
  if (b.u_lo > b.u_hi + tolerance || b.x_lo > b.x_hi + tolerance) return std::nullopt;
  if (b.u_lo > b.u_hi) b.u_lo = b.u_hi = 0.5 * (b.u_lo + b.u_hi);
  if (b.x_lo > b.x_hi) b.x_lo = b.x_hi = 0.5 * (b.x_lo + b.x_hi);

  double u = box_side(objective.x(), tie_break.x(), b.u_lo, b.u_hi);
  double x = box_side(objective.y(), tie_break.y(), b.x_lo, b.x_hi);

  for (size_t k = 0; k < rows.size(); ++k) {
    const HalfPlane& row = rows[k];
    if (row.a_u * u + row.a_x * x <= row.b + tolerance) continue;
    // The optimum moves onto the boundary line of row k: p(t) = p0 + t d.
    const double p_u = row.a_u * row.b, p_x = row.a_x * row.b;
    const double d_u = -row.a_x, d_x = row.a_u;
    double t_lo = -kInf, t_hi = kInf;
    clip_coordinate(p_u, d_u, b.u_lo - tolerance, b.u_hi + tolerance, t_lo, t_hi);
    clip_coordinate(p_x, d_x, b.x_lo - tolerance, b.x_hi + tolerance, t_lo, t_hi);
    if (std::abs(d_u) < kParallel && (p_u < b.u_lo - tolerance || p_u > b.u_hi + tolerance)) return std::nullopt;
    if (std::abs(d_x) < kParallel && (p_x < b.x_lo - tolerance || p_x > b.x_hi + tolerance)) return std::nullopt;
    for (size_t r = 0; r < k; ++r) {
      const HalfPlane& other = rows[r];
      const double slope = other.a_u * d_u + other.a_x * d_x;
      const double slack = other.b + tolerance - (other.a_u * p_u + other.a_x * p_x);
      if (std::abs(slope) < kParallel) {
        if (slack < 0.0) return std::nullopt;
        continue;
      }
      if (slope > 0.0)
        t_hi = std::min(t_hi, slack / slope);
      else
        t_lo = std::max(t_lo, slack / slope);
    }
    if (t_lo > t_hi + tolerance) return std::nullopt;
    double t;
    if (t_lo > t_hi) {
      t = 0.5 * (t_lo + t_hi);
    } else {
      double gain = objective.x() * d_u + objective.y() * d_x;
      if (std::abs(gain) < kParallel) gain = tie_break.x() * d_u + tie_break.y() * d_x;
      t = gain > 0.0 ? t_hi : t_lo;
    }
    u = p_u + t * d_u;
    x = p_x + t * d_x;
  }
  return Eigen::Vector2d(u, x);
}

}  // namespace plenix::bench::topp_reference
