/*
 * Runs one parameterised test that builds a default MotionManager for each of nine robot types and
 * exercises it end to end: local IK, global hybrid IK, OMPL and interpolation planning, then three
 * trajectory methods. A global environment seeds OMPL and the random generator and tightens the
 * registry's "global_hybrid" IK record before any test runs. Three helpers support the test: fixed
 * arm configurations, the angle between two rotations, and a dense collision check of a path. The
 * OMPL path's rows become the input of every trajectory check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/manager/plan_input.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/plan/plan.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/state_sampling.hpp"
#include "request_test_support.hpp"

namespace plenix {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

class Seeded : public ::testing::Environment {
 public:
  // Runs once before any test instance, so the seeds and the stricter IK settings hold for all
  // nine robot types.
  void SetUp() override {
    plan::seed_ompl(11);
    seed_random(11);
    // The default hybrid record accepts the first start whose summed squared pose error is
    // below 1e-3, which can leave a hand centimetres off; the global IK check asks for 1 mm.
    auto hybrid = std::dynamic_pointer_cast<configs::GlobalHybridIKConfig>(configs::get_ik_config("global_hybrid"));
    hybrid->pose_error_threshold = 1e-7;
    hybrid->max_iterations = 1000;
    hybrid->num_samples = 100;
  }
};
// The variable exists only to register the environment during static initialisation; gtest owns
// the object it is given.
[[maybe_unused]] ::testing::Environment* const seeded = ::testing::AddGlobalTestEnvironment(new Seeded);

// Arm joints of the benchmark's test configurations 0 and 2 (the torso is locked by default).
JointMap arm_configuration(const std::string& robot_type, int index) {
  // Every type whose name starts with "orun_1u" gets ±0.064 on the first joint of configuration 0;
  // all others get all zeros there.
  const bool upper_body = robot_type.starts_with("orun_1u");
  // Row 1 is all zeros and unused here, so index must be 0 or 2; the right arm mirrors the left,
  // with signs flipped on every joint but j4 and j6.
  const double l[3][7] = {{upper_body ? 0.064 : 0.0, 0, 0, 0, 0, 0, 0}, {}, {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0}};
  const double r[3][7] = {{upper_body ? -0.064 : 0.0, 0, 0, 0, 0, 0, 0}, {}, {-0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0}};
  JointMap joints;
  // Fills L_arm_j1 … L_arm_j7 from the chosen row; the right arm follows the same scheme.
  for (int j = 0; j < 7; ++j) joints.insert_or_assign("L_arm_j" + std::to_string(j + 1), l[index][j]);
  for (int j = 0; j < 7; ++j) joints.insert_or_assign("R_arm_j" + std::to_string(j + 1), r[index][j]);
  return joints;
}

// The relative rotation aᵀb has trace 1 + 2cosθ, so identical matrices give (3 − 1)/2 = 1 and θ =
// 0; the clamp keeps rounding from pushing acos outside its domain and returning NaN.
double rotation_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return std::acos(std::clamp(((a.transpose() * b).trace() - 1.0) / 2.0, -1.0, 1.0));
}

// Every segment of the path, split into joint steps of at most 0.01 rad, is free of collision.
bool densely_collision_free(utils::RobotWrapper& robot, const MatrixXd& path) {
  for (Eigen::Index i = 0; i + 1 < path.rows(); ++i) {
    const VectorXd a = path.row(i).transpose(), b = path.row(i + 1).transpose();
    // For example, a largest joint change of 0.025 gives 3 steps and states at s = 0…3, so both
    // ends are checked; a zero change still checks one step.
    const int steps = std::max(1, static_cast<int>(std::ceil((b - a).cwiseAbs().maxCoeff() / 0.01)));
    for (int s = 0; s <= steps; ++s)
      if (utils::check_collisions_at_state(robot, a + (b - a) * (double(s) / steps)).is_collision_present) return false;
  }
  return true;
}

class NineTypes : public ::testing::TestWithParam<std::string> {};

TEST_P(NineTypes, DefaultManagerAnswersEveryRequest) {
  const std::string robot_type = GetParam();
  // Silences the manager's logging only while it is constructed.
  disable_logging("plenix");
  MotionManager mm({.robot_type = robot_type, .init_visualizer = false});
  enable_logging("plenix");
  ASSERT_TRUE(mm.global_ik_solver());
  EXPECT_NE(mm.global_ik_solver()->class_name().find("Hybrid"), std::string::npos);
  ASSERT_TRUE(mm.local_ik_solver() && mm.interpolation_planner() && mm.ompl_planner());
  ASSERT_TRUE(mm.trajectory_generator() && mm.trajectory_smoother());
  // A reference dynamic_cast throws if the planner is not an OMPLPlanner, which fails the test;
  // the limits bound the planning time for each robot type.
  auto& ompl = dynamic_cast<plan::OMPLPlanner&>(*mm.ompl_planner());
  ompl.planning_time = 2.0;
  ompl.max_attempts = 3;
  utils::RobotWrapper& robot = *mm.pin_robot();

  // Local IK: relative targets, committed step by step.
  EXPECT_LT(manager::testing::step_towards(mm, manager::testing::hand_offsets(), 100), 1e-3) << robot_type;

  // Global IK to the hand poses of a collision-free sample.
  const VectorXd sample = utils::sample_states(robot, {.collision_free = true}).row(0).transpose();
  const fk::FramePoses wanted = mm.fk({"L_ee", "R_ee"}, sample, false);
  ik::TargetPoseMap targets;
  for (const auto& [frame, pose] : wanted) targets.insert_or_assign(frame, pose.to_homogeneous());
  const ik::IKResult solution = mm.global_ik({.target_pose = targets, .type = "hybrid"});
  ASSERT_TRUE(solution.joint_positions) << robot_type;
  const VectorXd q = utils::get_qpos_from_joint_dict(robot, *solution.joint_positions);
  const fk::FramePoses reached = mm.fk({"L_ee", "R_ee"}, q, false);
  for (const auto& [frame, pose] : wanted) {
    // The 1 mm position and 0.01 rad rotation bounds depend on the 1e-7 error threshold set in
    // SetUp.
    EXPECT_LT((reached.at(frame).translation() - pose.translation()).norm(), 1e-3) << robot_type << frame;
    EXPECT_LT(rotation_angle(reached.at(frame).rotation(), pose.rotation()), 0.01) << robot_type << frame;
  }
  EXPECT_TRUE(utils::is_joints_within_limits(robot, *solution.joint_positions)) << robot_type;
  EXPECT_FALSE(solution.in_collision);
  EXPECT_FALSE(utils::check_collisions_at_state(robot, q).is_collision_present) << robot_type;

  // Planning from configuration 0 to configuration 2.
  const JointMap start = arm_configuration(robot_type, 0), goal = arm_configuration(robot_type, 2);
  const plan::Plan path = mm.plan({.goal_config = goal, .start_config = start, .planner_type = "ompl"});
  // Needed before plan_rows, so that the first and last rows indexed below exist.
  ASSERT_GE(path.size(), 2u) << robot_type;
  const MatrixXd rows = manager::plan_rows(robot, path);
  EXPECT_TRUE(rows.row(0).transpose().isApprox(utils::get_qpos_from_joint_dict(robot, start), 1e-9)) << robot_type;
  EXPECT_TRUE(rows.bottomRows(1).transpose().isApprox(utils::get_qpos_from_joint_dict(robot, goal), 1e-9))
      << robot_type;
  EXPECT_TRUE(densely_collision_free(robot, rows)) << robot_type;

  const plan::Plan interpolated = mm.plan({.goal_config = goal, .start_config = start, .planner_type = "interpolation"});
  ASSERT_FALSE(interpolated.empty()) << robot_type;
  const VectorXd last = utils::get_qpos_from_joint_dict(robot, interpolated.back());
  const VectorXd goal_q = utils::get_qpos_from_joint_dict(robot, goal);
  // The interpolation result is judged only by end-effector positions, each within 5 cm of the
  // goal configuration's, not by its joints.
  for (const std::string frame : {"L_ee", "R_ee"}) {
    const double miss =
        (mm.fk({frame}, last, false).at(frame).translation() - mm.fk({frame}, goal_q, false).at(frame).translation())
            .norm();
    EXPECT_LT(miss, 0.05) << robot_type << frame;
  }

  // Trajectories through the sampling planner's path. The Gaussian filter does not time a
  // path: it smooths the time-optimal samples.
  const VectorXd velocity_limits = utils::get_joint_velocity_limits(robot);
  auto within_velocity_limits = [&](const MatrixXd& velocities, double tolerance) {
    // Each row holds one sample and each column one joint; subtracting the scaled limit from every
    // row passes only if |v| ≤ tolerance × limit everywhere. For example, a limit of 2 with
    // tolerance 1.001 allows 2.002.
    return ((velocities.cwiseAbs().array().rowwise() - velocity_limits.transpose().array() * tolerance) <= 0.0).all();
  };
  const smooth_trajectory::TrajectoryResult timed = mm.smooth_trajectory(rows, "toppra");
  const smooth_trajectory::TrajectoryResult jerk_limited = mm.smooth_trajectory(rows, "ruckig");
  // The filter takes TOPP-RA's time-optimal samples rather than the raw path, yet its endpoints
  // are still compared with the original rows.
  const smooth_trajectory::TrajectoryResult smoothed = mm.smooth_trajectory(timed.positions, "gaussian");
  for (const auto* result : {&timed, &jerk_limited, &smoothed}) {
    const std::string label = robot_type + " " + result->method;
    // Ruckig's first row is one control cycle after the start.
    const double first_tolerance = result == &jerk_limited ? velocity_limits.maxCoeff() * 0.01 : 1e-6;
    EXPECT_LT((result->positions.row(0) - rows.row(0)).cwiseAbs().maxCoeff(), first_tolerance) << label;
    EXPECT_LT((result->positions.bottomRows(1) - rows.bottomRows(1)).cwiseAbs().maxCoeff(), 1e-6) << label;
    // The filter's velocities are finite differences of samples, the last interval shorter.
    const double tolerance = result == &smoothed ? 1.05 : 1.001;
    EXPECT_TRUE(within_velocity_limits(result->velocities, tolerance)) << label;
  }
  EXPECT_EQ(smoothed.method, "gaussian");
}

// Each listed robot type becomes its own instance of DefaultManagerAnswersEveryRequest.
INSTANTIATE_TEST_SUITE_P(MotionManager, NineTypes,
                         ::testing::Values("orun_1", "orun_1u", "orun_1p", "orun_1_gripper", "orun_1u_gripper",
                                           "orun_1p_gripper", "orun_1_k7m2", "orun_1u_k7m2", "orun_1p_k7m2"));

}  // namespace
}  // namespace plenix
