/*
 * Tests the arm moves of MotionManager's left and right arm components on the "orun_1" model with
 * the interpolation planner. Each test builds a fresh manager from one of two helpers: one bends
 * both elbows and the other keeps the model's starting configuration. Hand positions and
 * orientations are read by forward kinematics before and after a move. The tests check that a move
 * lands near its goal, leaves the other hand where it was, and leaves the last returned row as the
 * manager's joint state. They also check that a move that fails with an error leaves joints and
 * target frames unchanged.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "plenix/core/errors.hpp"
#include "plenix/core/random.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::manager {
namespace {

// Builds a manager with local IK and the planner on and global IK off, passes `locked` through as
// the regions to lock, and sets both elbow joints (j4) to -1.2 rad so moves start from bent arms.
std::shared_ptr<MotionManager> bent_arm_manager(std::optional<std::vector<std::string>> locked = std::nullopt) {
  auto manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                      .init_global_ik = false,
                                                                      .init_local_ik = true,
                                                                      .init_planner = true,
                                                                      .planner_type = "interpolation_planner",
                                                                      .init_visualizer = false,
                                                                      .joint_regions_to_lock = locked});
  JointMap q = manager->get_joint_pos_dict();
  // The contains guard skips an elbow joint that is absent from the map rather than inserting it.
  for (const char* name : {"L_arm_j4", "R_arm_j4"})
    if (q.contains(name)) q.insert_or_assign(name, -1.2);
  // The bent elbows are applied before returning, so every caller starts from them.
  manager->set_joint_pos(q);
  return manager;
}

std::shared_ptr<MotionManager> initial_manager() {
  return std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                              .init_global_ik = false,
                                                              .init_planner = true,
                                                              .planner_type = "interpolation_planner",
                                                              .init_visualizer = false});
}

// World position of `frame` alone, from fk on the manager's current joints, with the rotation
// dropped.
Eigen::Vector3d position(MotionManager& manager, const std::string& frame) {
  return manager.fk({frame}, std::nullopt, false).at(frame).translation();
}

// Raises the left hand 3 cm from three starts; the fixed seed makes any random choices inside the
// manager repeat from run to run.
TEST(ArmMoves, MoveEeXyzRaisesOnlyTheLeftHandAndStaysThere) {
  seed_random(5);
  struct Case {
    const char* start;
    bool bent;
    double velocity_limit;  // 0: the model's own
  };
  // Steps bounded by v_max * dt per joint fall short of the interpolated poses; the steps after
  // the last pose close the gap, also from the straight arms of the initial configuration.
  for (const Case& c : {Case{"bent elbows", true, 0.0}, Case{"bent elbows, fast joints", true, 100.0},
                        Case{"initial configuration", false, 0.0}}) {
    SCOPED_TRACE(c.start);
    auto manager = c.bent ? bent_arm_manager() : initial_manager();
    // A limit of 100 for every joint loosens the per-step bound, so the same move is also checked
    // with large steps.
    if (c.velocity_limit > 0.0) manager->pin_robot()->model->velocity_limit.setConstant(c.velocity_limit);
    const Eigen::Vector3d left = position(*manager, "L_ee");
    const Eigen::Vector3d right = position(*manager, "R_ee");
    const Eigen::MatrixXd qs = manager->left_arm().move_ee_xyz({0, 0, 0.03});
    ASSERT_GT(qs.rows(), 1);
    // The returned matrix holds one configuration per row, and the manager ends on the last of
    // them.
    EXPECT_EQ(manager->get_joint_pos(), Eigen::VectorXd(qs.bottomRows(1).transpose()));
    const Eigen::Vector3d moved = position(*manager, "L_ee") - left;
    // The hand must rise 0.03 m within 1 mm and drift less than 1 mm sideways, while the right
    // hand stays within 1 mm.
    EXPECT_NEAR(moved.z(), 0.03, 1e-3);
    EXPECT_LT(moved.head<2>().norm(), 1e-3);
    EXPECT_LT((position(*manager, "R_ee") - right).norm(), 1e-3);
    // After a left-arm move, only L_ee is targeted.
    EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"L_ee"});
  }
}

TEST(ArmMoves, TwoHandMovesFromTheStraightArmsOfTheInitialConfigurationReachTheirGoals) {
  // Reachable moves (mm, hand orientations kept) on which the steps from the straight elbows
  // run into the elbows' short overstretch range and stall there.
  struct Case {
    // Offset of the left hand in millimetres; it is added to the start translation.
    Eigen::Vector3d left;
    Eigen::Vector3d right;
  } cases[] = {
      {{-20, -8, 21}, {29, 2, 7}},
      {{-3, -27, 12}, {19, -17, 16}},
      {{12, -27, 4}, {12, 25, 11}},
      {{23, 13, 15}, {-11, 24, 14}},
      {{-67, -26, 69}, {97, 5, 25}},
  };
  // One manager serves all cases, since plan only computes waypoints and the checks below always
  // start from `start`.
  auto manager = initial_manager();
  utils::RobotWrapper& robot = *manager->pin_robot();
  const auto& model = *robot.model;
  const Eigen::VectorXd start = manager->get_joint_pos();
  const plan::PoseMap start_poses = fk::compute_fk(robot, start, {"L_ee", "R_ee"}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left.transpose() << " / " << c.right.transpose());
    // The goal copies both start poses, so orientations stay as they were, and only the
    // translations shift: {-20, -8, 21} mm becomes {-0.02, -0.008, 0.021} m.
    plan::PoseMap goal = start_poses;
    goal.at("L_ee").translation() += c.left / 1000.0;
    goal.at("R_ee").translation() += c.right / 1000.0;
    const plan::Plan plan = manager->plan({.goal_pose = goal, .planner_type = "interpolation"});
    ASSERT_FALSE(plan.empty());
    // Compares the final waypoint's frame poses with the goal, frame by frame, and prints any gap
    // that is out of tolerance.
    for (const plan::FrameGap& gap : plan::goal_gaps(robot, utils::get_qpos_from_joint_dict(robot, plan.back()), goal)) {
      EXPECT_TRUE(gap.within_tolerance()) << gap.text();
    }
    // From the start, every waypoint within the limits and free of collision, and no joint
    // moving further between two of them than its velocity limit over one solver step.
    Eigen::VectorXd previous = start;
    for (const JointMap& waypoint : plan) {
      const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(robot, waypoint);
      EXPECT_TRUE((q.array() >= model.lower_position_limit.array()).all() &&
                  (q.array() <= model.upper_position_limit.array()).all());
      EXPECT_FALSE(utils::check_collisions_at_state(robot, q, 0.0).is_collision_present);
      // With 0.02 as the step, a joint whose velocity limit is 2 may move at most 0.04 between
      // waypoints; the 1e-9 absorbs rounding.
      EXPECT_TRUE(((q - previous).array().abs() <= 0.02 * model.velocity_limit.array() + 1e-9).all());
      previous = q;
    }
  }
}

// Targets 5 m and 1e6 m along x, both past the arm's reach, and expects the planner's error rather
// than a partial move.
TEST(ArmMoves, AMoveBeyondAnyReachFailsAtOnceWithTheTasksError) {
  auto manager = initial_manager();
  const Eigen::VectorXd q = manager->get_joint_pos();
  for (const double distance : {5.0, 1e6}) {
    try {
      manager->left_arm().move_ee_xyz({distance, 0, 0});
      ADD_FAILURE() << "a hand was moved " << distance << " m";
    } catch (const RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Motion planning failed: No waypoints generated");
    }
    // Whether or not the move threw, the joint state must equal the one taken before it.
    EXPECT_EQ(manager->get_joint_pos(), q);
  }
}

TEST(ArmMoves, SetEePoseRowsAreConfigurationsWithLockedJointsAtTheirValues) {
  // The right arm is locked, so only the left arm may move.
  auto manager = bent_arm_manager(std::vector<std::string>{"right_arm"});
  const JointMap all = manager->get_all_qpos_dict();
  const Eigen::Vector3d left = position(*manager, "L_ee");
  // The offset (0, 0.01, 0.02) is applied to the current hand position, as the check below
  // compares against start plus offset.
  const auto rows = manager->left_arm().set_ee_pose(Eigen::Vector3d(0.0, 0.01, 0.02), std::nullopt, true);
  ASSERT_FALSE(rows.empty());
  const JointMap now = manager->get_joint_pos_dict();
  for (const auto& row : rows) {
    // Each row has 14 entries: the first seven follow L_arm_j1..j7 and the last seven
    // R_arm_j1..j7.
    ASSERT_EQ(row.size(), 14u);
    // The locked right-arm columns must hold the values taken before the move in every row.
    for (int j = 0; j < 7; ++j) EXPECT_EQ(row[7 + j], all.at("R_arm_j" + std::to_string(j + 1)));
  }
  for (int j = 0; j < 7; ++j) EXPECT_EQ(rows.back()[j], now.at("L_arm_j" + std::to_string(j + 1)));
  // Within 1 cm of the start plus offset; this is looser than move_ee_xyz's 1 mm.
  EXPECT_LT((position(*manager, "L_ee") - left - Eigen::Vector3d(0.0, 0.01, 0.02)).norm(), 1e-2);
  EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"L_ee"});
}

platform::rigid::SE3 pose(MotionManager& manager, const std::string& frame) {
  // Full pose, rotation and translation, of `frame` from fk on the manager's current joints.
  return fk::compute_fk(*manager.pin_robot(), manager.get_joint_pos(), {frame}, false).at(frame);
}

double angle_between(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  // Angle of the relative rotation aᵀb, from 0 to π; it is 0 when a and b are equal.
  return Eigen::AngleAxisd(Eigen::Matrix3d(a.transpose() * b)).angle();
}

// Left hand tilted about 0.5 rad, so its own z axis is far from the world's.
std::shared_ptr<MotionManager> tilted_hand_manager() {
  auto manager = bent_arm_manager();
  JointMap q = manager->get_joint_pos_dict();
  // Sets the left wrist joint j6 to -0.8 on top of the bent elbows.
  q.insert_or_assign("L_arm_j6", -0.8);
  manager->set_joint_pos(q);
  return manager;
}

TEST(ArmMoves, AbsolutePoseWithoutRotationAimsAtTheWorldOrientation) {
  auto manager = tilted_hand_manager();
  const platform::rigid::SE3 start = pose(*manager, "L_ee");
  const double tilt = angle_between(start.rotation(), Eigen::Matrix3d::Identity());
  // Guards the premise: with a tilt under 0.3 rad, the orientation check below would show little.
  ASSERT_GT(tilt, 0.3);
  // Only a translation is given, the hand's current position, so any turn comes from the
  // orientation the move aims at when none is given.
  manager->left_arm().set_ee_pose(start.translation());
  const platform::rigid::SE3 end = pose(*manager, "L_ee");
  // The hand must end with less than 0.4 of its starting tilt from the world frame while staying
  // within 1.5 cm of where it began.
  EXPECT_LT(angle_between(end.rotation(), Eigen::Matrix3d::Identity()), 0.4 * tilt);
  EXPECT_LT((end.translation() - start.translation()).norm(), 0.015);
}

TEST(ArmMoves, RelativeYawComposesOnTheRightForSetEePoseAndOnTheLeftForMoveEeRpy) {
  const double yaw = 0.3;
  const Eigen::Matrix3d rz = Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  struct Case {
    const char* move;
    std::function<void(ArmComponent&)> run;
    bool about_own_axes;
  };
  for (const Case& c : std::vector<Case>{
           {"set_ee_pose",
            [&](ArmComponent& arm) {
              arm.set_ee_pose(Eigen::Vector3d::Zero(), utils::RotationInput(Eigen::Vector3d(0.0, 0.0, yaw)), true);
            },
            true},
           {"move_ee_rpy", [&](ArmComponent& arm) { arm.move_ee_rpy(Eigen::Vector3d(0.0, 0.0, yaw)); }, false}}) {
    auto manager = tilted_hand_manager();
    const platform::rigid::SE3 start = pose(*manager, "L_ee");
    // Yaw applied on the right turns about the hand's own z; applied on the left it turns about
    // the world z.
    const Eigen::Matrix3d own_goal = start.rotation() * rz;
    const Eigen::Matrix3d world_goal = rz * start.rotation();
    // The two goals must differ by more than 0.1 rad, or the checks below could not tell them
    // apart.
    ASSERT_GT(angle_between(own_goal, world_goal), 0.1);
    auto arm = manager->left_arm();
    c.run(arm);
    const platform::rigid::SE3 end = pose(*manager, "L_ee");
    const double to_own = angle_between(end.rotation(), own_goal);
    const double to_world = angle_between(end.rotation(), world_goal);
    // The steps are bounded, so the goal is approached rather than reached; the turn's axis
    // tells the compositions apart: the frame's own z, or the world z seen from the frame.
    const Eigen::AngleAxisd turn(Eigen::Matrix3d(start.rotation().transpose() * end.rotation()));
    const Eigen::Vector3d world_z_in_frame = start.rotation().transpose() * Eigen::Vector3d::UnitZ();
    // The min clamp keeps rounding just above 1 from making acos return NaN.
    const double off_own = std::acos(std::min(1.0, turn.axis().z()));
    const double off_world = std::acos(std::min(1.0, turn.axis().dot(world_z_in_frame)));
    // The hand must have turned by more than 0.15 rad, half the 0.3 rad yaw.
    EXPECT_GT(turn.angle(), 0.5 * yaw) << c.move;
    if (c.about_own_axes) {
      EXPECT_LT(to_own, 0.6 * to_world) << c.move;
      EXPECT_LT(off_own, 0.5 * off_world) << c.move;
    } else {
      EXPECT_LT(to_world, 0.6 * to_own) << c.move;
      EXPECT_LT(off_world, 0.5 * off_own) << c.move;
    }
    EXPECT_LT((end.translation() - start.translation()).norm(), 0.015) << c.move;
  }
}

TEST(ArmMoves, UnknownFrameLeavesTheManagerAsItWas) {
  auto manager = bent_arm_manager();
  const Eigen::VectorXd q = manager->get_joint_pos();
  const auto frames = manager->target_frames();
  // The unknown frame is tried once through each arm, through set_ee_pose and move_ee_xyz.
  for (const auto& move : std::vector<std::function<void()>>{
           [&] { manager->left_arm().set_ee_pose(Eigen::Vector3d::Zero(), std::nullopt, true, "no_such_frame"); },
           [&] { manager->right_arm().move_ee_xyz(Eigen::Vector3d(0.0, 0.0, 0.01), "no_such_frame"); }}) {
    try {
      move();
      ADD_FAILURE() << "no error for an unknown frame";
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), "Invalid frame name: no_such_frame");
    }
    // The rejected moves must leave both the joint state and the target frames as they were.
    EXPECT_EQ(manager->get_joint_pos(), q);
    EXPECT_EQ(manager->target_frames(), frames);
  }
}

}  // namespace
}  // namespace plenix::manager
