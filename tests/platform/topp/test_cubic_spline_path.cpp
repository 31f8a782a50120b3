#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "plenix/platform/topp/cubic_spline_path.hpp"
#include "plenix/platform/topp/path_grid.hpp"

namespace plenix::platform::topp {
namespace {

TEST(CubicSplinePath, TwoWaypointsGiveTheStraightLine) {
  Eigen::MatrixXd w(2, 2);
  w << 0.0, 1.0, 2.0, -1.0;
  const CubicSplinePath path(w);
  for (double s : {0.0, 0.3, 0.5, 1.0}) {
    EXPECT_TRUE(path.eval(s).isApprox(w.row(0).transpose() + s * (w.row(1) - w.row(0)).transpose(), 1e-14));
    EXPECT_TRUE(path.eval_d1(s).isApprox(Eigen::Vector2d(2.0, -2.0), 1e-14));
    EXPECT_LT(path.eval_d2(s).norm(), 1e-14);
  }
}

TEST(CubicSplinePath, ThreeWaypointsGiveTheParabolaWhenItStaysInRange) {
  Eigen::MatrixXd w(3, 1);
  w << 0.0, 3.0, 4.0;
  const CubicSplinePath path(w);
  // Parabola through (0, 0), (0.5, 3), (1, 4): q = 8 s - 4 s^2, rising all the way.
  for (double s : {0.0, 0.1, 0.5, 0.77, 1.0}) {
    EXPECT_NEAR(path.eval(s)[0], 8.0 * s - 4.0 * s * s, 1e-13);
    EXPECT_NEAR(path.eval_d1(s)[0], 8.0 - 8.0 * s, 1e-12);
    EXPECT_NEAR(path.eval_d2(s)[0], -8.0, 1e-11);
  }
}

TEST(CubicSplinePath, ReproducesACubicExactly) {
  // Not-a-knot ends reproduce any cubic through its samples, whatever the waypoint count.
  auto cubic = [](double s) { return 0.5 - 2.0 * s + 3.0 * s * s - 4.0 * s * s * s; };
  for (int n : {4, 5, 9}) {
    Eigen::MatrixXd w(n, 1);
    for (int k = 0; k < n; ++k) w(k, 0) = cubic(static_cast<double>(k) / (n - 1));
    const CubicSplinePath path(w);
    for (double s = 0.0; s <= 1.0; s += 0.0625) {
      EXPECT_NEAR(path.eval(s)[0], cubic(s), 1e-12) << "n=" << n << " s=" << s;
      EXPECT_NEAR(path.eval_d1(s)[0], -2.0 + 6.0 * s - 12.0 * s * s, 1e-10);
      EXPECT_NEAR(path.eval_d2(s)[0], 6.0 - 24.0 * s, 1e-9);
    }
  }
}

TEST(CubicSplinePath, InterpolatesWithContinuousCurvatureAndNotAKnotEnds) {
  // Smooth monotone samples: the spline stays between its waypoints, so it is kept as it is.
  Eigen::MatrixXd w(7, 2);
  for (int k = 0; k < 7; ++k) {
    const double s = k / 6.0;
    w(k, 0) = std::sin(1.3 * s);
    w(k, 1) = 0.5 - std::exp(0.8 * s);
  }
  const CubicSplinePath path(w);
  const double eps = 1e-9;
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(path.eval(path.knot(k)).isApprox(w.row(k).transpose(), 1e-12));
  for (int k = 1; k < 6; ++k) {
    const double s = path.knot(k);
    EXPECT_TRUE(path.eval_d1(s - eps).isApprox(path.eval_d1(s + eps), 1e-6));
    EXPECT_TRUE(path.eval_d2(s - eps).isApprox(path.eval_d2(s + eps), 1e-6));
  }
  // Third derivative 6 d is continuous across the second and the second-to-last knots.
  EXPECT_TRUE(path.coeff_d(0).isApprox(path.coeff_d(1), 1e-10));
  EXPECT_TRUE(path.coeff_d(4).isApprox(path.coeff_d(5), 1e-10));
}

// Largest distance by which joint j leaves [min, max] of the two waypoints of some segment.
double worst_excursion(const CubicSplinePath& path, int j) {
  const Eigen::MatrixXd& w = path.waypoints();
  double worst = 0.0;
  for (int segment = 0; segment < path.num_segments(); ++segment) {
    const double lo = std::min(w(segment, j), w(segment + 1, j)), hi = std::max(w(segment, j), w(segment + 1, j));
    for (int i = 0; i <= 200; ++i) {
      const double q = path.eval(path.knot(segment) + path.knot_spacing() * i / 200.0)[j];
      worst = std::max({worst, q - hi, lo - q});
    }
  }
  return worst;
}

TEST(CubicSplinePath, NeverLeavesTheRangeOfNeighbouringWaypoints) {
  // One arm joint lifted to 2.9 and held: the spline alone would reach 3.2625.
  Eigen::MatrixXd lifted = Eigen::MatrixXd::Zero(4, 14);
  lifted.col(1) << 0.0, 2.9, 2.9, 0.0;
  const CubicSplinePath held(lifted);
  EXPECT_LE(worst_excursion(held, 1), 1e-12);
  EXPECT_NEAR(held.eval(0.5)[1], 2.9, 1e-12);

  // Three waypoints: the parabola through them would reach 3.0417.
  const CubicSplinePath bent(Eigen::Vector3d(1.0, 3.0, 2.0));
  EXPECT_LE(worst_excursion(bent, 0), 1e-12);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> joint(-1.5, 1.5);
  for (int trial = 0; trial < 40; ++trial) {
    Eigen::MatrixXd w(3 + trial % 30, 7);
    for (Eigen::Index i = 0; i < w.size(); ++i) w(i) = joint(rng);
    if (trial % 4 == 0) w.row(2) = w.row(1);  // a repeated waypoint
    const CubicSplinePath path(w);
    for (int j = 0; j < 7; ++j) EXPECT_LE(worst_excursion(path, j), 1e-12) << "trial " << trial << " joint " << j;
    // Still a once-differentiable path through every waypoint.
    for (int k = 1; k + 1 < w.rows(); ++k) {
      EXPECT_TRUE(path.eval(path.knot(k)).isApprox(w.row(k).transpose(), 1e-12));
      Eigen::VectorXd q(7), left(7), right(7), d2(7);
      path.eval_on_segment(k - 1, path.knot_spacing(), q, left, d2);
      path.eval_on_segment(k, 0.0, q, right, d2);
      EXPECT_LE((left - right).cwiseAbs().maxCoeff(), 1e-9 * (1.0 + right.cwiseAbs().maxCoeff())) << trial;
    }
  }
}

TEST(CubicSplinePath, KeepsTheSplineOfJointsThatStayInRange) {
  // Joint 0 samples a falling cubic, which the spline reproduces; joint 1 zig-zags.
  auto cubic = [](double s) { return 0.5 - 2.0 * s + 3.0 * s * s - 4.0 * s * s * s; };
  Eigen::MatrixXd w(9, 2);
  for (int k = 0; k < 9; ++k) w.row(k) << cubic(k / 8.0), k % 2;
  const CubicSplinePath path(w);
  for (double s = 0.0; s <= 1.0; s += 0.03125) EXPECT_NEAR(path.eval(s)[0], cubic(s), 1e-12) << s;
  // The zig-zag turns back at every waypoint, so it stops there and rises or falls in between.
  for (int k = 1; k < 8; ++k) EXPECT_NEAR(path.eval_d1(path.knot(k))[1], 0.0, 1e-12) << k;
  EXPECT_LE(worst_excursion(path, 1), 1e-12);
  // A repeated waypoint gives a segment that does not move.
  Eigen::MatrixXd flat(4, 1);
  flat << 0.0, 1.0, 1.0, 0.5;
  const CubicSplinePath rest(flat);
  for (double s : {0.34, 0.5, 0.66}) EXPECT_DOUBLE_EQ(rest.eval(s)[0], 1.0);
}

TEST(CubicSplinePath, RejectsASingleWaypoint) {
  EXPECT_THROW(CubicSplinePath(Eigen::MatrixXd::Zero(1, 3)), std::invalid_argument);
}

TEST(PathGrid, HoldsEveryKnotAndTheRequestedCount) {
  Eigen::MatrixXd w = Eigen::MatrixXd::Random(10, 3);
  const CubicSplinePath path(w);
  const Eigen::VectorXd fixed = make_path_grid(path, 100);
  EXPECT_EQ(fixed.size(), 100);
  const Eigen::VectorXd automatic = make_path_grid(path);
  EXPECT_GE(automatic.size(), kMinAutoGridPoints);
  for (const Eigen::VectorXd* grid : {&fixed, &automatic}) {
    EXPECT_EQ((*grid)[0], 0.0);
    EXPECT_EQ((*grid)[grid->size() - 1], 1.0);
    for (Eigen::Index i = 1; i < grid->size(); ++i) EXPECT_GT((*grid)[i], (*grid)[i - 1]);
    for (int k = 0; k <= path.num_segments(); ++k)
      EXPECT_TRUE(((grid->array() - path.knot(k)).abs() < 1e-15).any()) << "knot " << k;
  }
  // More waypoints than requested points: one interval per segment.
  EXPECT_EQ(make_path_grid(CubicSplinePath(Eigen::MatrixXd::Random(300, 2)), 100).size(), 300);
}

TEST(PathGrid, RefinesWhereThePathBends) {
  // Straight first half, sharp turn in the last segment.
  Eigen::MatrixXd w(5, 2);
  w << 0, 0, 1, 0, 2, 0, 3, 0, 3, 3;
  const CubicSplinePath path(w);
  const Eigen::VectorXd grid = make_path_grid(path);
  const auto in_segment = [&](int segment) {
    return ((grid.array() >= path.knot(segment)) && (grid.array() < path.knot(segment + 1))).count();
  };
  EXPECT_GT(in_segment(3), in_segment(0));
}

}  // namespace
}  // namespace plenix::platform::topp
