#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/random.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::manager {
namespace {

std::shared_ptr<MotionManager> bent_arm_manager(std::optional<std::vector<std::string>> locked = std::nullopt) {
  auto manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                      .init_global_ik = false,
                                                                      .init_local_ik = true,
                                                                      .init_planner = true,
                                                                      .planner_type = "interpolation_planner",
                                                                      .init_visualizer = false,
                                                                      .joint_regions_to_lock = locked});
  JointMap q = manager->get_joint_pos_dict();
  for (const char* name : {"L_arm_j4", "R_arm_j4"})
    if (q.contains(name)) q.insert_or_assign(name, -1.2);
  manager->set_joint_pos(q);
  return manager;
}

Eigen::Vector3d position(MotionManager& manager, const std::string& frame) {
  return manager.fk({frame}, std::nullopt, false).at(frame).translation();
}

TEST(ArmMoves, MoveEeXyzRaisesOnlyTheLeftHandAndStaysThere) {
  seed_random(5);
  auto manager = bent_arm_manager();
  const Eigen::Vector3d left = position(*manager, "L_ee");
  const Eigen::Vector3d right = position(*manager, "R_ee");
  const Eigen::MatrixXd qs = manager->left_arm().move_ee_xyz(Eigen::Vector3d(0.0, 0.0, 0.03));
  ASSERT_GT(qs.rows(), 1);
  EXPECT_EQ(manager->get_joint_pos(), Eigen::VectorXd(qs.bottomRows(1).transpose()));
  // The interpolation planner takes one differential step per interpolated pose and falls
  // short of the goal (about 1.7 of the 3 cm here): check the direction and the bound.
  const Eigen::Vector3d moved = position(*manager, "L_ee") - left;
  EXPECT_GT(moved.z(), 0.01);
  EXPECT_LT(moved.z(), 0.032);
  EXPECT_LT(moved.head<2>().norm(), 1e-2);
  EXPECT_LT((position(*manager, "R_ee") - right).norm(), 1e-3);
  EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"L_ee"});
}

TEST(ArmMoves, SetEePoseRowsAreConfigurationsWithLockedJointsAtTheirValues) {
  auto manager = bent_arm_manager(std::vector<std::string>{"right_arm"});
  const JointMap all = manager->get_all_qpos_dict();
  const Eigen::Vector3d left = position(*manager, "L_ee");
  const auto rows = manager->left_arm().set_ee_pose(Eigen::Vector3d(0.0, 0.01, 0.02), std::nullopt, true);
  ASSERT_FALSE(rows.empty());
  const JointMap now = manager->get_joint_pos_dict();
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 14u);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(row[7 + j], all.at("R_arm_j" + std::to_string(j + 1)));
  }
  for (int j = 0; j < 7; ++j) EXPECT_EQ(rows.back()[j], now.at("L_arm_j" + std::to_string(j + 1)));
  EXPECT_LT((position(*manager, "L_ee") - left - Eigen::Vector3d(0.0, 0.01, 0.02)).norm(), 1e-2);
  EXPECT_EQ(manager->target_frames(), std::vector<std::string>{"L_ee"});
}

}  // namespace
}  // namespace plenix::manager
