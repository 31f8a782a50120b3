// One differential IK step: the left hand 2 cm forward, the right hand where it is.
#include <iostream>

#include "plenix/motion_manager.hpp"

int main() {
  plenix::MotionManager mm({.robot_type = "orun_1", .init_visualizer = false});
  // One differential step; every target frame of the manager ("L_ee" and "R_ee") needs a target.
  auto step = mm.ik({.target_pos = plenix::ik::TargetPositionMap{{"L_ee", Eigen::Vector3d(0.02, 0.0, 0.0)},
                                                                 {"R_ee", Eigen::Vector3d(0.0, 0.0, 0.0)}},
                     .relative = true,
                     .type = "pink"});
  if (!step.joint_positions || step.in_collision || !step.within_limits) return 1;
  const double before = mm.fk({"L_ee"}).at("L_ee").translation().x();
  mm.set_joint_pos(*step.joint_positions);  // ik does not move the manager
  const double after = mm.fk({"L_ee"}).at("L_ee").translation().x();
  std::cout << "L_ee x: " << before << " -> " << after << "\n";
  return after > before ? 0 : 1;
}
