/*
 * Tests grade_smoothing, which runs four named checks (length, finite, waypoints, velocities) on a
 * smoothed trajectory against its waypoints. It records a pass flag per check and, when verbose,
 * prints each failure plus a summary to the given stream. result_through wraps positions in a
 * trajectory with all-zero velocities, and line builds a matrix whose rows rise evenly from 0.
 * Each test then breaks one thing and reads back the flags and the printed text.
 */
#include "plenix/benchmarks/smoothing_checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <tuple>

namespace plenix::benchmarks {
namespace {

using smooth_trajectory::TrajectoryResult;

// Zero velocities of the same shape pass the velocity check and are finite.
TrajectoryResult result_through(const Eigen::MatrixXd& positions) {
  TrajectoryResult r;
  r.method = "test";
  r.positions = positions;
  r.velocities = Eigen::MatrixXd::Zero(positions.rows(), positions.cols());
  return r;
}

// Row r holds r/rows in every column; for 9 rows that is 0, 1/9, up to 8/9, so the first row is
// exactly zero.
Eigen::MatrixXd line(Eigen::Index rows, Eigen::Index cols) {
  Eigen::MatrixXd m(rows, cols);
  for (Eigen::Index r = 0; r < rows; ++r) m.row(r).setConstant(static_cast<double>(r) / static_cast<double>(rows));
  return m;
}

TEST(SmoothingChecks, MinimumLengths) {
  // Half the waypoint rows rounded down, but never below 2: 9 gives 4, 101 gives 50, and a single
  // row still needs 2.
  for (const auto& [rows, expected] : std::vector<std::pair<long, long>>{{5, 2}, {9, 4}, {10, 5}, {101, 50}, {1, 2}})
    EXPECT_EQ(min_expected_length(rows), expected) << rows;
}

TEST(SmoothingChecks, AllPassAndLengthBoundary) {
  const Eigen::MatrixXd waypoints = line(9, 3);
  std::ostringstream out;
  // Four rows against nine waypoints: min_expected_length(9) is 4, so exactly the minimum length
  // passes.
  const auto grade = grade_smoothing(result_through(line(9, 3).topRows(4)), waypoints, "ruckig", true, out);
  EXPECT_EQ(grade.check_names, (std::vector<std::string>{"length", "finite", "waypoints", "velocities"}));
  EXPECT_TRUE(grade.success_checks[0]) << "exactly the minimum passes";
  // Three rows is below the minimum of 4, and the message shows both numbers.
  const auto short_grade = grade_smoothing(result_through(line(3, 3)), waypoints, "ruckig", true, out);
  EXPECT_FALSE(short_grade.success_checks[0]);
  EXPECT_NE(out.str().find("ruckig FAILED CHECK 1 (length): trajectory too short (3 < 4)"), std::string::npos);
}

TEST(SmoothingChecks, WaypointErrorsAreStrictAndPrintedWithThreeDecimals) {
  Eigen::MatrixXd waypoints = Eigen::MatrixXd::Zero(5, 1);
  Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(5, 1);
  // Start and end errors of 0.19 and 0.2 make the waypoint check fail, and both are printed to
  // three decimals.
  positions(0, 0) = 0.19;
  positions(4, 0) = 0.2;
  std::ostringstream out;
  const auto grade = grade_smoothing(result_through(positions), waypoints, "toppra", true, out);
  EXPECT_FALSE(grade.passed());
  EXPECT_NE(out.str().find("toppra FAILED CHECK 3 (waypoints): errors too large (start: 0.190, end: 0.200)"),
            std::string::npos);
  // The summary counts passed checks out of four, and the failed list uses bracketed,
  // single-quoted names.
  EXPECT_NE(out.str().find("toppra quality checks: 3/4 passed"), std::string::npos);
  EXPECT_NE(out.str().find("toppra failed checks: ['waypoints']"), std::string::npos);
}

TEST(SmoothingChecks, NonFiniteVelocityAndSizeFaults) {
  const Eigen::MatrixXd waypoints = line(6, 2);
  TrajectoryResult r = result_through(waypoints);
  // A NaN position fails the finite check; the -10.5 velocity fails the velocity check and is
  // reported by its magnitude.
  r.positions(2, 1) = std::numeric_limits<double>::quiet_NaN();
  r.velocities(3, 0) = -10.5;
  std::ostringstream out;
  auto grade = grade_smoothing(r, waypoints, "gaussian", true, out);
  EXPECT_EQ(grade.success_checks, (std::vector<bool>{true, false, true, false}));
  EXPECT_NE(out.str().find("unreasonable velocities (max: 10.500 rad/s)"), std::string::npos);
  EXPECT_NE(out.str().find("gaussian failed checks: ['finite', 'velocities']"), std::string::npos);

  r = result_through(waypoints);
  r.velocities(0, 0) = 10.0;
  // A velocity of exactly 10.0 fails, so velocities must be strictly below the limit.
  EXPECT_FALSE(grade_smoothing(r, waypoints, "g", false, out).success_checks[3]) << "10.0 is not below the limit";

  // Non-finite velocities fail wherever they sit, also among values below the limit.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // NaN prints as "nan" whatever its sign and infinities as "inf" without sign; positions cover
  // corners and the middle of the matrix.
  const std::vector<std::tuple<Eigen::Index, Eigen::Index, double, const char*>> bad = {
      {0, 0, nan, "nan"}, {5, 1, nan, "nan"}, {2, 0, -nan, "nan"}, {3, 1, inf, "inf"}, {4, 0, -inf, "inf"}};
  for (const auto& [row, col, value, text] : bad) {
    SCOPED_TRACE(testing::Message() << value << " at " << row << "," << col);
    r = result_through(waypoints);
    // Every other velocity is 4.0, below the limit, so only the non-finite entry can fail the
    // check.
    r.velocities.setConstant(4.0);
    r.velocities(row, col) = value;
    out.str("");
    EXPECT_FALSE(grade_smoothing(r, waypoints, "g", true, out).success_checks[3]);
    EXPECT_NE(out.str().find(std::string("unreasonable velocities (max: ") + text + " rad/s)"), std::string::npos)
        << out.str();
  }

  r = result_through(line(6, 3));  // another column count: check 3 fails instead of reading out of range
  out.str("");
  grade = grade_smoothing(r, waypoints, "g", true, out);
  EXPECT_FALSE(grade.success_checks[2]);
  // The message carries the prefix "error calculation failed: " followed by the error's text.
  EXPECT_NE(out.str().find("g FAILED CHECK 3 (waypoints): error calculation failed: "), std::string::npos);

  r = result_through(waypoints);
  // An empty velocity matrix makes the velocity check pass.
  r.velocities.resize(0, 0);
  std::ostringstream quiet;
  EXPECT_TRUE(grade_smoothing(r, waypoints, "g", false, quiet).passed()) << "no velocities pass check 4";
  // With verbose false nothing is printed even though all checks ran.
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace plenix::benchmarks
