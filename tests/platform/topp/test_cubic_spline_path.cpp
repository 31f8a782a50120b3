#include <gtest/gtest.h>

#include <cmath>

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

TEST(CubicSplinePath, ThreeWaypointsGiveTheParabola) {
  Eigen::MatrixXd w(3, 1);
  w << 1.0, 3.0, 2.0;
  const CubicSplinePath path(w);
  // Parabola through (0, 1), (0.5, 3), (1, 2): q = 1 + 7 s - 6 s^2.
  for (double s : {0.0, 0.1, 0.5, 0.77, 1.0}) {
    EXPECT_NEAR(path.eval(s)[0], 1.0 + 7.0 * s - 6.0 * s * s, 1e-13);
    EXPECT_NEAR(path.eval_d1(s)[0], 7.0 - 12.0 * s, 1e-12);
    EXPECT_NEAR(path.eval_d2(s)[0], -12.0, 1e-11);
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
  Eigen::MatrixXd w(7, 2);
  w << 0, 1, 0.4, 0.2, -0.3, 0.9, 1.2, 1.1, 0.5, -0.7, 0.9, 0.0, 1.3, 0.4;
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
    for (int k = 0; k <= path.num_pieces(); ++k)
      EXPECT_TRUE(((grid->array() - path.knot(k)).abs() < 1e-15).any()) << "knot " << k;
  }
  // More waypoints than requested points: one interval per piece.
  EXPECT_EQ(make_path_grid(CubicSplinePath(Eigen::MatrixXd::Random(300, 2)), 100).size(), 300);
}

TEST(PathGrid, RefinesWhereThePathBends) {
  // Straight first half, sharp turn in the last piece.
  Eigen::MatrixXd w(5, 2);
  w << 0, 0, 1, 0, 2, 0, 3, 0, 3, 3;
  const CubicSplinePath path(w);
  const Eigen::VectorXd grid = make_path_grid(path);
  const auto in_piece = [&](int piece) {
    return ((grid.array() >= path.knot(piece)) && (grid.array() < path.knot(piece + 1))).count();
  };
  EXPECT_GT(in_piece(3), in_piece(0));
}

}  // namespace
}  // namespace plenix::platform::topp
