// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <cmath>
#include <optional>
#include <span>

#include <Eigen/Core>

namespace plenix::bench::topp_reference {

/// Half-plane a_u * u + a_x * x <= b. Rows passed to the solver have unit normals.
struct HalfPlane {
  double a_u = 0.0;
  double a_x = 0.0;
  double b = 0.0;
};

/// Bounded box of the two variables.
struct Box2 {
  double u_lo, u_hi, x_lo, x_hi;
};

/// Unit-normal form of a_u * u + a_x * x <= b; none when (a_u, a_x) is zero or not finite.
inline std::optional<HalfPlane> normalized_half_plane(double a_u, double a_x, double b) {
  const double norm = std::sqrt(a_u * a_u + a_x * a_x);  // coefficients are path derivatives: no overflow
  if (norm == 0.0 || !std::isfinite(norm)) return std::nullopt;
  const double inverse = 1.0 / norm;
  return HalfPlane{a_u * inverse, a_x * inverse, b * inverse};
}

/// Two-variable LP by Seidel's incremental algorithm: maximises objective . (u, x) over the box
/// and the rows, breaking ties by `tie_break` . (u, x). Every row and box side may be exceeded
/// by `tolerance` (a distance), so that equality rows survive round-off. None when infeasible.
std::optional<Eigen::Vector2d> solve_lp2d(std::span<const HalfPlane> rows, const Box2& box,
                                          const Eigen::Vector2d& objective, const Eigen::Vector2d& tie_break,
                                          double tolerance);

}  // namespace plenix::bench::topp_reference
