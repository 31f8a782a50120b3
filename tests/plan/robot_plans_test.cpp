/*
 * Exercises the sampling planner (OMPLPlanner) and the interpolation planner on benchmark handles,
 * where hands, base and head are locked. Joint-goal queries go through plan_to_configuration and
 * are judged by expect_clean_plan on endpoints, bounds and densely sampled collisions. Pose-goal
 * queries go through plan_to_pose with either a local Pink solver or a global hybrid solver. They
 * are judged by forward kinematics on the last waypoint. Further tests cover a straight segment
 * that collides, seeded random queries, and a goal in collision that must be rejected before any
 * planning attempt is logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "plan_test_support.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/plan/interpolation_planner.hpp"
#include "plenix/plan/ompl_planner.hpp"

namespace plenix::plan {
namespace {

using testing::benchmark_config;
using testing::benchmark_handle;
using testing::first_collision_along;

// End-effector frames, left then right, that every IK solver targets and every pose check
// measures.
const std::vector<std::string> kFrames{"L_ee", "R_ee"};

// The search runs several times slower under AddressSanitizer: its time budget grows to match.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSearchTimeScale = 5.0;
#else
constexpr double kSearchTimeScale = 1.0;
#endif

// The seconds argument is scaled by kSearchTimeScale, so a 2.0 budget becomes 10.0 under
// AddressSanitizer; attempts is passed through unchanged.
std::shared_ptr<configs::OMPLPlannerConfig> ompl_config(const std::string& name, int attempts, double seconds) {
  auto config = std::make_shared<configs::OMPLPlannerConfig>();
  config->planner_name = name;
  config->max_attempts = attempts;
  config->planning_time = seconds * kSearchTimeScale;
  return config;
}

std::shared_ptr<ik::LocalPinkIKSolver> pink_solver(const std::shared_ptr<utils::RobotWrapper>& robot,
                                                   const Eigen::VectorXd& q) {
  // Seeded at q with both kFrames registered as targets, so the solver tracks the same frames the
  // tests later measure with FK.
  auto solver = std::make_shared<ik::LocalPinkIKSolver>(robot, std::make_shared<configs::LocalPinkIKConfig>(), q);
  for (const std::string& frame : kFrames) solver->add_target_frame(frame);
  return solver;
}

// Checks what every sampling-planner plan must hold: it runs from the start to the goal,
// stays within the bounds and is collision-free (margin 0) when sampled twice as densely as
// the search checks its motions.
void expect_clean_plan(utils::RobotWrapper& robot, const Plan& plan, const JointMap& start, const JointMap& goal) {
  ASSERT_FALSE(plan.empty());
  // Comparing the key list with the model's names checks both the set and the order, so the plan
  // covers every active joint and no locked one.
  EXPECT_EQ(plan.front().keys(), utils::get_joint_names(robot));
  EXPECT_LE(testing::max_joint_difference(start, plan.front()), 1e-9);
  EXPECT_LE(testing::max_joint_difference(goal, plan.back()), 1e-9);
  EXPECT_TRUE(testing::within_bounds(robot, plan));
  EXPECT_EQ(first_collision_along(robot, plan, 0.005), std::nullopt);
}

TEST(RobotPlans, SamplingPlannerSolvesTheBenchmarkQueryOnEveryRobotType) {
  for (const std::string& type : testing::all_robot_types()) {
    SCOPED_TRACE(type);
    auto handle = benchmark_handle(type);
    // Locking leaves the 14 arm joints on orun_1u types and adds the three torso joints elsewhere,
    // matching the maps benchmark_config builds.
    EXPECT_EQ(utils::get_robot_dof(*handle.robot), handle.upper_body ? 14 : 17);
    OMPLPlanner planner(handle.robot, ompl_config("rrtconnect", 3, 2.0));
    const JointMap start = benchmark_config(0, handle.upper_body);
    const JointMap goal = benchmark_config(2, handle.upper_body);
    expect_clean_plan(*handle.robot, planner.plan_to_configuration(start, goal), start, goal);
  }
}

TEST(RobotPlans, InterpolationReachesTheBenchmarkGoalOnEveryRobotType) {
  for (const std::string& type : testing::all_robot_types()) {
    SCOPED_TRACE(type);
    auto handle = benchmark_handle(type);
    utils::RobotWrapper& robot = *handle.robot;
    const JointMap start = benchmark_config(0, handle.upper_body);
    const JointMap goal = benchmark_config(2, handle.upper_body);
    const Eigen::VectorXd q_start = utils::get_qpos_from_joint_dict(robot, start);
    auto solver = pink_solver(handle.robot, q_start);
    InterpolationPlanner planner(handle.robot, std::make_shared<configs::InterpolationPlannerConfig>(), solver, kFrames);

    const Plan plan = planner.plan_to_configuration(start, goal);

    const PoseMap start_poses = fk::compute_fk(robot, q_start, kFrames, false);
    const PoseMap goal_poses = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, goal), kFrames, false);
    // Starts at 2 and takes the larger step count of the two frames, because one plan must carry
    // both end effectors to their goals.
    int poses = 2;
    for (const std::string& frame : kFrames) {
      poses = std::max(poses, planner.calculate_required_steps(start_poses.at(frame), goal_poses.at(frame), 0.03, 0.05));
    }
    // The interpolated poses, then the steps that close the gap they leave; two points between solutions.
    EXPECT_GE(plan.size(), static_cast<std::size_t>(3 * poses - 2));
    // With two points between consecutive solutions, k solutions give 3(k-1)+1 waypoints; for
    // example 4 solutions give 10, and 10 % 3 is 1.
    EXPECT_EQ(plan.size() % 3, 1u);
    const PoseMap reached = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, plan.back()), kFrames, false);
    for (const std::string& frame : kFrames) {
      // Translation must land within 1 mm and rotation within 0.01 rad of the goal poses.
      EXPECT_LT((reached.at(frame).translation() - goal_poses.at(frame).translation()).norm(), 1e-3) << frame;
      EXPECT_LT(rotation_angle(reached.at(frame).rotation(), goal_poses.at(frame).rotation()), 1e-2) << frame;
    }
    // Planning must leave the solver's own configuration at q_start, within 1e-12, so a later call
    // starts from the same seed.
    EXPECT_LT((solver->configuration().q() - q_start).norm(), 1e-12);
  }
}

// Joint values in the order torso j1-j3, left arm j1-j7, right arm j1-j7.
JointMap orun_1_config(const std::vector<double>& values) {
  // Names are three torso joints then 14 arm joints, 17 in all; joints() reads values with at(),
  // so a shorter value list throws and extra values are ignored.
  std::vector<std::string> names{"torso_j1", "torso_j2", "torso_j3"};
  for (const std::string& name : testing::arm_joint_names()) names.push_back(name);
  return testing::joints(names, values);
}

// Two collision-free configurations of orun_1 whose straight joint-space segment passes
// through a collision.
TEST(RobotPlans, AQueryWhoseStraightSegmentCollidesIsSolvedByBothPlanners) {
  auto handle = benchmark_handle("orun_1");
  utils::RobotWrapper& robot = *handle.robot;
  const JointMap start = orun_1_config(
      {0.1, 0.0, 0.05, 2.03, -0.3, -0.67, -0.72, -0.3, 0.92, 0.24, -1.64, 0.3, 0.52, -0.78, 0.54, 0.15, -1.12});
  const JointMap goal = orun_1_config(
      {0.1, 0.0, 0.05, 1.32, 0.46, -0.26, -0.9, 0.3, 1.08, 0.68, -2.06, 0.14, 0.54, -0.53, 0.65, 0.5, -1.1});
  // Precondition: if the direct segment were free, a planner could return it unchanged and the
  // test would prove nothing about avoidance.
  ASSERT_NE(first_collision_along(robot, {start, goal}), std::nullopt);
  // Both planners solve the same query with 3 attempts each; bitstar gets 3 s against rrtconnect's
  // 2 s.
  for (const auto& [name, seconds] : {std::pair{"rrtconnect", 2.0}, std::pair{"bitstar", 3.0}}) {
    SCOPED_TRACE(name);
    OMPLPlanner planner(handle.robot, ompl_config(name, 3, seconds));
    expect_clean_plan(robot, planner.plan_to_configuration(start, goal), start, goal);
  }
}

// Seeded collision-free starts and goals whose straight segment collides, on robots with
// few and with many spheres: every plan is clean between its waypoints.
TEST(RobotPlans, SeededQueriesAroundACollisionGiveCleanPlans) {
  for (const std::string type : {"orun_1", "orun_1u_k7m2", "orun_1p_gripper"}) {
    SCOPED_TRACE(type);
    auto handle = benchmark_handle(type);
    utils::RobotWrapper& robot = *handle.robot;
    const Eigen::VectorXd lower = robot.model->lower_position_limit, upper = robot.model->upper_position_limit;
    // Fixed seed 17 makes the drawn queries repeat on every run, separately from the OMPL seed.
    std::mt19937 rng(17);
    auto draw_free = [&] {
      for (;;) {
        Eigen::VectorXd q(lower.size());
        for (Eigen::Index i = 0; i < q.size(); ++i) q[i] = std::uniform_real_distribution<double>(lower[i], upper[i])(rng);
        // Rejection sampling within the model's limits: a state is kept only when it is free with
        // margin 0.02, stricter than the margin 0 that expect_clean_plan uses.
        if (!utils::check_collisions_at_state(robot, q, 0.02).is_collision_present) return testing::joints_of(robot, q);
      }
    };
    OMPLPlanner planner(handle.robot, ompl_config("rrtconnect", 3, 2.0));
    // found advances only on a query whose straight segment collides at step 0.01; free pairs are
    // skipped, so each type yields exactly two checked plans.
    for (int found = 0; found < 2;) {
      const JointMap start = draw_free(), goal = draw_free();
      if (!first_collision_along(robot, {start, goal}, 0.01)) continue;
      expect_clean_plan(robot, planner.plan_to_configuration(start, goal), start, goal);
      ++found;
    }
  }
}

TEST(RobotPlans, AGoalInCollisionGivesTheEmptyPlanWithoutSearching) {
  auto handle = benchmark_handle("orun_1");
  const JointMap start = benchmark_config(0, false);
  const JointMap goal = orun_1_config(
      {-0.15, 0.04, -0.17, 1.28, 0.92, -2.41, -2.3, -1.26, -0.98, 0.97, -2.42, -1.23, -1.42, -1.52, -0.04, 0.99, 1.33});
  // Precondition: the goal really is in collision at margin 0, otherwise an empty plan would mean
  // something else.
  ASSERT_TRUE(utils::check_collisions_at_state(*handle.robot, utils::get_qpos_from_joint_dict(*handle.robot, goal), 0.0)
                  .is_collision_present);
  OMPLPlanner planner(handle.robot, std::make_shared<configs::OMPLPlannerConfig>());  // 10 attempts x 10 s
  // Captures log lines so the test can see whether the search itself started.
  ScopedLogCapture capture;
  EXPECT_TRUE(planner.plan_to_configuration(start, goal).empty());
  const auto lines = capture.messages();
  // rfind(prefix, 0) == 0 is a prefix test; no attempt line may appear, so the rejection has to
  // happen before the first attempt.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Planning attempt", 0) == 0; }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Goal state is in collision", 0) == 0; }));
}

TEST(RobotPlans, PoseGoalOneStepAwayThroughTheLocalSolver) {
  auto handle = benchmark_handle("orun_1");
  utils::RobotWrapper& robot = *handle.robot;
  const JointMap start = benchmark_config(2, false);
  JointMap near = start;
  // Moving two joints by 0.01 each keeps the goal one small step from the start and surely
  // reachable, since it comes from FK of a real configuration.
  near.at("L_arm_j2") += 0.01;
  near.at("R_arm_j4") -= 0.01;
  const PoseMap goal = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, near), kFrames, false);
  auto solver = pink_solver(handle.robot, utils::get_qpos_from_joint_dict(robot, start));
  // Fewer attempts and less time than the joint-goal tests are enough for a goal this close.
  OMPLPlanner planner(handle.robot, ompl_config("rrtconnect", 2, 1.0), solver, kFrames);

  const Plan plan = planner.plan_to_pose(start, goal);

  ASSERT_FALSE(plan.empty());
  EXPECT_LE(testing::max_joint_difference(start, plan.front()), 1e-9);
  const PoseMap reached = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, plan.back()), kFrames, false);
  for (const std::string& frame : kFrames) {
    // Only positions are checked, within 2 mm; the IK answer need not equal the perturbed
    // configuration itself.
    EXPECT_LT((reached.at(frame).translation() - goal.at(frame).translation()).norm(), 2e-3) << frame;
  }
}

TEST(RobotPlans, FarPoseGoalThroughTheGlobalSolver) {
  // Fixes the library's random seed, so any draws from it during both types' runs repeat.
  seed_random(11);
  for (const std::string type : {"orun_1", "orun_1u"}) {
    SCOPED_TRACE(type);
    auto handle = benchmark_handle(type);
    utils::RobotWrapper& robot = *handle.robot;
    const JointMap start = benchmark_config(0, handle.upper_body);
    const PoseMap goal = fk::compute_fk(
        robot, utils::get_qpos_from_joint_dict(robot, benchmark_config(2, handle.upper_body)), kFrames, false);
    auto ik_config = std::make_shared<configs::GlobalHybridIKConfig>();
    ik_config->num_samples = 8;
    // The global solver starts from the model's q0 and draws 8 samples.
    auto solver = std::make_shared<global_ik::GlobalHybridIKSolver>(handle.robot, ik_config, robot.q0);
    for (const std::string& frame : kFrames) solver->add_target_frame(frame);
    OMPLPlanner planner(handle.robot, ompl_config("rrtconnect", 3, 2.0), solver, kFrames);

    const Plan plan = planner.plan_to_pose(start, goal);

    ASSERT_FALSE(plan.empty());
    // The goal passed is plan.back() because the IK configuration is not known beforehand; this
    // still checks the start, the bounds and collisions along the way.
    expect_clean_plan(robot, plan, start, plan.back());
    const PoseMap reached = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, plan.back()), kFrames, false);
    for (const std::string& frame : kFrames) {
      // Tolerance is 5 mm, looser than the 2 mm of the local-solver test.
      EXPECT_LT((reached.at(frame).translation() - goal.at(frame).translation()).norm(), 5e-3) << frame;
    }
  }
}

}  // namespace
}  // namespace plenix::plan
