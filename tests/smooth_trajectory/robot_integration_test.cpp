/*
 * Runs every registered trajectory processor on the 14-joint arms-only model and checks the
 * time-optimal one more closely. Processors are looked up by name in the registry together with
 * their default records, so each name the registry lists is covered. A second test checks that the
 * time-optimal path keeps every joint within its position limits, both when a joint is held near a
 * limit and for random waypoints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "plenix/core/errors.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/trajectory_registry.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "tests/support/arms_only.hpp"

namespace plenix::smooth_trajectory {
namespace {

TEST(TrajectoryProcessorsOnOrun1, ArmWaypointsThroughEveryProcessor) {
  const auto robot = test_support::arms_only();
  // The full model is loaded only to get a DOF count that the reduced model must refuse.
  const auto full = utils::RobotWrapper::from_urdf(test_support::description_base("orun_1") + "_collision_spheres.urdf");
  ASSERT_EQ(utils::get_robot_dof(*robot), 14);
  const auto limits = utils::get_joint_position_limits(*robot);
  std::mt19937 rng(5);
  Eigen::MatrixXd waypoints(6, 14);
  int column = 0;
  // Columns are filled in the iteration order of the limits table. Each value lies between half
  // the joint's lower and half its upper limit, and the fixed seed gives the same waypoints on
  // every run.
  for (const auto& [name, range] : limits) {
    std::uniform_real_distribution<double> within(0.5 * range.first, 0.5 * range.second);
    for (int row = 0; row < 6; ++row) waypoints(row, column) = within(rng);
    ++column;
  }
  const Eigen::VectorXd velocity_limits = utils::get_joint_velocity_limits(*robot);

  for (const std::string& name : list_available_processors()) {
    SCOPED_TRACE(name);
    const auto processor = get_trajectory_processor(name)(robot, get_trajectory_config(name));
    const TrajectoryResult r = processor->process_trajectory(waypoints);
    EXPECT_EQ(r.method, name);
    EXPECT_EQ(r.positions.cols(), 14);
    EXPECT_TRUE(r.positions.allFinite() && r.velocities.allFinite());
    EXPECT_TRUE(r.positions.row(r.positions.rows() - 1).isApprox(waypoints.row(5), 1e-9));
    if (name == "toppra") {
      // Only toppra is held to the model's velocity limits and the 10.472 acceleration bound, each
      // with a relative slack of 1e-6.
      EXPECT_TRUE(((r.velocities.array().abs().rowwise() / velocity_limits.transpose().array()) <= 1 + 1e-6).all());
      EXPECT_LE(r.accelerations->cwiseAbs().maxCoeff(), 10.472 * (1 + 1e-6));
    }
    // Full-model rows do not fit the reduced model.
    EXPECT_THROW(processor->process_trajectory(Eigen::MatrixXd::Zero(3, utils::get_robot_dof(*full))),
                 InvalidArgumentError);
  }
  // The jerk-limited smoother takes the arm rows of its table, in model order.
  const RuckigTrajectorySmoothing smoother(robot, std::make_shared<configs::RuckigTrajectorySmoothingConfig>());
  EXPECT_EQ(smoother.get_joint_names(), utils::get_joint_names(*robot));
  // Index 0 is the first arm joint in model order; its expected limit is 180 degrees per second
  // converted to radians and halved.
  EXPECT_NEAR(smoother.input().max_velocity[0], 180.0 * M_PI / 180.0 / 2.0, 1e-12);
}

TEST(TrajectoryProcessorsOnOrun1, TimeOptimalPathStaysWithinThePositionLimits) {
  const auto robot = test_support::arms_only();
  const auto names = utils::get_joint_names(*robot);
  const auto limits = utils::get_joint_position_limits(*robot);
  const auto processor = get_trajectory_processor("toppra")(robot, get_trajectory_config("toppra"));
  const auto expect_within = [&](const TrajectoryResult& r, const std::string& label) {
    for (int j = 0; j < 14; ++j) {
      const auto [lower, upper] = limits.at(names[static_cast<size_t>(j)]);
      EXPECT_LE(r.positions.col(j).maxCoeff(), upper) << label << " " << names[static_cast<size_t>(j)];
      EXPECT_GE(r.positions.col(j).minCoeff(), lower) << label << " " << names[static_cast<size_t>(j)];
    }
  };
  // L_arm_j1 lifted to 2.9 and held (upper limit 3.0).
  const auto lifted_joint = std::find(names.begin(), names.end(), "L_arm_j1") - names.begin();
  Eigen::MatrixXd lifted = Eigen::MatrixXd::Zero(4, 14);
  // Rows 1 and 2 are equal, so the joint waits at 2.9, and the path around that wait must not
  // overshoot toward the 3.0 limit.
  lifted.col(lifted_joint) << 0.0, 2.9, 2.9, 0.0;
  const TrajectoryResult held = processor->process_trajectory(lifted, {.control_frequency = 1000.0});
  EXPECT_LE(held.positions.col(lifted_joint).maxCoeff(), 2.9);
  expect_within(held, "lifted");
  // Random waypoints anywhere within the limits.
  std::mt19937 rng(17);
  for (int trial = 0; trial < 10; ++trial) {
    // Trials grow from 3 to 12 waypoints drawn anywhere within each joint's full range, so points
    // near the limits are included.
    Eigen::MatrixXd waypoints(3 + trial, 14);
    for (int j = 0; j < 14; ++j) {
      const auto [lower, upper] = limits.at(names[static_cast<size_t>(j)]);
      std::uniform_real_distribution<double> within(lower, upper);
      for (Eigen::Index row = 0; row < waypoints.rows(); ++row) waypoints(row, j) = within(rng);
    }
    expect_within(processor->process_trajectory(waypoints, {.control_frequency = 500.0}),
                  "trial " + std::to_string(trial));
  }
}

}  // namespace
}  // namespace plenix::smooth_trajectory
