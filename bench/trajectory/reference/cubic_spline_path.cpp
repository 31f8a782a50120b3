// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/cubic_spline_path.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace plenix::bench::topp_reference {

namespace {

// Second derivatives at the knots of a not-a-knot spline on uniform knots.
// With uniform spacing the not-a-knot rows fold into the first and last interior
// equations, which leaves M_1 and M_{N-2} explicit and a tridiagonal system between them.
Eigen::MatrixXd knot_second_derivatives(const Eigen::MatrixXd& y, double h) {
  // One row per knot and one column per joint; the result holds the second derivative M_k of every
  // joint's spline at every knot.
  const Eigen::Index n = y.rows();
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, y.cols());
  // Two knots give a straight line, so every second derivative stays zero.
  if (n == 2) return m;
  const double inv_h2 = 1.0 / (h * h);
  // With three knots the not-a-knot conditions make the whole spline one parabola, so all knots
  // share its constant curvature, e.g. y = 0, 1, 4 with h = 0.5 gives (4 - 2 + 0) * 4 = 8.
  if (n == 3) {
    const Eigen::RowVectorXd curvature = (y.row(2) - 2.0 * y.row(1) + y.row(0)) * inv_h2;
    for (Eigen::Index k = 0; k < 3; ++k) m.row(k) = curvature;
    return m;
  }
  // r_i = 6 (y_{i+1} - 2 y_i + y_{i-1}) / h^2, the right side of the spline row M_{i-1} + 4 M_i +
  // M_{i+1} = r_i.
  auto rhs = [&](Eigen::Index i) -> Eigen::RowVectorXd {
    return 6.0 * (y.row(i + 1) - 2.0 * y.row(i) + y.row(i - 1)) * inv_h2;
  };
  // Not-a-knot at the start gives M_0 = 2 M_1 - M_2; put into row 1 this becomes 6 M_1 = r_1, so
  // M_1 is known without solving (and M_{N-2} by the same step at the end).
  m.row(1) = rhs(1) / 6.0;
  m.row(n - 2) = rhs(n - 2) / 6.0;
  // Interior rows i = 2 .. n-3: M_{i-1} + 4 M_i + M_{i+1} = r_i (Thomas algorithm).
  const Eigen::Index first = 2, last = n - 3;
  // With four knots both explicit rows cover every interior knot and this block is skipped; with
  // five the system has a single row.
  if (last >= first) {
    const Eigen::Index count = last - first + 1;
    std::vector<double> c_prime(static_cast<size_t>(count));
    Eigen::MatrixXd d_prime(count, y.cols());
    for (Eigen::Index k = 0; k < count; ++k) {
      const Eigen::Index i = first + k;
      Eigen::RowVectorXd r = rhs(i);
      // The explicit neighbours M_1 and M_{N-2} move to the right side, so the remaining system
      // has 1 off the diagonal and 4 on it.
      if (k == 0) r -= m.row(1);
      if (k == count - 1) r -= m.row(n - 2);
      // Forward sweep: c' stays at or below 1/3, so every denominator is above 3 and never zero.
      const double denom = 4.0 - (k > 0 ? c_prime[static_cast<size_t>(k - 1)] : 0.0);
      c_prime[static_cast<size_t>(k)] = 1.0 / denom;
      d_prime.row(k) = (k > 0 ? Eigen::RowVectorXd(r - d_prime.row(k - 1)) : r) / denom;
    }
    // Back substitution from the last unknown row towards the first.
    m.row(last) = d_prime.row(count - 1);
    for (Eigen::Index k = count - 2; k >= 0; --k)
      m.row(first + k) = d_prime.row(k) - c_prime[static_cast<size_t>(k)] * m.row(first + k + 1);
  }
  // Uniform spacing turns third-derivative continuity across knot 1 into M_0 - M_1 = M_1 - M_2;
  // the last line does the same at the far end.
  m.row(0) = 2.0 * m.row(1) - m.row(2);
  m.row(n - 1) = 2.0 * m.row(n - 2) - m.row(n - 3);
  return m;
}

}  // namespace

// Throws before any coefficient is computed when the shape is too small; the waypoints are kept
// for waypoints().
CubicSplinePath::CubicSplinePath(const Eigen::MatrixXd& waypoints) : waypoints_(waypoints) {
  if (waypoints.rows() < 2 || waypoints.cols() < 1)
    throw std::invalid_argument("CubicSplinePath needs at least two waypoints of at least one joint");
  const Eigen::Index n = waypoints.rows();
  // Places waypoint k at k / (N - 1) on [0, 1].
  h_ = 1.0 / static_cast<double>(n - 1);
  const Eigen::MatrixXd m = knot_second_derivatives(waypoints, h_);
  const Eigen::Index segments = n - 1;
  // Per segment in the local offset t: a = y_k, c = M_k / 2, d = (M_{k+1} - M_k) / (6h), and b is
  // chosen so that q(h) = y_{k+1}.
  a_ = waypoints.topRows(segments);
  c_ = 0.5 * m.topRows(segments);
  d_ = (m.bottomRows(segments) - m.topRows(segments)) / (6.0 * h_);
  b_ = (waypoints.bottomRows(segments) - waypoints.topRows(segments)) / h_ -
       h_ * (2.0 * m.topRows(segments) + m.bottomRows(segments)) / 6.0;
  // Exact comparison: any nonzero difference from the first waypoint, however small, counts as
  // motion.
  stationary_ = (waypoints.rowwise() - waypoints.row(0)).cwiseAbs().maxCoeff() == 0.0;
}

double CubicSplinePath::knot(int k) const {
  // The last knot returns exactly 1.0 instead of k * h, so round-off cannot place the path's end
  // below 1.
  return k == num_segments() ? 1.0 : static_cast<double>(k) * h_;
}

int CubicSplinePath::segment_at(double s) const {
  const double clamped = std::clamp(s, 0.0, 1.0);
  // A knot divides evenly and lands in the segment it starts; s = 1 gives index N - 1, clamped
  // down so it evaluates at the end of the last segment, e.g. N = 5 gives floor(1 / 0.25) = 4,
  // which becomes 3.
  const int segment = static_cast<int>(std::floor(clamped / h_));
  return std::clamp(segment, 0, num_segments() - 1);
}

// Horner form of the cubic and its first two derivatives in the local offset; callers pass t = s -
// knot(segment).
void CubicSplinePath::eval_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> q,
                                    Eigen::Ref<Eigen::VectorXd> d1, Eigen::Ref<Eigen::VectorXd> d2) const {
  const auto a = a_.row(segment).transpose();
  const auto b = b_.row(segment).transpose();
  const auto c = c_.row(segment).transpose();
  const auto d = d_.row(segment).transpose();
  q = a + t * (b + t * (c + t * d));
  d1 = b + t * (2.0 * c + 3.0 * t * d);
  d2 = 2.0 * c + 6.0 * t * d;
}

Eigen::VectorXd CubicSplinePath::eval(double s) const {
  Eigen::VectorXd q(dof()), d1(dof()), d2(dof());
  const int segment = segment_at(s);
  // Clamping s before taking the offset holds values outside [0, 1] at the path's ends.
  eval_on_segment(segment, std::clamp(s, 0.0, 1.0) - knot(segment), q, d1, d2);
  return q;
}

// All three values are computed and only d1 is returned; eval and eval_d2 work the same way.
Eigen::VectorXd CubicSplinePath::eval_d1(double s) const {
  Eigen::VectorXd q(dof()), d1(dof()), d2(dof());
  const int segment = segment_at(s);
  eval_on_segment(segment, std::clamp(s, 0.0, 1.0) - knot(segment), q, d1, d2);
  return d1;
}

Eigen::VectorXd CubicSplinePath::eval_d2(double s) const {
  Eigen::VectorXd q(dof()), d1(dof()), d2(dof());
  const int segment = segment_at(s);
  eval_on_segment(segment, std::clamp(s, 0.0, 1.0) - knot(segment), q, d1, d2);
  return d2;
}

}  // namespace plenix::bench::topp_reference
