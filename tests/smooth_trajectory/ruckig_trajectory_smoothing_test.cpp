/*
 * Checks the jerk-limited smoother: how it builds per-joint velocity, acceleration and jerk limits
 * from the model's joint names and a table, how it names joints when the model has too few names,
 * and that its samples reach every waypoint at rest within the limits. record builds a Ruckig
 * record from a safety factor and a time step. arm_names lists the fourteen arm joints in the
 * order the generic names start with.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

constexpr double kDeg = M_PI / 180.0;

std::shared_ptr<configs::RuckigTrajectorySmoothingConfig> record(double safety_factor = 2.0, double dt = 0.01) {
  auto config = std::make_shared<configs::RuckigTrajectorySmoothingConfig>();
  config->safety_factor = safety_factor;
  config->dt = dt;
  return config;
}

// Left arm joints 1 to 7, then right arm joints 1 to 7.
std::vector<std::string> arm_names() {
  std::vector<std::string> names;
  for (const char* side : {"L", "R"})
    for (int k = 1; k <= 7; ++k) names.push_back(std::string(side) + "_arm_j" + std::to_string(k));
  return names;
}

TEST(RuckigTrajectorySmoothing, LimitsFollowTheModelJointNames) {
  const auto robot = testing::make_robot({"torso_j1", "L_arm_j3", "L_th_j0", "head_j3", "L_ff_j1"},
                                         std::vector<double>(5, 1.0));
  struct Case {
    double safety_factor;
    std::vector<double> velocity;  // deg/s before the safety factor
  };
  for (const Case& c : {Case{2.0, {120, 220, 300, 180, 180}}, Case{1.0, {120, 220, 300, 180, 180}},
                        Case{4.0, {120, 220, 300, 180, 180}}}) {
    const RuckigTrajectorySmoothing smoother(robot, record(c.safety_factor));
    const auto& in = smoother.input();
    for (int k = 0; k < 5; ++k) {
      // Velocity is the table's degrees per second in radians over the safety factor; for example,
      // L_arm_j3 at 220 with factor 2 gives 220 × π/180 / 2 ≈ 1.919862. Jerk is ten times
      // acceleration for each joint.
      EXPECT_NEAR(in.max_velocity[k], c.velocity[static_cast<size_t>(k)] * kDeg / c.safety_factor, 1e-12);
      EXPECT_NEAR(in.max_jerk[k], 10.0 * in.max_acceleration[k], 1e-9);
    }
  }
  const RuckigTrajectorySmoothing smoother(robot, record());
  EXPECT_NEAR(smoother.input().max_velocity[1], 1.919862, 1e-6);     // L_arm_j3
  EXPECT_NEAR(smoother.input().max_acceleration[0], 3.490659, 1e-6);  // torso_j1
  EXPECT_NEAR(smoother.input().max_jerk[2], 69.81317, 1e-5);          // L_th_j0
  // The expected 180 degrees per second comes from the fall-back, so 180 × π/180 / 2 ≈ 1.570796.
  EXPECT_NEAR(smoother.input().max_velocity[3], 1.570796, 1e-6);     // no row: fall-back
}

TEST(RuckigTrajectorySmoothing, GenericNamesWhenTheModelHasTooFew) {
  auto robot = testing::make_robot(21);
  // Three names no longer cover 21 DOF, so the smoother uses its generic list; indices past the
  // named entries become joint_<index> and get 90 degrees per second.
  robot->model->names.resize(3);  // the root and two joints
  const RuckigTrajectorySmoothing smoother(robot, record());
  const auto names = smoother.get_joint_names();
  ASSERT_EQ(names.size(), 21u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 14), arm_names());
  EXPECT_EQ(names[18], "head_j2");
  EXPECT_EQ(names[19], "joint_19");
  EXPECT_EQ(names[20], "joint_20");
  EXPECT_NEAR(smoother.input().max_velocity[20], 90.0 * kDeg, 1e-12);

  robot->model = nullptr;  // no model at all: nothing to count the DOF from
  EXPECT_THROW(RuckigTrajectorySmoothing(robot, record()), RuntimeError);
}

TEST(RuckigTrajectorySmoothing, PassesThroughEveryWaypointWithinTheLimits) {
  const auto robot = testing::make_robot(arm_names(), std::vector<double>(14, 1.0));
  RuckigTrajectorySmoothing smoother(robot, record());
  Eigen::MatrixXd waypoints = Eigen::MatrixXd::Zero(4, 14);
  // Row 1 spreads the joints from -0.5 to 0.8, row 2 repeats it as a zero-length segment, and row
  // 3 sends every joint to 0.3.
  waypoints.row(1).setLinSpaced(-0.5, 0.8);
  waypoints.row(2) = waypoints.row(1);
  waypoints.row(3).setConstant(0.3);
  const TrajectoryResult r = smoother.process_trajectory(waypoints, {.control_frequency = 7.0});
  EXPECT_EQ(r.method, "ruckig");
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"method", "positions", "velocities"}));
  EXPECT_EQ(r.positions.cols(), 14);
  EXPECT_EQ(r.positions.rows(), r.velocities.rows());
  // Each waypoint after the first is a sample, reached at rest.
  int reached = 1;
  // Waypoints must appear in order as exact sample rows, each with exactly zero velocity; reached
  // counts them from waypoint 1.
  for (Eigen::Index row = 0; row < r.positions.rows() && reached < 4; ++row)
    if (r.positions.row(row) == waypoints.row(reached)) {
      EXPECT_TRUE(r.velocities.row(row).isZero(0.0));
      ++reached;
    }
  EXPECT_EQ(reached, 4);
  EXPECT_EQ(r.positions.row(r.positions.rows() - 1), waypoints.row(3));
  const auto& in = smoother.input();
  Eigen::MatrixXd all(r.positions.rows() + 1, 14);
  all << waypoints.row(0), r.positions;
  // The checks assume samples are dt = 0.01 s apart, not the 7 Hz option. The waypoint-0 row is
  // prepended to the samples, and differences give velocity over 0.01 and acceleration over 0.01²
  // = 1e-4. k starts at 2 so that both differences have their earlier rows.
  for (Eigen::Index k = 2; k < all.rows(); ++k) {
    const Eigen::ArrayXd vel = (all.row(k) - all.row(k - 1)).transpose().array() / 0.01;
    const Eigen::ArrayXd acc = (all.row(k) - 2 * all.row(k - 1) + all.row(k - 2)).transpose().array() / 1e-4;
    EXPECT_TRUE((vel.abs() <= in.max_velocity.array() * (1 + 1e-6)).all()) << k;
    EXPECT_TRUE((acc.abs() <= in.max_acceleration.array() * (1 + 1e-6)).all()) << k;
  }
  // A second call on the same processor starts from rest again and gives the same samples.
  EXPECT_EQ(smoother.process_trajectory(waypoints).positions, r.positions);
}

TEST(RuckigTrajectorySmoothing, GeneratorErrorsNameTheSegment) {
  RuckigTrajectorySmoothing smoother(testing::make_robot(2), record());
  Eigen::MatrixXd waypoints = Eigen::MatrixXd::Identity(3, 2);
  waypoints(2, 1) = std::nan("");
  try {
    smoother.process_trajectory(waypoints);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    // Segments count from 1, so the NaN in waypoint 2, column 1 is reported as segment 2 and
    // target_position[1].
    EXPECT_NE(std::string(e.what()).find("segment 2 (waypoint 1 to 2)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("target_position[1]"), std::string::npos) << e.what();
  }
  EXPECT_THROW(smoother.process_trajectory(Eigen::MatrixXd::Zero(2, 3)), InvalidArgumentError);
}

}  // namespace
}  // namespace plenix::smooth_trajectory
