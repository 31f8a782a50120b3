/*
 * Checks the one-dimensional Gaussian filter against hand-worked kernels, and the trajectory
 * smoother built on it. The smoother turns sigma_time into samples by multiplying it by the
 * record's control_frequency and skips filtering below half a sample. It filters each joint column
 * on its own and derives velocities by finite differences at the record's period. The tests read
 * its log through ScopedLogCapture to tell which path ran.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/log.hpp"
#include "plenix/smooth_trajectory/gaussian_filter1d.hpp"
#include "plenix/smooth_trajectory/gaussian_trajectory_smoothing.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

// Builds an Eigen vector from a brace list, so kernel inputs can be written inline.
Eigen::VectorXd vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index k = 0;
  for (double x : values) v[k++] = x;
  return v;
}

TEST(GaussianFilter1d, MatchesHandComputedKernels) {
  // An impulse returns the normalised kernel: close to the unit normal density at 0, 1, 2.
  const Eigen::VectorXd impulse = gaussian_filter1d(vec({0, 0, 1, 0, 0}), 1.0);
  EXPECT_NEAR(impulse[2], 0.3989434694, 1e-9);
  EXPECT_NEAR(impulse[1], 0.2419714457, 1e-9);
  EXPECT_NEAR(impulse[3], impulse[1], 1e-15);
  EXPECT_NEAR(impulse[0], 0.0539911274, 1e-9);
  // Shorter than the kernel (radius 4): the ends repeat outwards.
  const Eigen::VectorXd short_input = gaussian_filter1d(vec({1, 2}), 1.0);
  EXPECT_NEAR(short_input[0], 1.3005282653, 1e-9);
  EXPECT_NEAR(short_input[1], 1.6994717347, 1e-9);
  // sigma 0.5: radius int(2.5) = 2, weights exp(-2 k^2) normalised.
  const double w0 = 1.0, w1 = std::exp(-2.0), w2 = std::exp(-8.0), sum = w0 + 2 * w1 + 2 * w2;
  const Eigen::VectorXd narrow = gaussian_filter1d(vec({0, 3, 1}), 0.5);
  // Edges repeat outwards. For narrow[0], the two positions left of the start both read x[0] = 0;
  // for narrow[2], the two positions right of the end both read x[2] = 1.
  EXPECT_NEAR(narrow[0], (w2 * 0 + w1 * 0 + w0 * 0 + w1 * 3 + w2 * 1) / sum, 1e-12);
  EXPECT_NEAR(narrow[1], (w2 * 0 + w1 * 0 + w0 * 3 + w1 * 1 + w2 * 1) / sum, 1e-12);
  EXPECT_NEAR(narrow[2], (w2 * 0 + w1 * 3 + w0 * 1 + w1 * 1 + w2 * 1) / sum, 1e-12);
  // A constant sequence stays constant.
  EXPECT_TRUE(gaussian_filter1d(Eigen::VectorXd::Constant(7, 2.5), 3.0).isApproxToConstant(2.5, 1e-14));
}

// Gaussian record with sigma in seconds and frequency in Hz; sigma in samples is their product,
// e.g. 0.005 s at 100 Hz is 0.5.
std::shared_ptr<configs::GaussianTrajectorySmoothingConfig> record(double sigma_time, double frequency = 100.0) {
  auto config = std::make_shared<configs::GaussianTrajectorySmoothingConfig>();
  config->sigma_time = sigma_time;
  config->control_frequency = frequency;
  return config;
}

TEST(GaussianTrajectorySmoothing, DefaultRecordSkipsFilteringWithFiniteDifferenceVelocities) {
  ScopedLogCapture capture;
  GaussianTrajectorySmoothing smoother(testing::make_robot(2),
                                       std::make_shared<configs::GaussianTrajectorySmoothingConfig>());
  EXPECT_TRUE(capture.contains("Gaussian trajectory smoother initialized: sigma=0.001s (0.1 samples) at 100.0Hz"));
  EXPECT_DOUBLE_EQ(smoother.sigma_samples(), 0.1);

  Eigen::MatrixXd two(2, 2);
  two << 0.0, 1.0, 0.5, 0.0;
  const TrajectoryResult r2 = smoother.process_trajectory(two, {.control_frequency = 5.0});
  EXPECT_TRUE(capture.contains("Sigma too small for smoothing, returning original trajectory"));
  EXPECT_EQ(r2.method, "gaussian");
  EXPECT_EQ(r2.keys(), (std::vector<std::string>{"method", "positions", "velocities"}));
  EXPECT_EQ(r2.positions, two);
  // Two rows give one difference, (0.5, -1), used for both rows. Over 0.01 s, the period of the
  // record's 100 Hz, that is (50, -100), so the 5 Hz in the options does not set the step here.
  for (int row = 0; row < 2; ++row) EXPECT_TRUE(r2.velocities.row(row).isApprox(Eigen::RowVector2d(50.0, -100.0)));

  Eigen::MatrixXd four(4, 2);
  four << 0, 0, 1, 2, 4, 4, 9, 6;
  const TrajectoryResult r4 = smoother.process_trajectory(four);
  Eigen::MatrixXd expected(4, 2);
  // Inner rows use central differences and the outer rows one-sided ones. Row 1 is (4 - 0) / 0.02
  // = 200 in both columns, row 2 is (9 - 1) / 0.02 = 400 and (6 - 2) / 0.02 = 200, and row 3 is (9
  // - 4) / 0.01 = 500.
  expected << 100, 200, 200, 200, 400, 200, 500, 200;
  EXPECT_TRUE(r4.velocities.isApprox(expected));
}

TEST(GaussianTrajectorySmoothing, SmoothsFromHalfASampleOn) {
  struct Case {
    double sigma_time, frequency;
    bool smooths;
  };
  Eigen::MatrixXd waypoints(5, 2);
  waypoints << 0, 5, 0, 5, 1, 5, 0, 5, 0, 5;
  // 0.005 s at 100 Hz is exactly 0.5 samples and smooths; 0.004 s is 0.4 samples and does not, and
  // neither do zero or negative sigmas.
  for (const Case& c : {Case{0.005, 100.0, true}, Case{0.004, 100.0, false}, Case{0.0, 100.0, false},
                        Case{-0.1, 1000.0, false}, Case{0.01, 100.0, true}}) {
    ScopedLogCapture capture;
    GaussianTrajectorySmoothing smoother(testing::make_robot(2), record(c.sigma_time, c.frequency));
    const TrajectoryResult result = smoother.process_trajectory(waypoints);
    const bool skipped = capture.contains("Sigma too small for smoothing");
    EXPECT_EQ(!skipped, c.smooths) << c.sigma_time;
    EXPECT_EQ(result.positions.rows(), 5);
    if (c.smooths) {
      EXPECT_TRUE(capture.contains("Gaussian smoothing complete: 5 trajectory points processed"));
      // Column 0 is filtered on its own; column 1 stays constant.
      EXPECT_TRUE(result.positions.col(0).isApprox(gaussian_filter1d(waypoints.col(0), c.sigma_time * c.frequency)));
      EXPECT_TRUE(result.positions.col(1).isApproxToConstant(5.0, 1e-14));
      // The single bump of 1 at row 2 must be lowered by the filter.
      EXPECT_LT(result.positions(2, 0), 1.0);
      EXPECT_TRUE(result.velocities.isApprox(
          GaussianTrajectorySmoothing::compute_velocities(result.positions, 1.0 / c.frequency)));
    } else {
      EXPECT_EQ(result.positions, waypoints);
    }
  }
}

}  // namespace
}  // namespace plenix::smooth_trajectory
