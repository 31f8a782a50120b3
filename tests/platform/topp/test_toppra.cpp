#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plenix/platform/topp/toppra.hpp"
#include "plenix/platform/topp/topp_log.hpp"

namespace plenix::platform::topp {
namespace {

Toppra make_toppra(const Eigen::MatrixXd& waypoints, const Eigen::VectorXd& v, const Eigen::VectorXd& a,
                   int grid_points = 0, double tolerance = ToppraOptions{}.tolerance) {
  return Toppra(CubicSplinePath(waypoints), JointVelocityConstraint(v), JointAccelerationConstraint(a),
                {.grid_points = grid_points, .tolerance = tolerance});
}

// Limits must hold to round-off, not to a solver tolerance.
constexpr double kRoundOff = 1e-12;

Eigen::VectorXd sample_times(double duration, double rate) {
  const int count = std::max(2, static_cast<int>(duration * rate) + 1);
  return Eigen::VectorXd::LinSpaced(count, 0.0, duration);
}

// Largest |value| / limit over all samples and joints.
double worst_ratio(const Eigen::MatrixXd& values, const Eigen::VectorXd& limits) {
  return (values.array().abs().rowwise() / limits.transpose().array()).maxCoeff();
}

// Closed-form rest-to-rest time along a line of unit length with path limits vs and as.
double trapezoid_time(double vs, double as) {
  if (vs * vs / as >= 1.0) return 2.0 * std::sqrt(1.0 / as);
  return 1.0 / vs + vs / as;
}

struct LineCase {
  std::vector<double> start, goal, v, a;
};

class ToppraLine : public testing::TestWithParam<LineCase> {};

TEST_P(ToppraLine, MatchesTheClosedFormTime) {
  const LineCase& c = GetParam();
  const int dof = static_cast<int>(c.start.size());
  Eigen::MatrixXd w(2, dof);
  w.row(0) = Eigen::Map<const Eigen::RowVectorXd>(c.start.data(), dof);
  w.row(1) = Eigen::Map<const Eigen::RowVectorXd>(c.goal.data(), dof);
  const Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(c.v.data(), dof);
  const Eigen::VectorXd a = Eigen::Map<const Eigen::VectorXd>(c.a.data(), dof);
  const Eigen::ArrayXd span = (w.row(1) - w.row(0)).transpose().array().abs();
  const double vs = (v.array() / span).minCoeff(), as = (a.array() / span).minCoeff();
  const auto trajectory = make_toppra(w, v, a).compute_trajectory();
  ASSERT_TRUE(trajectory.has_value());
  EXPECT_NEAR(trajectory->duration(), trapezoid_time(vs, as), 0.01 * trapezoid_time(vs, as));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToppraLine,
    testing::Values(LineCase{{0.0}, {1.0}, {2.0}, {10.0}},                  // triangle: velocity never reached
                    LineCase{{0.0}, {3.0}, {1.0}, {10.0}},                  // long cruise
                    LineCase{{0.5, -1.0}, {-0.5, 2.0}, {1.0, 1.5}, {4.0, 2.0}},  // limits set by different joints
                    LineCase{{0.0, 0.0, 0.0}, {0.2, 0.0, -0.1}, {3.0, 3.0, 3.0}, {10.472, 10.472, 10.472}}));

struct RandomPath {
  Eigen::MatrixXd waypoints;
  Eigen::VectorXd v, a;
};

RandomPath random_path(int seed, int dof, int count) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> joint(-1.5, 1.5), vel(0.8, 2.5), acc(3.0, 12.0);
  RandomPath p{Eigen::MatrixXd(count, dof), Eigen::VectorXd(dof), Eigen::VectorXd(dof)};
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < dof; ++j) p.waypoints(i, j) = joint(rng);
  for (int j = 0; j < dof; ++j) {
    p.v[j] = vel(rng);
    p.a[j] = acc(rng);
  }
  return p;
}

void expect_admissible(const ConstAccelTrajectory& trajectory, const RandomPath& p, const std::string& label,
                       double rate = 2000.0) {
  const Eigen::VectorXd ts = sample_times(trajectory.duration(), rate);
  const Eigen::MatrixXd q = trajectory.evaluate(ts, 0);
  const Eigen::MatrixXd qd = trajectory.evaluate(ts, 1);
  const Eigen::MatrixXd qdd = trajectory.evaluate(ts, 2);
  EXPECT_LE(worst_ratio(qd, p.v), 1.0 + kRoundOff) << label;
  EXPECT_LE(worst_ratio(qdd, p.a), 1.0 + kRoundOff) << label;
  EXPECT_TRUE(q.row(0).isApprox(p.waypoints.row(0), 1e-12)) << label;
  EXPECT_TRUE(q.row(q.rows() - 1).isApprox(p.waypoints.row(p.waypoints.rows() - 1), 1e-12)) << label;
  EXPECT_LT(qd.row(0).norm(), 1e-12) << label;
  EXPECT_LT(qd.row(qd.rows() - 1).norm(), 1e-12) << label;
}

TEST(Toppra, RandomPathsStayWithinTheLimitsAtEverySample) {
  for (int seed = 0; seed < 12; ++seed) {
    const int dof = seed % 2 == 0 ? 7 : 14;
    RandomPath p = random_path(seed, dof, 3 + seed % 9);
    if (seed % 3 == 0) p.waypoints.row(1) = p.waypoints.row(2);  // the path rests between them
    for (int grid_points : {0, 100}) {
      const auto trajectory = make_toppra(p.waypoints, p.v, p.a, grid_points).compute_trajectory();
      const std::string label = "seed " + std::to_string(seed) + " grid " + std::to_string(grid_points);
      ASSERT_TRUE(trajectory.has_value()) << label;
      expect_admissible(*trajectory, p, label);
      // Time-optimal: some limit is (nearly) reached, so running faster would break it.
      const Eigen::VectorXd ts = sample_times(trajectory->duration(), 2000.0);
      const double tightest = std::max(worst_ratio(trajectory->evaluate(ts, 1), p.v),
                                       std::sqrt(worst_ratio(trajectory->evaluate(ts, 2), p.a)));
      EXPECT_GT(tightest, 0.99) << label;
    }
  }
}

TEST(Toppra, FineGridsStillFindTheTiming) {
  // 0 -> 1 with v = a = 1: accelerate for 1 s to the speed limit, then brake for 1 s.
  const Eigen::MatrixXd line = Eigen::Vector2d(0.0, 1.0);
  for (int grid_points : {2001, 6001, 6400, 12001}) {
    const auto trajectory = make_toppra(line, Eigen::VectorXd::Ones(1), Eigen::VectorXd::Ones(1), grid_points)
                                .compute_trajectory();
    ASSERT_TRUE(trajectory.has_value()) << grid_points;
    EXPECT_NEAR(trajectory->duration(), 2.0, 1e-3) << grid_points;
  }
  for (int seed = 0; seed < 24; ++seed) {
    const RandomPath p = random_path(100 + seed, seed % 2 == 0 ? 7 : 14, 4 + seed % 5);
    EXPECT_TRUE(make_toppra(p.waypoints, p.v, p.a, 6400).compute_trajectory().has_value()) << "seed " << seed;
  }
}

TEST(Toppra, LimitsHoldToRoundOffWhateverTheSearchTolerance) {
  // One joint zig-zagging between 0 and 1 (with some jitter) at v = a = 1.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  for (int count : {12, 20, 27, 33, 40}) {
    RandomPath p{Eigen::MatrixXd(count, 1), Eigen::VectorXd::Ones(1), Eigen::VectorXd::Ones(1)};
    for (int k = 0; k < count; ++k) p.waypoints(k, 0) = k % 2 + (count == 12 ? 0.0 : jitter(rng));
    for (int grid_points : {0, 100}) {
      for (double tolerance : {1e-9, 1e-6}) {
        const auto trajectory = make_toppra(p.waypoints, p.v, p.a, grid_points, tolerance).compute_trajectory();
        const std::string label = std::to_string(count) + " waypoints, grid " + std::to_string(grid_points) +
                                  ", tolerance " + std::to_string(tolerance);
        ASSERT_TRUE(trajectory.has_value()) << label;
        expect_admissible(*trajectory, p, label);
      }
    }
  }
}

TEST(Toppra, AutomaticGridComesCloseToAFineOne) {
  // Limits held between grid points cost little time once the grid follows the path's bends.
  for (int seed = 0; seed < 6; ++seed) {
    const RandomPath p = random_path(200 + seed, seed % 2 == 0 ? 7 : 14, 10);
    const auto fine = make_toppra(p.waypoints, p.v, p.a, 4001).compute_trajectory();
    const auto automatic = make_toppra(p.waypoints, p.v, p.a).compute_trajectory();
    ASSERT_TRUE(fine.has_value() && automatic.has_value()) << seed;
    EXPECT_NEAR(automatic->duration() / fine->duration(), 1.0, 0.01) << "seed " << seed;
  }
}

// Evenly spaced waypoints on a straight segment, as the interpolation planner lays them: the
// spline's curvature is round-off, which once made nearly parallel constraint rows look
// contradictory, and tiny moves make squared path speeds of 1e7 and more.
struct CollinearCase {
  int dof, count;
  double length, v, a;
};

class ToppraCollinear : public testing::TestWithParam<CollinearCase> {};

TEST_P(ToppraCollinear, TakesTheClosedFormTime) {
  const CollinearCase& c = GetParam();
  RandomPath p{Eigen::MatrixXd(c.count, c.dof), Eigen::VectorXd::Constant(c.dof, c.v),
               Eigen::VectorXd::Constant(c.dof, c.a)};
  // Joint j moves length * (1 - j / dof), every other one backwards, from its own start.
  Eigen::RowVectorXd start(c.dof), span(c.dof);
  for (int j = 0; j < c.dof; ++j) {
    start[j] = 0.1 * j - 0.4;
    span[j] = (j % 2 == 0 ? 1.0 : -1.0) * c.length * (1.0 - static_cast<double>(j) / c.dof);
  }
  for (int k = 0; k < c.count; ++k) p.waypoints.row(k) = start + span * (static_cast<double>(k) / (c.count - 1));
  const auto trajectory = make_toppra(p.waypoints, p.v, p.a).compute_trajectory();
  const std::string label = std::to_string(c.dof) + " joints, " + std::to_string(c.count) + " waypoints";
  ASSERT_TRUE(trajectory.has_value()) << label;
  expect_admissible(*trajectory, p, label);
  const double longest = span.cwiseAbs().maxCoeff();
  const double expected = trapezoid_time(c.v / longest, c.a / longest);
  EXPECT_NEAR(trajectory->duration() / expected, 1.0, 1e-4) << label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToppraCollinear,
    testing::Values(CollinearCase{1, 5, 0.2, 2.0, 10.0}, CollinearCase{1, 20, 0.2, 2.0, 10.0},
                    CollinearCase{1, 50, 0.2, 2.0, 10.0}, CollinearCase{1, 150, 0.2, 2.0, 10.0},
                    CollinearCase{1, 500, 0.2, 2.0, 10.0},
                    CollinearCase{14, 50, 0.3, 2.0, 10.472}, CollinearCase{14, 150, 0.3, 2.0, 10.472},
                    CollinearCase{14, 500, 2.5, 2.0, 10.472},  // cruises at the velocity limit
                    CollinearCase{3, 150, 1e-6, 2.0, 10.0}, CollinearCase{3, 150, 1e-9, 2.0, 10.0}));

TEST(Toppra, ManyWaypointsOnOtherShapes) {
  const Eigen::VectorXd v = Eigen::Vector3d::Constant(2.0), a = Eigen::Vector3d::Constant(10.0);
  for (int count : {50, 150, 500}) {
    // A circular arc of 3 rad in the first two joints, the third held.
    RandomPath arc{Eigen::MatrixXd(count, 3), v, a};
    for (int k = 0; k < count; ++k) {
      const double angle = 3.0 * k / (count - 1);
      arc.waypoints.row(k) << std::cos(angle), std::sin(angle), 0.3;
    }
    // The straight line from 0 to (0.2, -0.1) with its first and last waypoints repeated three times.
    RandomPath resting{Eigen::MatrixXd(count + 6, 3), v, a};
    for (int k = 0; k < count + 6; ++k) {
      const double f = std::clamp(k - 3, 0, count - 1) / (count - 1.0);
      resting.waypoints.row(k) << 0.2 * f, -0.1 * f, 0.3;
    }
    for (const auto& [name, path] : {std::pair{"arc", &arc}, std::pair{"resting ends", &resting}}) {
      const std::string label = std::string(name) + ", " + std::to_string(count) + " waypoints";
      const auto automatic = make_toppra(path->waypoints, v, a).compute_trajectory();
      const auto fine = make_toppra(path->waypoints, v, a, 4001).compute_trajectory();
      ASSERT_TRUE(automatic.has_value() && fine.has_value()) << label;
      expect_admissible(*automatic, *path, label);
      EXPECT_GT(automatic->duration(), fine->duration() * (1.0 - 1e-9)) << label;
      if (path == &arc) {
        EXPECT_NEAR(automatic->duration() / fine->duration(), 1.0, 0.01) << label;
      }
    }
    // The resting ends do not change the geometric path: its closed-form time stays close.
    const auto resting_time = make_toppra(resting.waypoints, v, a).compute_trajectory()->duration();
    EXPECT_NEAR(resting_time / trapezoid_time(2.0 / 0.2, 10.0 / 0.2), 1.0, 0.04) << count;
  }
}

TEST(Toppra, RefiningTheGridNeverSlowsTheTiming) {
  // Next to a resting end the next grid point's set reaches the speed ceiling while the stage's
  // own limits stay tight: a tolerance sized by that ceiling once let the passes overrun those
  // limits, and the final scaling doubled the time on coarse grids. Halving every interval
  // keeps a coarse profile admissible (the constraints' control points only tighten on
  // subdivision), and on these paths the finer grid is indeed never slower.
  const Eigen::VectorXd v = Eigen::Vector3d::Constant(2.0), a = Eigen::Vector3d::Constant(10.0);
  std::vector<std::pair<std::string, Eigen::MatrixXd>> paths;
  for (int count : {5, 20, 50, 150}) {
    Eigen::MatrixXd resting(count + 6, 3);
    for (int k = 0; k < count + 6; ++k) {
      const double f = std::clamp(k - 3, 0, count - 1) / (count - 1.0);
      resting.row(k) << 0.2 * f, -0.1 * f, 0.3;
    }
    paths.emplace_back("resting ends, " + std::to_string(count) + " waypoints", resting);
  }
  for (const auto& [label, waypoints] : paths) {
    const int segments = static_cast<int>(waypoints.rows()) - 1;
    double previous = std::numeric_limits<double>::infinity();
    for (int per_segment : {1, 2, 4, 8}) {
      const auto trajectory = make_toppra(waypoints, v, a, segments * per_segment + 1).compute_trajectory();
      ASSERT_TRUE(trajectory.has_value()) << label << ", " << per_segment;
      EXPECT_LE(trajectory->duration(), previous * (1.0 + 1e-9)) << label << ", " << per_segment;
      previous = trajectory->duration();
    }
  }
}

TEST(Toppra, CoarseGridsBeforeARestingEndStillFindTheTiming) {
  // 0 -> 2 -> 0 at v = 1, a = 2: on 6 to 9 grid points the largest speed at the point before
  // the last could only be followed by rest there and at the end, an interval that takes forever.
  Eigen::MatrixXd w(3, 1);
  w << 0.0, 2.0, 0.0;
  RandomPath p{w, Eigen::VectorXd::Ones(1), Eigen::VectorXd::Constant(1, 2.0)};
  const auto fine = make_toppra(w, p.v, p.a, 4001).compute_trajectory();
  ASSERT_TRUE(fine.has_value());
  for (int grid_points = 5; grid_points <= 12; ++grid_points) {
    const auto trajectory = make_toppra(w, p.v, p.a, grid_points).compute_trajectory();
    const std::string label = std::to_string(grid_points) + " grid points";
    ASSERT_TRUE(trajectory.has_value()) << label;
    expect_admissible(*trajectory, p, label);
    // Coarse grids cost time (the limits hold between grid points), but not a runaway amount.
    EXPECT_GT(trajectory->duration(), fine->duration() * (1.0 - 1e-9)) << label;
    EXPECT_LT(trajectory->duration(), fine->duration() * 1.3) << label;
  }
}

// The benchmark's random paths: 7 joints, waypoints uniform in [-1.5, 1.5], v = 2, a = 10.472.
RandomPath uniform_arm_path(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> joint(-1.5, 1.5);
  RandomPath p{Eigen::MatrixXd(count, 7), Eigen::VectorXd::Constant(7, 2.0), Eigen::VectorXd::Constant(7, 10.472)};
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < 7; ++j) p.waypoints(i, j) = joint(rng);
  return p;
}

TEST(Toppra, LongRandomPathsFindTheTiming) {
  // Seeds on which the greedy pass used to stop at the point before the end.
  struct Case {
    int count, grid_points;
    std::vector<unsigned> seeds;
  };
  const std::vector<Case> cases = {{20, 100, {5003, 5004, 5010, 5000}},
                                   {80, 0, {5075, 5086, 5001}},
                                   {80, 100, {5009, 5010, 5002}},
                                   {160, 0, {5019, 5024}},
                                   {160, 100, {5011, 5014, 5003}}};
  for (const Case& c : cases) {
    for (unsigned seed : c.seeds) {
      const RandomPath p = uniform_arm_path(seed, c.count);
      const auto trajectory = make_toppra(p.waypoints, p.v, p.a, c.grid_points).compute_trajectory();
      const std::string label = std::to_string(c.count) + " waypoints, grid " + std::to_string(c.grid_points) +
                                ", seed " + std::to_string(seed);
      ASSERT_TRUE(trajectory.has_value()) << label;
      expect_admissible(*trajectory, p, label, 100.0);
    }
  }
}

TEST(Toppra, TinyTolerancesStayAboveRoundOff) {
  for (double tolerance : {1e-11, 1e-12, 1e-14, 0.0}) {
    for (unsigned seed = 7000; seed < 7008; ++seed) {
      const RandomPath p = uniform_arm_path(seed, 20);
      const auto trajectory = make_toppra(p.waypoints, p.v, p.a, 0, tolerance).compute_trajectory();
      const std::string label = "tolerance " + std::to_string(tolerance) + ", seed " + std::to_string(seed);
      ASSERT_TRUE(trajectory.has_value()) << label;
      expect_admissible(*trajectory, p, label);
    }
  }
  const RandomPath p = uniform_arm_path(7000, 3);
  for (double bad : {-1e-9, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(make_toppra(p.waypoints, p.v, p.a, 0, bad), std::invalid_argument) << bad;
}

TEST(Toppra, EvaluationIsConsistentWithDifferentiation) {
  const RandomPath p = random_path(3, 7, 6);
  const auto trajectory = make_toppra(p.waypoints, p.v, p.a).compute_trajectory();
  ASSERT_TRUE(trajectory.has_value());
  const double h = 1e-6;
  for (double t : {0.1, 0.37, 0.5 * trajectory->duration(), trajectory->duration() - 0.1}) {
    Eigen::VectorXd around(2);
    around << t - h, t + h;
    const Eigen::MatrixXd q = trajectory->evaluate(around, 0), qd = trajectory->evaluate(around, 1);
    Eigen::VectorXd at(1);
    at << t;
    EXPECT_TRUE(((q.row(1) - q.row(0)) / (2 * h)).isApprox(trajectory->evaluate(at, 1), 1e-5)) << t;
    EXPECT_TRUE(((qd.row(1) - qd.row(0)) / (2 * h)).isApprox(trajectory->evaluate(at, 2), 1e-3)) << t;
  }
  // Times outside [0, T] are clamped.
  Eigen::VectorXd outside(2);
  outside << -1.0, trajectory->duration() + 1.0;
  const Eigen::MatrixXd q = trajectory->evaluate(outside, 0);
  EXPECT_TRUE(q.row(0).isApprox(p.waypoints.row(0), 1e-12));
  EXPECT_TRUE(q.row(1).isApprox(p.waypoints.row(5), 1e-12));
}

TEST(Toppra, DesiredDurationStretchesOrKeepsTheOptimum) {
  std::vector<std::string> warnings;
  set_log_handler([&](LogLevel level, std::string_view message) {
    if (level == LogLevel::Warning) warnings.emplace_back(message);
  });
  const RandomPath p = random_path(5, 7, 5);
  Toppra toppra = make_toppra(p.waypoints, p.v, p.a);
  const double optimal = toppra.compute_trajectory()->duration();

  // The end time is the request itself, so int(T f) samples come out as asked.
  for (double wanted : {2.5 * optimal, 10.0, 11.0, 12.3, 15.0, 17.0, 20.0}) {
    ASSERT_GT(wanted, optimal);
    toppra.set_desired_duration(wanted);
    const auto stretched = toppra.compute_trajectory();
    ASSERT_TRUE(stretched.has_value());
    EXPECT_EQ(stretched->duration(), wanted);
    expect_admissible(*stretched, p, "stretched to " + std::to_string(wanted));
  }
  EXPECT_TRUE(warnings.empty());
  EXPECT_THROW(toppra.set_desired_duration(std::numeric_limits<double>::infinity()), std::invalid_argument);

  for (double too_short : {0.0, 0.5 * optimal, optimal}) {
    toppra.set_desired_duration(too_short);
    const auto kept = toppra.compute_trajectory();
    ASSERT_TRUE(kept.has_value());
    EXPECT_DOUBLE_EQ(kept->duration(), optimal);
  }
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("time-optimal duration"), std::string::npos);
  set_log_handler({});
}

TEST(Toppra, ReturnsNoneWhenNoTimingExists) {
  Eigen::MatrixXd w(3, 2);
  w << 0, 0, 0.5, 1, 1, 0;
  // A joint that must move but may not.
  EXPECT_FALSE(make_toppra(w, Eigen::Vector2d(1.0, 0.0), Eigen::Vector2d(5.0, 5.0)).compute_trajectory());
  // A joint that may not accelerate.
  EXPECT_FALSE(make_toppra(w, Eigen::Vector2d(1.0, 1.0), Eigen::Vector2d(5.0, 0.0)).compute_trajectory());
  // Not-a-number waypoints.
  w(1, 1) = std::nan("");
  EXPECT_FALSE(make_toppra(w, Eigen::Vector2d(1.0, 1.0), Eigen::Vector2d(5.0, 5.0)).compute_trajectory());
}

TEST(Toppra, JointsThatDoNotMoveNeedNoLimits) {
  Eigen::MatrixXd w(3, 2);
  w << 0, 0.3, 0.5, 0.3, 1, 0.3;
  const auto trajectory = make_toppra(w, Eigen::Vector2d(1.0, 0.0), Eigen::Vector2d(5.0, 0.0)).compute_trajectory();
  ASSERT_TRUE(trajectory.has_value());
  EXPECT_GT(trajectory->duration(), 0.0);
}

TEST(Toppra, StationaryPathTakesNoTimeUnlessAsked) {
  const Eigen::MatrixXd w = Eigen::MatrixXd::Constant(4, 3, 0.7);
  Toppra toppra = make_toppra(w, Eigen::Vector3d::Ones(), Eigen::Vector3d::Ones());
  EXPECT_EQ(toppra.compute_trajectory()->duration(), 0.0);
  toppra.set_desired_duration(1.5);
  const auto held = toppra.compute_trajectory();
  EXPECT_EQ(held->duration(), 1.5);
  const Eigen::MatrixXd q = held->evaluate(Eigen::Vector3d(0.0, 0.7, 1.5), 0);
  EXPECT_TRUE((q.array() == 0.7).all());
  EXPECT_TRUE((held->evaluate(Eigen::Vector3d(0.0, 0.7, 1.5), 1).array() == 0.0).all());
}

TEST(Toppra, RejectsConstraintsOfTheWrongSize) {
  EXPECT_THROW(make_toppra(Eigen::MatrixXd::Zero(2, 3), Eigen::Vector2d::Ones(), Eigen::Vector3d::Ones()),
               std::invalid_argument);
  EXPECT_THROW(JointVelocityConstraint(Eigen::Vector2d(1.0, -1.0)), std::invalid_argument);
}

}  // namespace
}  // namespace plenix::platform::topp
