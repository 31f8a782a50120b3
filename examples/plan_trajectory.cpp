// Plan -> waypoint matrix -> timed trajectory. A joint goal names every active joint (with the
// robot type's default locking, the two arms); the matrix columns follow the model's joint
// order, get_joint_names(*mm.pin_robot()).
#include <iostream>

#include "plenix/motion_manager.hpp"
#include "plenix/plan/waypoints.hpp"
#include "plenix/utils/robot_utils.hpp"

int main() {
  plenix::MotionManager mm({.robot_type = "orun_1", .init_visualizer = false});
  plenix::JointMap goal = mm.get_joint_pos_dict();  // every active joint, at its current value
  goal.at("L_arm_j1") -= 0.4;
  goal.at("R_arm_j1") += 0.4;
  auto path = mm.plan({.goal_config = goal, .planner_type = "ompl"});  // or goal_pose / goal_pos + target_rot
  if (path.empty()) return 1;  // the sampling planner found no path

  Eigen::MatrixXd waypoints = plenix::plan::waypoint_matrix(*mm.pin_robot(), path);  // N x DOF
  auto traj = mm.smooth_trajectory(waypoints, "toppra");  // "auto", "toppra", "ruckig", "gaussian"
  std::cout << path.size() << " waypoints over " << plenix::utils::get_joint_names(*mm.pin_robot()).size()
            << " joints, timed to " << *traj.duration << " s in " << traj.ts().size() << " samples\n";
  return traj.qs().rows() > 1 && *traj.duration > 0.0 ? 0 : 1;
}
