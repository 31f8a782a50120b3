// A ready-made task on a manager the caller shares with it: both hands 5 cm forward, planned by pose
// interpolation and timed. The task does not move the manager; its result is the trajectory.
#include <cmath>
#include <iostream>
#include <memory>

#include "plenix/motion_manager.hpp"
#include "plenix/tasks/tasks.hpp"

int main() {
  auto mm = std::make_shared<plenix::MotionManager>(
      plenix::MotionManagerOptions{.robot_type = "orun_1", .init_visualizer = false});
  plenix::JointMap start = mm->get_joint_pos_dict();
  start.at("L_arm_j4") = -0.6;  // elbows bent: a stretched arm cannot move its hand straight ahead
  start.at("R_arm_j4") = -0.6;
  mm->set_joint_pos(start);
  plenix::tasks::MoveToRelativePoseTask task({.motion_manager = mm, .visualize = false});
  auto result = task.run({.relative_poses_dict = {{"L_ee", {.relative_position = Eigen::Vector3d(0.05, 0.0, 0.0)}},
                                                  {"R_ee", {.relative_position = Eigen::Vector3d(0.05, 0.0, 0.0)}}},
                          .visualize_result = false});  // result.qs_sample: samples in model joint order
  if (!result.duration) return 1;  // no timed trajectory
  const Eigen::VectorXd end = result.qs_sample.bottomRows<1>().transpose();  // model joint order
  const double moved = mm->fk({"L_ee"}, end).at("L_ee").translation().x() - mm->fk({"L_ee"}).at("L_ee").translation().x();
  std::cout << result.qs_sample.rows() << " samples over " << *result.duration << " s; L_ee moves " << moved
            << " m forward\n";
  return std::abs(moved - 0.05) < 0.002 ? 0 : 1;
}
