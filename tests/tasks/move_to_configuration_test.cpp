/*
 * Checks the move-to-configuration task on two robot types, with OMPL seeded once per suite and
 * one task per type built through robot_type and cached. The tests cover a timed trajectory that
 * starts and ends at the request and stays collision-free within position, velocity and
 * acceleration limits without touching the joint state. They also cover planning failures wrapped
 * under a fixed prefix and logged, and an unsupported planner name shown as written.
 */
#include "plenix/tasks/move_to_configuration_task.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/plan.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

// One task per robot type, built on first use and kept for the suite.
class MoveToConfigurationTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { plan::seed_ompl(5); }
  static void TearDownTestSuite() { tasks.clear(); }
  // GetParam is only valid while a parameterized test runs, so the task is built lazily from test
  // bodies on first use per type.
  static MoveToConfigurationTask& task() {
    auto& slot = tasks[GetParam()];
    if (!slot) {
      slot = std::make_unique<MoveToConfigurationTask>(
          MoveToConfigurationTask::Options{.robot_type = GetParam(), .visualize = false, .planner_type = "ompl"});
    }
    return *slot;
  }
  static std::map<std::string, std::unique_ptr<MoveToConfigurationTask>> tasks;
};
std::map<std::string, std::unique_ptr<MoveToConfigurationTask>> MoveToConfigurationTest::tasks;

TEST_P(MoveToConfigurationTest, TimedMotionStartsAndEndsAtTheRequestAndStaysValid) {
  MotionManager& mm = *task().motion_manager;
  const JointMap start = mm.get_joint_pos_dict();
  JointMap goal = start;
  // The goal differs from the start in two joints, one on each arm.
  goal.insert_or_assign("L_arm_j1", start.at("L_arm_j1") + 0.4);
  goal.insert_or_assign("R_arm_j4", start.at("R_arm_j4") - 0.3);
  const Eigen::VectorXd before = mm.get_joint_pos();
  const TaskTrajectory result = task().run({.goal_configuration_dict = goal, .visualize_result = false});
  // Every timing field must be present; ASSERT stops the test before any of them is dereferenced.
  ASSERT_TRUE(result.duration && result.ts_sample && result.qds_sample && result.qdds_sample);
  auto& robot = *mm.pin_robot();
  const Eigen::VectorXd q_start = utils::get_qpos_from_joint_dict(robot, start);
  const Eigen::VectorXd q_goal = utils::get_qpos_from_joint_dict(robot, goal);
  // The first and last samples must match the start and goal within 1e-6 per joint.
  EXPECT_LT((result.qs_sample.row(0).transpose() - q_start).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((result.qs_sample.bottomRows(1).transpose() - q_goal).cwiseAbs().maxCoeff(), 1e-6);
  const auto limits = utils::get_joint_position_limits(robot);
  const Eigen::VectorXd velocity_limits = utils::get_joint_velocity_limits(robot);
  for (Eigen::Index r = 0; r < result.qs_sample.rows(); ++r) {
    const Eigen::VectorXd q = result.qs_sample.row(r).transpose();
    // The collision check uses a zero margin at every sample.
    EXPECT_FALSE(utils::check_collisions_at_state(robot, q, 0.0).is_collision_present) << "sample " << r;
    Eigen::Index j = 0;
    // Column j follows the iteration order of the limits table. Position limits get 1e-9 of slack,
    // and velocity and acceleration bounds get 0.1%.
    for (const auto& [name, bounds] : limits) {
      EXPECT_GE(q[j], bounds.first - 1e-9) << name;
      EXPECT_LE(q[j], bounds.second + 1e-9) << name;
      EXPECT_LE(std::abs((*result.qds_sample)(r, j)), velocity_limits[j] * (1.0 + 1e-3)) << name << " sample " << r;
      EXPECT_LE(std::abs((*result.qdds_sample)(r, j)), 10.472 * (1.0 + 1e-3)) << name << " sample " << r;
      ++j;
    }
  }
  EXPECT_EQ(mm.get_joint_pos(), before) << "the task never sets the joint state";
}

TEST_P(MoveToConfigurationTest, PlanningFailuresAreWrapped) {
  // The goal is the current state. The test expects both the interpolation and "both" planner
  // types to fail on it, wrapped as a runtime error.
  const JointMap goal = task().motion_manager->get_joint_pos_dict();
  for (const std::string type : {"interpolation", "both"}) {
    ScopedLogCapture logs;
    try {
      task().run({.goal_configuration_dict = goal, .planner_type = type, .visualize_result = false});
      ADD_FAILURE() << type;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Motion planning failed: ", 0), 0u) << e.what();
    }
    // The console uses a different prefix from the exception: "Planning failed: ".
    EXPECT_TRUE(logs.contains("Planning failed: "));
  }
}

TEST(MoveToConfiguration, AnUnsupportedPlannerNameReadsAsWrittenInTheErrorAndOnTheConsole) {
  auto manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                      .init_global_ik = false,
                                                                      .init_local_ik = false,
                                                                      .init_planner = false,
                                                                      .init_trajectory_smoother = false,
                                                                      .init_visualizer = false});
  // The unsupported name is set before the planner is initialized. Initialization and task
  // construction still succeed, and the failure only surfaces when the task runs.
  manager->config().ompl_planner_config.planner_name = "rrt[1]";
  manager->initialize_planner("ompl_planner");
  MoveToConfigurationTask task({.motion_manager = manager, .visualize = false});
  const std::string cause = "Unsupported planner: rrt[1]. Supported planners: 'rrtconnect', 'bitstar'";
  ScopedLogCapture logs;
  try {
    task.run({.goal_configuration_dict = manager->get_joint_pos_dict(), .visualize_result = false});
    ADD_FAILURE() << "planned with an unknown planner";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Motion planning failed: " + cause);
  }
  // The console line shows the name as written: escaped for the markup, then rendered.
  EXPECT_TRUE(logs.contains("Planning failed: " + cause));
}

// Each parameter string becomes the suffix of its test names.
INSTANTIATE_TEST_SUITE_P(Robots, MoveToConfigurationTest, ::testing::Values("orun_1", "orun_1_k7m2"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace plenix::tasks
