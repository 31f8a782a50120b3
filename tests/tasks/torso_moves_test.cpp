/*
 * Tests the torso helper returned by MotionManager::torso(): bounded IK steps that move a head
 * frame in the x–z plane or pitch it, its joint table, and setting and reading torso joints. Each
 * test builds its own manager with chosen locked regions, so no joint state passes between tests.
 * pose() reads one frame by forward kinematics at the manager's current joint vector. The tests
 * check that only torso joints move, that a move sets the manager's target frames to the moved
 * frame, and that bad input leaves joint state, target frames and the local IK solver as they
 * were.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix {
namespace {

// Only local IK is built. nullopt leaves the default locking, and apply_locked_joints = false
// leaves every joint free.
std::shared_ptr<MotionManager> torso_manager(const std::string& robot_type,
                                             std::optional<std::vector<std::string>> regions_to_lock,
                                             bool apply_locked_joints = true) {
  return std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = robot_type,
                                                              .init_global_ik = false,
                                                              .init_local_ik = true,
                                                              .init_planner = false,
                                                              .init_trajectory_generator = false,
                                                              .init_trajectory_smoother = false,
                                                              .init_visualizer = false,
                                                              .apply_locked_joints = apply_locked_joints,
                                                              .joint_regions_to_lock = regions_to_lock});
}

// Pose of a frame at the manager's current state, on a fresh data buffer.
platform::rigid::SE3 pose(MotionManager& manager, const std::string& frame) {
  return fk::compute_fk(*manager.pin_robot(), manager.get_joint_pos(), {frame}, false).at(frame);
}

// rfind with position 0 matches only at the start, so this is a prefix test on "torso_j".
bool is_torso_joint(const std::string& name) { return name.rfind("torso_j", 0) == 0; }

TEST(TorsoMoves, XzStepMovesOnlyTorsoJointsTowardsTheTarget) {
  // Locking head and base keeps the head joints fixed, so any head motion must come from the
  // torso.
  auto manager = torso_manager("orun_1", std::vector<std::string>{"head", "base"});
  const JointMap before = manager->get_joint_pos_dict();
  const platform::rigid::SE3 start = pose(*manager, "head_l1");
  // The target is 5 cm along world x and 2 cm down world z from the frame's start position.
  const Eigen::Vector3d target = start.translation() + Eigen::Vector3d(0.05, 0.0, -0.02);

  auto torso = manager->torso();
  // Called on a copy of the helper, which is where torso_ik_config is read afterwards.
  torso.move_ee_xz(Eigen::Vector2d(0.05, -0.02));

  const JointMap after = manager->get_joint_pos_dict();
  bool torso_moved = false;
  // Every joint outside the torso must be exactly unchanged, and at least one torso joint must
  // move by more than 1e-6.
  for (const auto& [name, value] : before) {
    if (is_torso_joint(name)) torso_moved = torso_moved || std::abs(after.at(name) - value) > 1e-6;
    else EXPECT_EQ(after.at(name), value) << name;
  }
  EXPECT_TRUE(torso_moved);
  const platform::rigid::SE3 end = pose(*manager, "head_l1");
  // One bounded step: the gap closes by a good share but need not vanish.
  EXPECT_LT((end.translation() - target).norm(), 0.7 * (start.translation() - target).norm());
  // The step stays in the x–z plane: y changes by no more than rounding.
  EXPECT_NEAR(end.translation().y(), start.translation().y(), 1e-9);

  EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"head_l1"});
  ASSERT_TRUE(torso.torso_ik_config);
  EXPECT_EQ(torso.torso_ik_config->target_frames, std::vector<std::string>{"head_l1"});
  // Torso IK damps every joint by 1e-12 by default, overrides only the three torso joints, and
  // steps with dt 0.02.
  EXPECT_EQ(torso.torso_ik_config->damping_weights.default_weight, 1e-12);
  EXPECT_EQ(torso.torso_ik_config->damping_weights.override.keys(),
            (std::vector<std::string>{"torso_j1", "torso_j2", "torso_j3"}));
  EXPECT_EQ(torso.torso_ik_config->dt, 0.02);

  // A second move steps on from where the first one left the robot.
  manager->torso().move_ee_xz({0.05, -0.02});
  // The second target is taken from where the first step ended, since each call starts from the
  // current state.
  const Eigen::Vector3d second_target = end.translation() + Eigen::Vector3d(0.05, 0.0, -0.02);
  EXPECT_LT((pose(*manager, "head_l1").translation() - second_target).norm(),
            0.7 * (end.translation() - second_target).norm());
  EXPECT_NE(manager->get_joint_pos_dict(), after);
}

TEST(TorsoMoves, PitchStepTurnsAboutTheFramesOwnYAndKeepsItsPosition) {
  // Head yawed: the frame's own y axis is not the world's, so the two compositions differ.
  auto manager = torso_manager("orun_1", std::vector<std::string>{"base"});
  JointMap q = manager->get_joint_pos_dict();
  // A head yaw of 0.5 rad turns the frame's own y axis away from world y.
  q.insert_or_assign("head_j1", 0.5);
  manager->set_joint_pos(q);
  const platform::rigid::SE3 start = pose(*manager, "head_l3");

  manager->torso().move_ee_pitch(0.1, "head_l3");

  const platform::rigid::SE3 end = pose(*manager, "head_l3");
  // startᵀ·end is the turn expressed in the frame's own axes; angle times axis is its rotation
  // vector.
  const Eigen::AngleAxisd turn(Eigen::Matrix3d(start.rotation().transpose() * end.rotation()));
  const Eigen::Vector3d own_axis = turn.angle() * turn.axis();
  // Most of the turn is about the frame's own y, between 0.02 rad and the requested 0.1. head<1>()
  // is the x component, so x and z together must stay under a tenth of y.
  EXPECT_GT(own_axis.y(), 0.02);
  EXPECT_LT(own_axis.y(), 0.1 + 1e-6);
  EXPECT_LT(own_axis.head<1>().norm() + std::abs(own_axis.z()), 0.1 * own_axis.y());
  const Eigen::Matrix3d own = start.rotation() * Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()).toRotationMatrix();
  const Eigen::Matrix3d world = Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()).toRotationMatrix() * start.rotation();
  // The end rotation must be nearer to the right-multiplied turn (own axis) than to the
  // left-multiplied one (world axis).
  EXPECT_LT((end.rotation() - own).norm(), (end.rotation() - world).norm());
  // The pitch keeps the frame within 1 cm of its start position.
  EXPECT_LT((end.translation() - start.translation()).norm(), 0.01);
  EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"head_l3"});
}

TEST(TorsoMoves, BadInputLeavesTheManagerAsItWas) {
  auto manager = torso_manager("orun_1", std::vector<std::string>{"head", "base"});
  const Eigen::VectorXd q = manager->get_joint_pos();
  const auto frames = manager->target_frames();
  const auto solver = manager->local_ik_solver();
  try {
    manager->torso().move_ee_pitch(0.1, "no_such_frame");
    ADD_FAILURE() << "no error for an unknown frame";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Invalid frame name: no_such_frame");
  }
  // A one-entry vector for the x–z move is refused as well.
  EXPECT_THROW(manager->torso().move_ee_xz(Eigen::VectorXd::Constant(1, 0.05)), InvalidArgumentError);
  EXPECT_EQ(manager->get_joint_pos(), q);
  EXPECT_EQ(manager->target_frames(), frames);
  EXPECT_EQ(manager->local_ik_solver(), solver);
}

TEST(TorsoJoints, TableFollowsTheActiveTorsoJoints) {
  {
    // Default locking: the standard table, every joint locked.
    auto manager = torso_manager("orun_1", std::nullopt);
    // Taken before the calls below so the final check shows that neither call changed the state.
    const Eigen::VectorXd q = manager->get_joint_pos();
    ScopedLogCapture logs;
    auto torso = manager->torso();
    EXPECT_EQ(torso.joint_names, (std::vector<std::string>{"torso_j1", "torso_j2", "torso_j3"}));
    // With every torso joint locked, set logs and changes nothing, and get returns an empty vector
    // and logs too.
    torso.set_joint_pos(std::vector<double>{0.1, 0.2});
    EXPECT_TRUE(logs.contains("All torso joints are locked. Cannot set torso position"));
    EXPECT_EQ(torso.get_joint_pos().size(), 0);
    EXPECT_TRUE(logs.contains("Torso joints are not active. Cannot get torso positions"));
    EXPECT_EQ(manager->get_joint_pos(), q);
  }
  {
    auto manager = torso_manager("orun_1", std::vector<std::string>{"head", "base"});
    auto torso = manager->torso();
    // A vector is applied in the order of joint_names.
    torso.set_joint_pos(std::vector<double>{0.1, -0.2, 0.3});
    EXPECT_EQ(torso.get_joint_pos(), Eigen::Vector3d(0.1, -0.2, 0.3));
    // The map form updates only the torso entries it names: torso_j1 and torso_j3 keep 0.1 and
    // 0.3.
    torso.set_joint_pos(JointMap{{"torso_j2", -0.4}, {"L_arm_j1", 1.0}});
    EXPECT_EQ(manager->torso().get_joint_pos(), Eigen::Vector3d(0.1, -0.4, 0.3));
    const Eigen::VectorXd q = manager->get_joint_pos();
    try {
      // A wrong count is refused before any joint changes.
      torso.set_joint_pos(std::vector<double>{0.1, 0.2});
      ADD_FAILURE() << "no error for two values";
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), "Expected 3 joint values for torso, got 2");
    }
    EXPECT_EQ(manager->get_joint_pos(), q);
  }
  {
    // orun_1u with nothing locked: lift and flip, two values, read as their index range.
    auto manager = torso_manager("orun_1u", std::nullopt, false);
    auto torso = manager->torso();
    ASSERT_EQ(torso.joint_names, (std::vector<std::string>{"Lift", "torso_flip"}));
    EXPECT_EQ(torso.torso_ik_damping.override.keys(), torso.joint_names);
    // Lift gets its own damping override of 1e-20.
    EXPECT_EQ(torso.torso_ik_damping.override.at("Lift"), 1e-20);
    torso.set_joint_pos(std::vector<double>{0.05, 0.2});
    EXPECT_EQ(torso.get_joint_pos(), Eigen::Vector2d(0.05, 0.2));
    EXPECT_EQ(manager->get_joint_pos_dict().at("torso_flip"), 0.2);
    // A partial map leaves torso_flip at 0.2.
    torso.set_joint_pos(JointMap{{"Lift", 0.1}});
    EXPECT_EQ(torso.get_joint_pos(), Eigen::Vector2d(0.1, 0.2));
    const Eigen::VectorXd q = manager->get_joint_pos();
    try {
      torso.set_joint_pos(std::vector<double>{0.1, 0.2, 0.3});
      ADD_FAILURE() << "no error for three values";
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), "Expected 2 joint values for torso, got 3");
    }
    EXPECT_EQ(manager->get_joint_pos(), q);
  }
}

}  // namespace
}  // namespace plenix
