/*
 * Checks per-component joint access on a manager built for a gripper robot type, with every
 * solver, planner and the visualizer turned off. Arm components set and read their slice of the
 * shared joint state, either by position or by name. A wrong-length vector is refused with an
 * exact message and leaves the state unchanged. Locked components only log a warning, and locking
 * one arm joint either removes that joint or empties the whole arm.
 */
#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix {
namespace {

// Only the robot model and joint state get built. The joints_to_lock argument passes through as
// given, and nullopt means nothing is locked.
std::shared_ptr<MotionManager> arms_manager(std::optional<std::vector<std::string>> joints_to_lock = std::nullopt) {
  return std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1_gripper",
                                                              .init_global_ik = false,
                                                              .init_local_ik = false,
                                                              .init_planner = false,
                                                              .init_trajectory_generator = false,
                                                              .init_trajectory_smoother = false,
                                                              .init_visualizer = false,
                                                              .joints_to_lock = joints_to_lock});
}

TEST(ComponentJoints, ArmsSetByValuesAndByNameAndReadBack) {
  auto mm = arms_manager();
  const Eigen::VectorXd before = mm->get_joint_pos();
  // There are seven values because the left arm has seven joints; the length-error case below
  // expects exactly 7.
  std::vector<double> values{0.1, 0.2, 0.3, -0.4, 0.5, 0.6, 0.7};
  mm->left_arm().set_joint_pos(values);
  const Eigen::VectorXd read = mm->left_arm().get_joint_pos();  // a second component, same manager
  ASSERT_EQ(read.size(), 7);
  EXPECT_DOUBLE_EQ(read[3], -0.4);
  // Reading the same component twice must give equal vectors, so reads leave the state alone.
  EXPECT_EQ(mm->right_arm().get_joint_pos(), mm->right_arm().get_joint_pos());
  // Setting by name through the left arm changes L_arm_j2, ignores the right-arm name, and leaves
  // unnamed left joints at the 0.1 written above.
  mm->left_arm().set_joint_pos(JointMap{{"L_arm_j2", 1.0}, {"R_arm_j1", 0.9}});
  EXPECT_DOUBLE_EQ(mm->get_joint_pos_dict().at("L_arm_j2"), 1.0);
  EXPECT_DOUBLE_EQ(mm->get_joint_pos_dict().at("L_arm_j1"), 0.1);
  // The initial value is found through the name-to-index table, because `before` is a plain
  // vector.
  EXPECT_DOUBLE_EQ(mm->get_joint_pos_dict().at("R_arm_j1"), before[mm->joint_name_to_q_idx_dict()->at("R_arm_j1")]);
}

TEST(ComponentJoints, MessagesAndUnchangedState) {
  auto mm = arms_manager();
  const Eigen::VectorXd before = mm->get_joint_pos();
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // Each case calls a setter with the wrong length. The call must throw InvalidArgumentError with
  // exactly this text, and if nothing is thrown the text is reported as a failure.
  for (const auto& c : std::vector<Case>{
           {[&] { mm->left_arm().set_joint_pos(std::vector<double>(6, 0.0)); }, "Expected 7 joint values for left arm, got 6"},
           {[&] { mm->right_arm().set_joint_pos(std::vector<double>{}); }, "Expected 7 joint values for right arm, got 0"}}) {
    try {
      c.call();
      ADD_FAILURE() << c.text;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(e.what(), c.text);
    }
    // This is checked after every case: a refused set must not change any joint.
    EXPECT_EQ(mm->get_joint_pos(), before);
  }
  ScopedLogCapture logs;
  mm->head().set_joint_pos(std::vector<double>{0.1, 0.2});  // locked: only the warning, no length error
  EXPECT_TRUE(logs.contains("All head joints are locked. Cannot set head position"));
  // A locked head reads as an empty vector and logs a warning rather than throwing.
  EXPECT_EQ(mm->head().get_joint_pos().size(), 0);
  EXPECT_TRUE(logs.contains("Head joints are not active. Cannot get head positions"));
  // The left hand still lists its joint name, yet it reads as empty.
  EXPECT_EQ(mm->left_hand().joint_names, std::vector<std::string>{"L_gripper_j1"});
  EXPECT_EQ(mm->left_hand().get_joint_pos().size(), 0);
  mm->right_hand().set_joint_pos(std::vector<double>{0.1});
  EXPECT_TRUE(logs.contains("All right hand joints are locked. Cannot set right hand position"));
  // None of the warned set calls changed the joint state.
  EXPECT_EQ(mm->get_joint_pos(), before);
}

TEST(ComponentJoints, LockedArmJointsAreSkippedOrEndTheRange) {
  auto inner = arms_manager(std::vector<std::string>{"L_arm_j4"});
  // All seven values are still accepted with one joint locked. Only the six-entry read and the
  // missing dictionary key are checked.
  inner->left_arm().set_joint_pos(std::vector<double>{0.1, 0.2, 0.3, 9.0, 0.5, 0.6, 0.7});
  EXPECT_EQ(inner->left_arm().get_joint_pos().size(), 6);
  EXPECT_FALSE(inner->get_joint_pos_dict().contains("L_arm_j4"));

  // Locking the first left-arm joint makes the whole left arm read as inactive, not just that one
  // joint.
  auto end = arms_manager(std::vector<std::string>{"L_arm_j1"});
  ScopedLogCapture logs;
  EXPECT_EQ(end->left_arm().get_joint_pos().size(), 0);
  EXPECT_TRUE(logs.contains("Left arm joints are not active. Cannot get left arm positions"));
}

}  // namespace
}  // namespace plenix
