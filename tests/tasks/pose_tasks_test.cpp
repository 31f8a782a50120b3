/*
 * Exercises MoveToPoseTask and MoveToRelativePoseTask on two robot types through one parameterised
 * fixture. The fixture builds one MotionManager per robot type the first time that type is used
 * and keeps it in a static map. Before each test it puts the joints back to a bent-elbow start and
 * reseeds the library's random source, so planner runs repeat. poses_at turns a joint vector into
 * the two hand poses by forward kinematics, and expect_sound_motion uses it to judge the last
 * sample of a trajectory. The tests cover what task construction does to the manager's stages,
 * both planning paths, the exact error text for unreachable, malformed or empty goals, and the
 * order in which relative rotations are composed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <memory>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/rotation.hpp"
#include "plenix/tasks/move_to_pose_task.hpp"
#include "plenix/tasks/move_to_relative_pose_task.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

using platform::rigid::SE3;

// Geodesic angle between two rotations: trace(aᵀb) = 1 + 2·cos θ, so θ = acos((trace − 1)/2).
// Equal matrices give trace 3, c = 1 and θ = 0; a half turn gives trace −1 and θ = π. The clamp
// keeps rounding from pushing c just past ±1, where acos would return NaN.
double rotation_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  const double c = std::clamp(((a.transpose() * b).trace() - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c);
}

// Returns the message of the exception nested inside e. rethrow_if_nested throws the stored cause
// only when e carries one; otherwise it returns normally and the empty string comes back.
std::string what_of_cause(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    return cause.what();
  }
  return "";
}

// One manager with both planners per robot type, built on first use and shared by the suite;
// every test that moves its joint state puts the initial configuration back.
class PoseTaskTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The shared manager for one robot type and the joint map every test on that type starts from.
  struct Robot {
    std::shared_ptr<MotionManager> manager;
    JointMap initial;
  };
  // Drops every cached manager when the suite ends, so they are not left for static destruction.
  static void TearDownTestSuite() { robots.clear(); }
  void SetUp() override {
    // operator[] default-constructs an entry on first use of a parameter, and its null manager
    // sends control into the build below.
    Robot& robot = robots[GetParam()];
    if (!robot.manager) {
      // Global IK is left off here. Constructing a MoveToPoseTask gives the manager one, as the
      // construction test checks. "both" creates the interpolation planner and the OMPL planner.
      robot.manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = GetParam(),
                                                                           .init_global_ik = false,
                                                                           .init_local_ik = true,
                                                                           .init_planner = true,
                                                                           .planner_type = "both",
                                                                           .init_trajectory_smoother = false,
                                                                           .init_visualizer = false});
      // Elbows bent: away from the straight-arm singularity.
      robot.initial = robot.manager->get_joint_pos_dict();
      // Overwrites the elbow values in the manager's own default joint map, so every other joint
      // keeps its default.
      robot.initial.insert_or_assign("L_arm_j4", -1.2);
      robot.initial.insert_or_assign("R_arm_j4", -1.2);
    }
    manager = robot.manager;
    initial = robot.initial;
    // Reseeded before every test so that randomised planning and IK give the same result however
    // the tests are ordered.
    seed_random(11);
    // Restores the start state, whatever joint state the previous test left on the shared manager.
    manager->set_joint_pos(initial);
  }

  // Forward kinematics for L_ee and R_ee only, copied into a PoseMap keyed by frame name.
  plan::PoseMap poses_at(const Eigen::VectorXd& q) const {
    plan::PoseMap poses;
    for (const auto& [frame, pose] : fk::compute_fk(*manager->pin_robot(), q, {"L_ee", "R_ee"}, false))
      poses.insert_or_assign(frame, pose);
    return poses;
  }

  // Every sample within the joint limits and free of collision at margin 0; the last one
  // within 1 mm and 0.01 rad of the goals.
  void expect_sound_motion(const TaskTrajectory& result, const plan::PoseMap& goals) const {
    auto& robot = *manager->pin_robot();
    // i walks q in step with this map, so the order of the limits must match the order of the
    // configuration vector.
    const auto limits = utils::get_joint_position_limits(robot);
    // Requires at least two rows, so a one-sample result fails here instead of passing the
    // end-pose checks trivially.
    ASSERT_GT(result.qs_sample.rows(), 1);
    for (Eigen::Index r = 0; r < result.qs_sample.rows(); ++r) {
      const Eigen::VectorXd q = result.qs_sample.row(r).transpose();
      Eigen::Index i = 0;
      for (const auto& [name, bounds] : limits) {
        // The 1e-9 slack accepts samples that sit on a limit up to rounding.
        EXPECT_GE(q[i], bounds.first - 1e-9) << name << " row " << r;
        EXPECT_LE(q[i], bounds.second + 1e-9) << name << " row " << r;
        ++i;
      }
      // Margin 0 counts only real contact between geometries.
      EXPECT_FALSE(utils::check_collisions_at_state(robot, q, 0.0).is_collision_present) << "row " << r;
    }
    // bottomRows(1).transpose() turns the last sample into a column vector for forward kinematics.
    const auto reached = poses_at(result.qs_sample.bottomRows(1).transpose());
    for (const auto& [frame, goal] : goals) {
      EXPECT_LT((reached.at(frame).translation() - goal.translation()).norm(), 1e-3) << frame;
      EXPECT_LT(rotation_angle(reached.at(frame).rotation(), goal.rotation()), 0.01) << frame;
    }
  }

  // Keyed by robot type; its definition follows the class.
  static std::map<std::string, Robot> robots;
  std::shared_ptr<MotionManager> manager;
  JointMap initial;
};
std::map<std::string, PoseTaskTest::Robot> PoseTaskTest::robots;

// A second task replaces the manager's global IK solver, interpolation planner and trajectory
// generator, which the pointer comparisons detect. It keeps the same OMPL planner. Its inner
// configuration task shares the manager and the visualize flag.
TEST_P(PoseTaskTest, ConstructionRenewsThreeStagesAndKeepsTheSamplingPlanner) {
  MoveToPoseTask first({.motion_manager = manager, .visualize = false});
  const auto global = manager->global_ik_solver();
  const auto interpolation = manager->interpolation_planner();
  const auto generator = manager->trajectory_generator();
  const auto ompl = manager->ompl_planner();
  // The first construction must already have created all four stages, or the pointer comparisons
  // below would mean nothing.
  ASSERT_TRUE(global && interpolation && generator && ompl);
  MoveToPoseTask second({.motion_manager = manager, .visualize = false});
  ASSERT_TRUE(second.move_to_configuration_task);
  EXPECT_EQ(second.move_to_configuration_task->motion_manager, manager);
  EXPECT_FALSE(second.move_to_configuration_task->visualize);
  EXPECT_NE(manager->global_ik_solver(), global);
  EXPECT_NE(manager->interpolation_planner(), interpolation);
  EXPECT_NE(manager->trajectory_generator(), generator);
  EXPECT_EQ(manager->ompl_planner(), ompl);
}

// The factory records the options it receives and returns an empty manager. Construction must
// therefore throw, and the recorded options show what a task builds for itself.
TEST(PoseTaskSetup, OwnManagerIsBuiltWithTheFixedStages) {
  std::optional<MotionManagerOptions> seen;
  const auto factory = [&](const MotionManagerOptions& options) {
    seen = options;
    return std::shared_ptr<MotionManager>();
  };
  try {
    MoveToPoseTask task({.robot_type = "orun_1_k7m2", .visualize = false, .manager_factory = factory});
    ADD_FAILURE() << "a task without a manager was built";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Motion manager is not initialized.");
  }
  // seen is set although construction threw, so the factory is called before the null-manager
  // check.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->robot_type, "orun_1_k7m2");
  EXPECT_TRUE(seen->init_global_ik && seen->init_local_ik && seen->init_planner && seen->init_trajectory_generator);
  EXPECT_FALSE(seen->init_trajectory_smoother || seen->init_visualizer);
  EXPECT_EQ(seen->planner_type, "interpolation_planner");
}

// Only the left goal moves: 1 cm in x and 2 cm in z, a move of √(0.01² + 0.02²) ≈ 2.2 cm. The
// right goal stays at its start pose.
TEST_P(PoseTaskTest, InterpolationPathReachesTheGoals) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  const Eigen::VectorXd start = manager->get_joint_pos();
  plan::PoseMap goals = poses_at(start);
  goals.at("L_ee").translation() += Eigen::Vector3d(0.01, 0.0, 0.02);
  const auto result = task.run({.goal_poses_dict = goals, .visualize_result = false});
  expect_sound_motion(result, goals);
  // With the default options the result is time-parametrised: times, accelerations and a duration
  // are all present.
  EXPECT_TRUE(result.ts_sample && result.qdds_sample && result.duration);
  EXPECT_LT((result.qs_sample.row(0).transpose() - start).norm(), 1e-6);
  // Exact equality: run leaves the manager's joint state where it started.
  EXPECT_EQ(manager->get_joint_pos(), start);
}

// Seeded two-hand moves of 3, 5 and 10 cm in random directions, hand orientations kept.
TEST_P(PoseTaskTest, RandomTwoHandMovesEndAtTheirGoalsOrFailWithTheTasksError) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  const Eigen::VectorXd start = manager->get_joint_pos();
  // A fixed seed of its own, so the drawn directions do not depend on seed_random.
  std::mt19937 rng(17);
  std::normal_distribution<double> normal;
  int reached = 0;
  for (const double distance : {0.03, 0.05, 0.10}) {
    for (int i = 0; i < 10; ++i) {
      // Goals are rebuilt from the start pose for every trial, so offsets never pile up across the
      // 30 runs.
      plan::PoseMap goals = poses_at(start);
      // A normalised Gaussian vector gives a uniformly random direction; each hand gets its own
      // direction with length exactly distance.
      for (auto& [frame, pose] : goals)
        pose.translation() += distance * Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized();
      // A failure counts only when it carries exactly the task's planning error. Any other
      // exception fails the test.
      try {
        const auto result = task.run({.goal_poses_dict = goals, .visualize_result = false});
        const auto end = poses_at(result.qs_sample.bottomRows(1).transpose());
        for (const auto& [frame, goal] : goals) {
          EXPECT_LT((end.at(frame).translation() - goal.translation()).norm(), 1e-3) << distance << " " << frame;
          EXPECT_LT(rotation_angle(end.at(frame).rotation(), goal.rotation()), 0.01) << distance << " " << frame;
        }
        ++reached;
      } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Motion planning failed: No waypoints generated") << distance;
      }
    }
  }
  // From bent elbows these moves are within reach: 1799 of 1800 reached over 30 seeds of this
  // draw on both robots, so at most one of the 30 may fail.
  EXPECT_GE(reached, 29);
}

// 5 m in x is far outside either arm's reach.
TEST_P(PoseTaskTest, AGoalFarBeyondReachFailsWithTheTasksError) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  plan::PoseMap goals = poses_at(manager->get_joint_pos());
  goals.at("L_ee").translation() += Eigen::Vector3d(5.0, 0.0, 0.0);
  // Captures the log so the check below can see that the task named the frame whose goal is
  // unreachable.
  ScopedLogCapture logs;
  try {
    task.run({.goal_poses_dict = goals, .visualize_result = false});
    ADD_FAILURE() << "a goal 5 m away was reached";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Motion planning failed: No waypoints generated");
  }
  EXPECT_TRUE(logs.contains("The goal of frame L_ee lies "));
}

// Three malformed right-hand goals, each tried with both planners and then with the manager's plan
// directly. Each entry point must give the same exact message.
TEST_P(PoseTaskTest, GoalsThatAreNotPosesAreRefused) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  const plan::PoseMap at_start = poses_at(manager->get_joint_pos());
  const Eigen::Matrix3d rotation = at_start.at("R_ee").rotation();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    SE3 right;
    std::string error;
  };
  // A rotation scaled by 2 has determinant 8 and the zero matrix has determinant 0, so neither is
  // a rotation. The third case keeps a valid rotation and breaks only the position.
  for (const Case& c : {Case{"scaled by 2", SE3(2.0 * rotation, at_start.at("R_ee").translation()),
                             "Goal rotation for frame R_ee is not a rotation matrix"},
                        Case{"zero matrix", SE3(Eigen::Matrix3d::Zero(), at_start.at("R_ee").translation()),
                             "Goal rotation for frame R_ee is not a rotation matrix"},
                        Case{"infinite position", SE3(rotation, Eigen::Vector3d(inf, 0.0, 0.0)),
                             "Goal position for frame R_ee must hold finite values"}}) {
    SCOPED_TRACE(c.name);
    plan::PoseMap goals = at_start;
    goals.at("R_ee") = c.right;
    for (const std::string planner_type : {"interpolation", "ompl"}) {
      try {
        task.run({.goal_poses_dict = goals, .planner_type = planner_type, .visualize_result = false});
        ADD_FAILURE() << planner_type << ": refused nothing";
      } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(std::string(e.what()), c.error) << planner_type;
      }
    }
    // The manager's own planning request refuses it too.
    try {
      manager->plan({.goal_pose = goals, .planner_type = "interpolation"});
      ADD_FAILURE() << "the manager refused nothing";
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // A rotation matrix given with a position is checked before it becomes a pose.
  for (const bool relative : {false, true}) {
    try {
      // A non-rotation given with a position is refused with or without the relative flag.
      manager->plan({.goal_pos = ik::TargetPositionMap{{"L_ee", Eigen::Vector3d::Zero()}},
                     .target_rot = ik::TargetRotationMap{{"L_ee", utils::RotationInput(Eigen::Matrix3d(2.0 * Eigen::Matrix3d::Identity()))}},
                     .planner_type = "interpolation",
                     .relative = relative});
      ADD_FAILURE() << "refused nothing, relative " << relative;
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), "Rotation for frame L_ee is not a rotation matrix");
    }
  }
}

// Moving L_arm_j1 by −0.3 rad and taking forward kinematics yields goals known to be reachable.
// The planner type "ompl" must then select global IK plus OMPL, as the two log lines show.
TEST_P(PoseTaskTest, GlobalIkPathPlansToOneSolutionWithTheSamplingPlanner) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  Eigen::VectorXd reachable = manager->get_joint_pos();
  const auto names = utils::get_joint_names(*manager->pin_robot());
  // Finds the joint's index by name, which relies on get_joint_names following the configuration
  // vector order.
  for (Eigen::Index i = 0; i < reachable.size(); ++i)
    if (names[static_cast<std::size_t>(i)] == "L_arm_j1") reachable[i] -= 0.3;
  const plan::PoseMap goals = poses_at(reachable);
  ScopedLogCapture logs;
  const auto result = task.run({.goal_poses_dict = goals, .planner_type = "ompl", .visualize_result = false});
  EXPECT_TRUE(logs.contains("Using global IK + OMPL configuration planning approach"));
  EXPECT_TRUE(logs.contains("Global IK successful! Goal config: "));
  expect_sound_motion(result, goals);
}

// solve_global_ik returns a joint map and its configuration vector. The vector must be exactly the
// conversion of the map. The 5 mm tolerance is looser than the 1 mm asked of a finished task.
TEST_P(PoseTaskTest, SolveGlobalIkGivesTheMappingAndItsVector) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  const plan::PoseMap goals = poses_at(manager->get_joint_pos());
  const auto answer = task.solve_global_ik(goals);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->second, utils::get_qpos_from_joint_dict(*manager->pin_robot(), answer->first));
  const auto reached = poses_at(answer->second);
  for (const auto& [frame, goal] : goals)
    EXPECT_LT((reached.at(frame).translation() - goal.translation()).norm(), 5e-3) << frame;
}

// An empty goal map makes both planners fail. The task's error is "Motion planning failed: "
// followed by the nested cause. The log line uses a prefix that names the path taken.
TEST_P(PoseTaskTest, PlanningFailuresEndAsMotionPlanningFailedWithTheCause) {
  MoveToPoseTask task({.motion_manager = manager, .visualize = false});
  struct Case {
    std::string planner_type;
    std::string error_line;
  };
  for (const Case& c : {Case{"interpolation", "Interpolation planning failed: "},
                        Case{"ompl", "Global IK + OMPL planning failed: "}}) {
    ScopedLogCapture logs;
    try {
      task.run({.goal_poses_dict = {}, .planner_type = c.planner_type, .visualize_result = false});
      ADD_FAILURE() << c.planner_type << ": an empty goal was planned";
    } catch (const RuntimeError& e) {
      // Without a nested cause this would be empty, which the next check rejects.
      const std::string cause = what_of_cause(e);
      EXPECT_FALSE(cause.empty()) << c.planner_type;
      EXPECT_EQ(std::string(e.what()), "Motion planning failed: " + cause);
      EXPECT_TRUE(logs.contains(c.error_line + cause)) << c.planner_type;
    }
  }
}

// _compute_absolute_pose(pose, offset, rpy) left-multiplies the rpy rotation onto the pose's
// rotation, so the turn is about world axes. It adds the offset in world axes without rotating it.
// A 2-vector offset is refused.
TEST(RelativePose, RotationTurnsAboutWorldAxesAndOffsetsStayInWorldAxes) {
  const Eigen::Vector3d origin(0.1, -0.2, 0.3);
  // Yaw of 90° about z. Roll and yaw do not commute, so turning about the world axes and turning
  // about the frame's own axes give different results.
  const SE3 yawed(platform::rigid::rpy_to_matrix(0.0, 0.0, M_PI / 2), origin);
  const auto same = MoveToRelativePoseTask::_compute_absolute_pose(yawed, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
  EXPECT_TRUE(same.rotation().isApprox(yawed.rotation()) && same.translation() == origin);
  // A roll on a frame yawed by 90 degrees turns it about the world x axis, not its own.
  const auto rolled = MoveToRelativePoseTask::_compute_absolute_pose(yawed, Eigen::Vector3d(0.0, 0.0, 0.05),
                                                                     Eigen::Vector3d(0.4, 0.0, 0.0));
  EXPECT_TRUE(rolled.rotation().isApprox(platform::rigid::rpy_to_matrix(0.4, 0.0, 0.0) * yawed.rotation()));
  EXPECT_FALSE(rolled.rotation().isApprox(yawed.rotation() * platform::rigid::rpy_to_matrix(0.4, 0.0, 0.0)));
  // The offset is along world z, so the frame's yaw leaves it unrotated.
  EXPECT_TRUE(rolled.translation().isApprox(origin + Eigen::Vector3d(0.0, 0.0, 0.05)));
  EXPECT_THROW(MoveToRelativePoseTask::_compute_absolute_pose(yawed, Eigen::Vector2d::Zero(), Eigen::Vector3d::Zero()),
               InvalidArgumentError);
}

// Global IK and the sampling planner reach the goals exactly enough to tell the compositions apart.
TEST_P(PoseTaskTest, RelativeYawOnATiltedHandComposesOnTheLeft) {
  MoveToRelativePoseTask task({.motion_manager = manager, .visualize = false});
  JointMap start = initial;
  // Tilting L_arm_j5 by 0.4 rad makes the hand's own z axis differ from world z, so a yaw composed
  // on the left can be told apart from one composed on the right.
  start.insert_or_assign("L_arm_j5", start.at("L_arm_j5") + 0.4);
  // Poses are computed from the start map given to the task, not from the manager's current state.
  const plan::PoseMap before = poses_at(utils::get_qpos_from_joint_dict(*manager->pin_robot(), start));
  const Eigen::Vector3d offset(0.0, 0.02, 0.02);
  // The left hand moves 2 cm in y and 2 cm in z and yaws 0.3 rad. The empty entry for R_ee keeps
  // the right hand where it is.
  const auto result = task.run({.relative_poses_dict = {{"L_ee", {offset, Eigen::Vector3d(0.0, 0.0, 0.3)}},
                                                        {"R_ee", {}}},
                                .start_configuration_dict = start,
                                .planner_type = "ompl",
                                .visualize_result = false});
  plan::PoseMap goals = before;
  // Expected left goal: the yaw left-multiplied onto the start rotation, with the offset added in
  // world axes.
  goals.at("L_ee") = SE3(platform::rigid::rpy_to_matrix(0.0, 0.0, 0.3) * before.at("L_ee").rotation(),
                         before.at("L_ee").translation() + offset);
  expect_sound_motion(result, goals);
  // After the run, the manager's joint state is the given start configuration, not the fixture's
  // initial one.
  EXPECT_EQ(manager->get_joint_pos_dict(), start);
}

// Each bad input comes with a start configuration different from the current state. The final
// equality shows the state is never changed, so validation happens before the start configuration
// is applied.
TEST_P(PoseTaskTest, RelativeBadInputLeavesTheJointStateAlone) {
  MoveToRelativePoseTask task({.motion_manager = manager, .visualize = false});
  JointMap elsewhere = initial;
  elsewhere.insert_or_assign("L_arm_j1", elsewhere.at("L_arm_j1") - 0.2);
  const Eigen::VectorXd before = manager->get_joint_pos();
  try {
    // One valid frame and one unknown frame: the unknown one alone is enough to refuse the whole
    // request.
    task.run({.relative_poses_dict = {{"L_ee", {}}, {"nosuch", {}}}, .start_configuration_dict = elsewhere});
    ADD_FAILURE() << "an unknown frame was moved";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Cannot get current pose for frame nosuch");
  }
  // The offset has two entries, not three.
  EXPECT_THROW(task.run({.relative_poses_dict = {{"L_ee", {Eigen::Vector2d(0.0, 0.1), Eigen::Vector3d::Zero()}}},
                         .start_configuration_dict = elsewhere}),
               InvalidArgumentError);
  try {
    // std::nan("") makes a NaN pitch.
    task.run({.relative_poses_dict = {{"L_ee", {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, std::nan(""), 0.0)}}},
              .start_configuration_dict = elsewhere});
    ADD_FAILURE() << "a NaN turn was planned";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "relative_rpy must hold finite values for frame L_ee");
  }
  EXPECT_EQ(manager->get_joint_pos(), before);
}

// The lambda uses the robot type as each instance's name suffix.
INSTANTIATE_TEST_SUITE_P(Robots, PoseTaskTest, ::testing::Values("orun_1", "orun_1_k7m2"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace plenix::tasks
