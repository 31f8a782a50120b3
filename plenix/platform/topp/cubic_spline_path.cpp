#include "plenix/platform/topp/cubic_spline_path.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace plenix::platform::topp {

namespace {

// How far a segment may pass its waypoints (relative to their size) and still count as in range.
constexpr double kRangeRoundOff = 1e-12;

// Second derivatives at the knots of a not-a-knot spline on uniform knots.
// With uniform spacing the not-a-knot rows fold into the first and last interior
// equations, which leaves M_1 and M_{N-2} explicit and a tridiagonal system between them.
Eigen::MatrixXd knot_second_derivatives(const Eigen::MatrixXd& y, double h) {
  const Eigen::Index n = y.rows();
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, y.cols());
  if (n == 2) return m;
  const double inv_h2 = 1.0 / (h * h);
  if (n == 3) {
    const Eigen::RowVectorXd curvature = (y.row(2) - 2.0 * y.row(1) + y.row(0)) * inv_h2;
    for (Eigen::Index k = 0; k < 3; ++k) m.row(k) = curvature;
    return m;
  }
  auto rhs = [&](Eigen::Index i) -> Eigen::RowVectorXd {
    return 6.0 * (y.row(i + 1) - 2.0 * y.row(i) + y.row(i - 1)) * inv_h2;
  };
  m.row(1) = rhs(1) / 6.0;
  m.row(n - 2) = rhs(n - 2) / 6.0;
  // Interior rows i = 2 .. n-3: M_{i-1} + 4 M_i + M_{i+1} = r_i (Thomas algorithm).
  const Eigen::Index first = 2, last = n - 3;
  if (last >= first) {
    const Eigen::Index count = last - first + 1;
    std::vector<double> c_prime(static_cast<size_t>(count));
    Eigen::MatrixXd d_prime(count, y.cols());
    for (Eigen::Index k = 0; k < count; ++k) {
      const Eigen::Index i = first + k;
      Eigen::RowVectorXd r = rhs(i);
      if (k == 0) r -= m.row(1);
      if (k == count - 1) r -= m.row(n - 2);
      const double denom = 4.0 - (k > 0 ? c_prime[static_cast<size_t>(k - 1)] : 0.0);
      c_prime[static_cast<size_t>(k)] = 1.0 / denom;
      d_prime.row(k) = (k > 0 ? Eigen::RowVectorXd(r - d_prime.row(k - 1)) : r) / denom;
    }
    m.row(last) = d_prime.row(count - 1);
    for (Eigen::Index k = count - 2; k >= 0; --k)
      m.row(first + k) = d_prime.row(k) - c_prime[static_cast<size_t>(k)] * m.row(first + k + 1);
  }
  m.row(0) = 2.0 * m.row(1) - m.row(2);
  m.row(n - 1) = 2.0 * m.row(n - 2) - m.row(n - 3);
  return m;
}

// Knot slopes of the not-a-knot spline (first derivative at every knot).
Eigen::MatrixXd spline_knot_slopes(const Eigen::MatrixXd& y, double h) {
  const Eigen::Index n = y.rows();
  const Eigen::MatrixXd m = knot_second_derivatives(y, h);
  Eigen::MatrixXd slopes(n, y.cols());
  // q'(s_k) = (y_{k+1} - y_k) / h - h (2 M_k + M_{k+1}) / 6, and at the last knot from the left.
  slopes.topRows(n - 1) = (y.bottomRows(n - 1) - y.topRows(n - 1)) / h -
                          h * (2.0 * m.topRows(n - 1) + m.bottomRows(n - 1)) / 6.0;
  slopes.row(n - 1) = (y.row(n - 1) - y.row(n - 2)) / h + h * (m.row(n - 2) + 2.0 * m.row(n - 1)) / 6.0;
  return slopes;
}

// True when the cubic Hermite segment from (0, y0, slope m0) to (h, y1, slope m1) goes outside
// [min(y0, y1), max(y0, y1)] by more than round-off.
bool leaves_range(double y0, double y1, double m0, double m1, double h) {
  // Both slopes of the chord's sign and |m0| + |m1| <= 3 |chord|: monotone (Fritsch-Carlson).
  const double chord = y1 - y0;
  if (m0 * chord >= 0.0 && m1 * chord >= 0.0 && (std::abs(m0) + std::abs(m1)) * h <= 3.0 * std::abs(chord))
    return false;
  const double delta = (y1 - y0) / h;
  const double c = (3.0 * delta - 2.0 * m0 - m1) / h, d = (m0 + m1 - 2.0 * delta) / (h * h);
  const double lo = std::min(y0, y1), hi = std::max(y0, y1);
  const double slack = kRangeRoundOff * std::max({1.0, std::abs(y0), std::abs(y1)});
  const auto outside = [&](double t) {
    if (!(t > 0.0 && t < h)) return false;
    const double q = y0 + t * (m0 + t * (c + t * d));
    return q > hi + slack || q < lo - slack;
  };
  // Interior extrema: roots of 3 d t^2 + 2 c t + m0, in the form that avoids cancellation
  // (d is often round-off on a nearly quadratic segment).
  const double disc = c * c - 3.0 * d * m0;
  if (disc < 0.0) return false;
  const double q = -(c + std::copysign(std::sqrt(disc), c));
  if (q == 0.0) return false;  // c = m0 = 0: the only extremum is at t = 0
  return outside(m0 / q) || (d != 0.0 && outside(q / (3.0 * d)));
}

// Moves the end slopes of one segment into the Fritsch-Carlson region, where the cubic is monotone:
// both slopes zero or of the sign of the chord, (m0, m1) / chord inside the circle of radius 3.
void make_monotone(double y0, double y1, double h, double& m0, double& m1) {
  const double delta = (y1 - y0) / h;
  if (delta == 0.0) {
    m0 = m1 = 0.0;
    return;
  }
  double alpha = m0 / delta, beta = m1 / delta;
  if (!(alpha > 0.0)) alpha = 0.0;
  if (!(beta > 0.0)) beta = 0.0;
  const double radius = std::hypot(alpha, beta);
  if (radius > 3.0) {
    alpha *= 3.0 / radius;
    beta *= 3.0 / radius;
  }
  m0 = alpha * delta;
  m1 = beta * delta;
}

// Keeps the spline's slopes wherever its segment stays between its two waypoints; every other
// segment is made monotone. A monotone segment stays monotone when a neighbour later shrinks or
// zeroes a shared slope, so each segment is changed at most once.
void bound_to_waypoint_ranges(const Eigen::MatrixXd& y, double h, Eigen::MatrixXd& slopes) {
  const Eigen::Index segments = y.rows() - 1;
  std::vector<bool> monotone(static_cast<size_t>(segments));
  for (Eigen::Index j = 0; j < y.cols(); ++j) {
    std::fill(monotone.begin(), monotone.end(), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (Eigen::Index k = 0; k < segments; ++k) {
        if (monotone[static_cast<size_t>(k)] ||
            !leaves_range(y(k, j), y(k + 1, j), slopes(k, j), slopes(k + 1, j), h))
          continue;
        make_monotone(y(k, j), y(k + 1, j), h, slopes(k, j), slopes(k + 1, j));
        monotone[static_cast<size_t>(k)] = true;
        changed = true;
      }
    }
  }
}

}  // namespace

CubicSplinePath::CubicSplinePath(const Eigen::MatrixXd& waypoints) : waypoints_(waypoints) {
  if (waypoints.rows() < 2 || waypoints.cols() < 1)
    throw std::invalid_argument("CubicSplinePath needs at least two waypoints of at least one joint");
  const Eigen::Index n = waypoints.rows();
  h_ = 1.0 / static_cast<double>(n - 1);
  Eigen::MatrixXd slopes = spline_knot_slopes(waypoints, h_);
  if (waypoints.allFinite()) bound_to_waypoint_ranges(waypoints, h_, slopes);
  // Hermite form of each segment: values and slopes at both ends.
  const Eigen::Index segments = n - 1;
  const Eigen::MatrixXd chord = (waypoints.bottomRows(segments) - waypoints.topRows(segments)) / h_;
  const auto m0 = slopes.topRows(segments), m1 = slopes.bottomRows(segments);
  a_ = waypoints.topRows(segments).transpose();
  b_ = m0.transpose();
  c_ = ((3.0 * chord - 2.0 * m0 - m1) / h_).transpose();
  d_ = ((m0 + m1 - 2.0 * chord) / (h_ * h_)).transpose();
  stationary_ = (waypoints.rowwise() - waypoints.row(0)).cwiseAbs().maxCoeff() == 0.0;
}

double CubicSplinePath::knot(int k) const {
  return k == num_segments() ? 1.0 : static_cast<double>(k) * h_;
}

int CubicSplinePath::segment_at(double s) const {
  const double clamped = std::clamp(s, 0.0, 1.0);
  const int segment = static_cast<int>(std::floor(clamped / h_));
  return std::clamp(segment, 0, num_segments() - 1);
}

void CubicSplinePath::eval_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> q,
                                    Eigen::Ref<Eigen::VectorXd> d1, Eigen::Ref<Eigen::VectorXd> d2) const {
  const double* a = a_.col(segment).data();
  const double* b = b_.col(segment).data();
  const double* c = c_.col(segment).data();
  const double* d = d_.col(segment).data();
  for (int j = 0; j < dof(); ++j) {
    q[j] = a[j] + t * (b[j] + t * (c[j] + t * d[j]));
    d1[j] = b[j] + t * (2.0 * c[j] + 3.0 * t * d[j]);
    d2[j] = 2.0 * c[j] + 6.0 * t * d[j];
  }
}

void CubicSplinePath::eval_d1_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> d1) const {
  const double* b = b_.col(segment).data();
  const double* c = c_.col(segment).data();
  const double* d = d_.col(segment).data();
  for (int j = 0; j < dof(); ++j) d1[j] = b[j] + t * (2.0 * c[j] + 3.0 * t * d[j]);
}

void CubicSplinePath::eval_d1_d2_on_segment(int segment, double t, Eigen::Ref<Eigen::VectorXd> d1,
                                          Eigen::Ref<Eigen::VectorXd> d2) const {
  const double* b = b_.col(segment).data();
  const double* c = c_.col(segment).data();
  const double* d = d_.col(segment).data();
  for (int j = 0; j < dof(); ++j) {
    d1[j] = b[j] + t * (2.0 * c[j] + 3.0 * t * d[j]);
    d2[j] = 2.0 * c[j] + 6.0 * t * d[j];
  }
}

Eigen::VectorXd CubicSplinePath::eval(double s) const {
  Eigen::VectorXd q(dof()), d1(dof()), d2(dof());
  const int segment = segment_at(s);
  eval_on_segment(segment, std::clamp(s, 0.0, 1.0) - knot(segment), q, d1, d2);
  return q;
}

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

}  // namespace plenix::platform::topp
