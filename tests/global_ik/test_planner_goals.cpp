// Global IK answers that become sampling-planner goals keep the planner's padding.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/robot_stage.hpp"

namespace plenix::global_ik {
namespace {
namespace rigid = platform::rigid;

// Both end-effector frames take pose targets in every solve and plan below.
const std::vector<std::string> kHands = {"L_ee", "R_ee"};
constexpr double kPadding = 0.02;  // the sampling planner's default

// Pairs the names from get_joint_names with q by position, so q must be in that joint order.
JointMap joints_of(utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  JointMap map;
  const std::vector<std::string> names = utils::get_joint_names(robot);
  for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], q(static_cast<Eigen::Index>(i)));
  return map;
}

// orun_1 with the sampling planner and nothing else.
MotionManagerOptions ompl_only() {
  // Starts from the robot-stage options and turns on only the sampling planner.
  MotionManagerOptions options = test_support::robot_stage_only();
  options.init_planner = true;
  options.planner_type = "ompl_planner";
  return options;
}

// Collects 20 goals that are reachable at the padding but that the plain solver answers inside the
// padding. It then requires the planner to reach each one collision-free at the padding, within 1
// mm and 0.01 rad.
TEST(PlannerGoals, PoseGoalsWhosePlainAnswerIsNearContactArePlanned) {
  MotionManager mm(ompl_only());
  const auto robot = mm.pin_robot();
  auto record = std::make_shared<configs::GlobalHybridIKConfig>();
  record->enable_parallel_optimization = false;
  // No collision clearance is set on this solver. Parallel optimization is off, which keeps the
  // solve sequential.
  GlobalHybridIKSolver plain(robot, record, robot->q0);
  for (const auto& hand : kHands) plain.add_target_frame(hand);

  // Goals reachable at the padding (hand poses of configurations free at it) for which the
  // solver without a clearance answers within the padding of contact.
  struct Goal {
    plan::PoseMap poses;
  };
  std::vector<Goal> goals;
  // The fixed seed makes the sampled start and candidate goals, and so the collected goal set,
  // repeatable.
  seed_random(92);
  // A single collision-free start, free at the padding, is shared by all 20 plans.
  const Eigen::VectorXd start =
      utils::sample_states(*robot, {.collision_free = true, .distance_padding = kPadding}).row(0).transpose();
  int solves = 0;
  // The 5000-solve cap bounds the search. If fewer than 20 goals are found, the ASSERT that
  // follows fails.
  while (goals.size() < 20 && solves < 5000) {
    const Eigen::VectorXd q =
        utils::sample_states(*robot, {.collision_free = true, .distance_padding = kPadding}).row(0).transpose();
    ++solves;
    Goal goal;
    ik::TargetPoseMap targets;
    for (const auto& [name, pose] : utils::compute_fk(*robot, q, kHands, false)) {
      goal.poses.insert_or_assign(name, pose);
      targets.insert_or_assign(name, pose.to_homogeneous());
    }
    // A failed solve throws RuntimeError and that sample is simply skipped. Solver logging is
    // captured to keep the output quiet.
    try {
      ScopedLogCapture quiet;
      const ik::IKResult answer = plain.solve_ik({.target_pose_dict = targets});
      const Eigen::VectorXd a = utils::get_qpos_from_joint_dict(*robot, *answer.joint_positions);
      // The goal q itself is free at the padding, so a colliding answer shows the plain solver
      // landed nearer contact than the planner accepts.
      if (utils::check_collisions_at_state(*robot, a, kPadding).is_collision_present) goals.push_back(goal);
    } catch (const RuntimeError&) {
    }
  }
  ASSERT_EQ(goals.size(), 20u);

  int planned = 0;
  for (std::size_t k = 0; k < goals.size(); ++k) {
    SCOPED_TRACE("goal " + std::to_string(k));
    // Each goal gets its own seed, so one goal's plan does not depend on how many random draws
    // earlier plans used.
    seed_random(900 + k);
    plan::Plan path;
    {
      ScopedLogCapture quiet;
      path = mm.plan({.goal_pose = goals[k].poses, .start_config = joints_of(*robot, start), .planner_type = "ompl"});
    }
    // ASSERT returns from the whole test, so one empty plan stops all later goals too.
    ASSERT_FALSE(path.empty());
    const Eigen::VectorXd end = utils::get_qpos_from_joint_dict(*robot, path.back());
    EXPECT_FALSE(utils::check_collisions_at_state(*robot, end, kPadding).is_collision_present);
    for (const auto& [name, pose] : utils::compute_fk(*robot, end, kHands, false)) {
      const rigid::SE3& target = goals[k].poses.at(name);
      EXPECT_LE((pose.translation() - target.translation()).norm(), 1e-3) << name;
      // log3 of the relative rotation gives the rotation error angle in radians.
      EXPECT_LE(rigid::log3(target.rotation().transpose() * pose.rotation()).norm(), 0.01) << name;
    }
    ++planned;
  }
  EXPECT_EQ(planned, 20);
}

// A caller-owned solver with a 5 mm clearance is handed to the planner. The clearance must read
// 0.005 after a plan that completes and after one that throws.
TEST(PlannerGoals, CallersSolverKeepsItsClearanceAfterAPoseGoal) {
  MotionManager mm(ompl_only());
  const auto robot = mm.pin_robot();
  auto record = std::make_shared<configs::GlobalHybridIKConfig>();
  record->enable_parallel_optimization = false;
  auto solver = std::make_shared<GlobalHybridIKSolver>(robot, record, robot->q0);
  for (const auto& hand : kHands) solver->add_target_frame(hand);
  solver->set_collision_clearance(0.005);
  plan::OMPLPlanner planner(robot, std::make_shared<configs::OMPLPlannerConfig>(), solver, kHands);

  const JointMap start = joints_of(*robot, robot->q0);
  plan::PoseMap goal;
  for (const auto& [name, pose] : utils::compute_fk(*robot, robot->q0, kHands, false)) goal.insert_or_assign(name, pose);
  plan::PoseMap unreachable = goal;
  // Only the L_ee position changes, to 5 m along x with the same rotation. The planner is expected
  // to throw on it.
  unreachable.insert_or_assign("L_ee", rigid::SE3(goal.at("L_ee").rotation(), Eigen::Vector3d(5.0, 0.0, 0.0)));

  seed_random(7);
  ScopedLogCapture quiet;
  // The path is not examined; only the solver's clearance afterward matters here.
  planner.plan_to_pose(start, goal);
  EXPECT_EQ(solver->collision_clearance(), 0.005);
  EXPECT_ANY_THROW(planner.plan_to_pose(start, unreachable));
  EXPECT_EQ(solver->collision_clearance(), 0.005);
}

}  // namespace
}  // namespace plenix::global_ik
