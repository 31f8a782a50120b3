/*
 * Checks the time-optimal generator on a three-joint fixture robot and on the 14-joint arms model.
 * It reparameterises the waypoint path, then samples it at the control frequency into int(T f)
 * rows, never fewer than two, from 0 to T. The result offers the samples as positions, velocities
 * and accelerations, and also under the keys ts, qs, qds and qdds. A desired duration in the
 * record stretches the motion; a duration shorter than the optimum is replaced by the optimum with
 * a warning. The record is checked at construction, and the waypoints and model size at each call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/platform/topp/topp_log.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "tests/support/arms_only.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

class ToppraTrajectory : public ::testing::Test {
 protected:
  ToppraTrajectory() : robot_(testing::make_robot({"a", "b", "c"}, {1.0, 2.0, 1.5})), waypoints_(4, 3) {
    waypoints_ << 0.0, 0.0, 0.0, 0.5, -0.3, 0.2, 0.9, 0.1, 0.6, 1.2, 0.4, 0.3;
  }
  // Builds a generator on the shared fixture robot. An unset duration means time-optimal, and
  // verbose sets the engine's global log level.
  TOPPRATrajectoryGenerator make(std::optional<double> duration = std::nullopt, bool verbose = true) {
    auto config = std::make_shared<configs::ToppraTrajectoryConfig>();
    config->duration = duration;
    config->verbose = verbose;
    return TOPPRATrajectoryGenerator(robot_, config);
  }
  std::shared_ptr<utils::RobotWrapper> robot_;
  Eigen::MatrixXd waypoints_;
};

TEST_F(ToppraTrajectory, TimeOptimalResultIsSampledAtTheControlFrequency) {
  auto generator = make();
  // Acceleration limits default to 10.472 for every joint, while velocity limits come from the
  // model.
  EXPECT_EQ(generator.joint_acc_limits(), Eigen::Vector3d::Constant(10.472));
  EXPECT_EQ(generator.joint_vel_limits(), Eigen::Vector3d(1.0, 2.0, 1.5));
  const TrajectoryResult r = generator.process_trajectory(waypoints_, {.control_frequency = 50.0});
  EXPECT_EQ(r.method, "toppra");
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"method", "ts", "qs", "qds", "qdds", "duration", "positions",
                                                "velocities", "accelerations", "times"}));
  const double T = *r.duration;
  // M = floor(T × 50), and ts spans 0 to T with M - 1 steps, so the first step is T / (M - 1).
  const auto M = static_cast<Eigen::Index>(std::floor(T * 50.0));
  ASSERT_EQ(r.ts().size(), M);
  EXPECT_EQ(r.ts()[0], 0.0);
  EXPECT_DOUBLE_EQ(r.ts()[M - 1], T);
  EXPECT_NEAR(r.ts()[1] - r.ts()[0], T / static_cast<double>(M - 1), 1e-12);
  EXPECT_EQ(r.qs().rows(), M);
  // qs and qdds refer to the same stored matrices as positions and accelerations, not copies.
  EXPECT_EQ(&r.qs(), &r.positions);
  EXPECT_EQ(&r.matrix("qdds"), &*r.accelerations);
  EXPECT_TRUE(r.positions.row(0).isApprox(waypoints_.row(0), 1e-12));
  EXPECT_TRUE(r.positions.row(M - 1).isApprox(waypoints_.row(3), 1e-12));
  const Eigen::Array3d v(1.0, 2.0, 1.5);
  EXPECT_TRUE(((r.velocities.array().abs().rowwise() / v.transpose()) <= 1.0 + 1e-6).all());
  EXPECT_LE(r.accelerations->cwiseAbs().maxCoeff(), 10.472 * (1 + 1e-6));
  // The same generator serves again, and the frequency only changes the sampling.
  const TrajectoryResult again = generator.process_trajectory(waypoints_);
  EXPECT_EQ(*again.duration, T);
  EXPECT_EQ(again.ts().size(), static_cast<Eigen::Index>(std::floor(T * 100.0)));
}

TEST_F(ToppraTrajectory, SampleCountDropsTheFractionButKeepsBothEnds) {
  auto generator = make();
  const double T = *generator.process_trajectory(waypoints_).duration;
  // int(T f) samples, but never fewer than the two ends.
  for (const auto& [frequency, count] : {std::pair{0.5 / T, 2}, std::pair{1.5 / T, 2}, std::pair{3.5 / T, 3}}) {
    const TrajectoryResult r = generator.process_trajectory(waypoints_, {.control_frequency = frequency});
    ASSERT_EQ(r.ts().size(), count) << frequency;
    EXPECT_EQ(r.ts()[0], 0.0);
    EXPECT_EQ(r.ts()[count - 1], T);
    EXPECT_TRUE(r.positions.row(0).isApprox(waypoints_.row(0), 1e-12));
    EXPECT_TRUE(r.positions.row(count - 1).isApprox(waypoints_.row(3), 1e-12));
  }
}

TEST_F(ToppraTrajectory, ShortMovesStillEndAtTheGoal) {
  // Moves far shorter than one control period once gave no sample or only the start.
  auto generator = make();
  // Length 0 makes all three waypoints equal, yet the result must still hold a start row and a
  // goal row at rest.
  for (double length : {1e-3, 1e-6, 1e-9, 0.0}) {
    Eigen::MatrixXd waypoints(3, 3);
    waypoints.row(0) << 0.1, -0.2, 0.3;
    waypoints.row(1) = waypoints.row(0) + Eigen::RowVector3d(0.5, 0.2, -0.1) * length;
    waypoints.row(2) = waypoints.row(0) + Eigen::RowVector3d(1.0, 0.3, -0.4) * length;
    const TrajectoryResult r = generator.process_trajectory(waypoints);
    const Eigen::Index last = r.positions.rows() - 1;
    ASSERT_GE(r.positions.rows(), 2) << length;
    EXPECT_EQ(r.ts()[0], 0.0) << length;
    EXPECT_EQ(r.ts()[last], *r.duration) << length;
    EXPECT_TRUE(r.positions.row(0).isApprox(waypoints.row(0), 1e-14)) << length;
    EXPECT_TRUE(r.positions.row(last).isApprox(waypoints.row(2), 1e-14)) << length;
    EXPECT_LT(r.velocities.row(last).norm(), 1e-12) << length;
  }
}

TEST_F(ToppraTrajectory, DesiredDurationStretchesOrWarns) {
  const double optimal = *make().process_trajectory(waypoints_).duration;
  {
    ScopedLogCapture capture;
    const TrajectoryResult r = make(2.0 * optimal).process_trajectory(waypoints_);
    EXPECT_NEAR(*r.duration, 2.0 * optimal, 1e-9);
    EXPECT_TRUE(r.positions.row(r.positions.rows() - 1).isApprox(waypoints_.row(3), 1e-12));
  }
  // Zero and half the optimum are both too short, so the optimum is kept and a warn-level record
  // mentioning the time-optimal duration must appear.
  for (double too_short : {0.0, 0.5 * optimal}) {
    ScopedLogCapture capture;
    const TrajectoryResult r = make(too_short).process_trajectory(waypoints_);
    EXPECT_DOUBLE_EQ(*r.duration, optimal);
    bool warned = false;
    for (const auto& record : capture.records())
      warned = warned || (record.level == spdlog::level::warn &&
                          record.message.find("time-optimal duration") != std::string::npos);
    EXPECT_TRUE(warned) << too_short;
  }
}

TEST_F(ToppraTrajectory, FixedDurationComesBackAsRequested) {
  ASSERT_LT(*make().process_trajectory(waypoints_).duration, 2.0);
  for (double wanted : {2.0, 3.0, 5.0, 7.0, 9.1, 10.0}) {
    const TrajectoryResult r = make(wanted).process_trajectory(waypoints_);
    EXPECT_EQ(*r.duration, wanted);
    // int(T f): 5.0 s at 100 Hz is 500 samples, not 499.
    EXPECT_EQ(r.ts().size(), static_cast<Eigen::Index>(wanted * 100.0 + 0.5)) << wanted;
    EXPECT_EQ(r.ts()[r.ts().size() - 1], wanted);
  }
}

TEST_F(ToppraTrajectory, VerboseSetsTheEngineLogLevel) {
  // Only construction happens here. The level is global engine state, so each make overwrites what
  // the previous one set.
  make(std::nullopt, false);
  EXPECT_EQ(platform::topp::log_level(), platform::topp::LogLevel::Warning);
  make();
  EXPECT_EQ(platform::topp::log_level(), platform::topp::LogLevel::Info);
}

TEST_F(ToppraTrajectory, Failures) {
  // A joint that must move without a velocity allowance.
  auto frozen = TOPPRATrajectoryGenerator(testing::make_robot({"a", "b", "c"}, {1.0, 0.0, 1.0}),
                                          std::make_shared<configs::ToppraTrajectoryConfig>());
  try {
    frozen.process_trajectory(waypoints_);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Fail to parameterize path");
  }
  auto generator = make();
  try {
    generator.process_trajectory(Eigen::MatrixXd::Zero(3, 4));
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Waypoints have 4 DOF, expected 3");
  }
  // NaN and infinite durations are refused by the constructor, before any waypoints are seen.
  for (double bad : {std::nan(""), HUGE_VAL}) EXPECT_THROW(make(bad), InvalidArgumentError) << bad;
  // The robot's model changed size after the generator was built.
  robot_->model = testing::make_robot(4)->model;
  EXPECT_THROW(generator.process_trajectory(waypoints_), FailedPreconditionError);
}

TEST(ToppraTrajectoryOnOrun1, StraightArmMoveThroughManyWaypoints) {
  // What the interpolation planner hands over: the 14 arm joints along a straight line in
  // small even steps. The time is that of the joint with the longest move.
  const auto robot = test_support::arms_only();
  const Eigen::VectorXd velocity_limits = utils::get_joint_velocity_limits(*robot);
  ASSERT_EQ(velocity_limits.size(), 14);
  Eigen::RowVectorXd start(14), goal(14);
  for (int j = 0; j < 14; ++j) {
    start[j] = 0.05 * (j % 7) - 0.2;
    // Left joints move +0.3 and right joints -0.25, each scaled by 1 - 0.1 (j mod 7), so j = 0 and
    // j = 7 move farthest.
    goal[j] = start[j] + (j < 7 ? 0.3 : -0.25) * (1.0 - 0.1 * (j % 7));
  }
  auto generator = TOPPRATrajectoryGenerator(robot, std::make_shared<configs::ToppraTrajectoryConfig>());
  for (int count : {20, 50, 150, 500}) {
    Eigen::MatrixXd waypoints(count, 14);
    for (int k = 0; k < count; ++k) waypoints.row(k) = start + (goal - start) * (static_cast<double>(k) / (count - 1));
    const TrajectoryResult r = generator.process_trajectory(waypoints, {.control_frequency = 1000.0});
    const Eigen::ArrayXd span = (goal - start).transpose().cwiseAbs().array();
    // In path units s from 0 to 1, vs is the fastest path speed every joint allows, and as the
    // fastest path acceleration. If accelerating at as to mid-path reaches a peak speed sqrt(as)
    // no higher than vs, the profile is a triangle lasting 2 / sqrt(as). Otherwise it is a
    // trapezoid lasting 1 / vs + vs / as.
    const double vs = (velocity_limits.array() / span).minCoeff(), as = (10.472 / span).minCoeff();
    const double expected = vs * vs >= as ? 2.0 / std::sqrt(as) : 1.0 / vs + vs / as;
    EXPECT_NEAR(*r.duration / expected, 1.0, 1e-4) << count;
    // Here the bounds get only 1e-12 slack, far tighter than the 1e-6 used in the fixture tests.
    EXPECT_TRUE(((r.velocities.array().abs().rowwise() / velocity_limits.transpose().array()) <= 1 + 1e-12).all());
    EXPECT_LE(r.accelerations->cwiseAbs().maxCoeff(), 10.472 * (1 + 1e-12)) << count;
    EXPECT_TRUE(r.positions.row(r.positions.rows() - 1).isApprox(goal, 1e-9)) << count;
  }
}

}  // namespace
}  // namespace plenix::smooth_trajectory
