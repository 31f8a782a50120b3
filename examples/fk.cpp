// Forward kinematics: where both end effectors are at the robot type's initial configuration.
#include <iostream>

#include "plenix/motion_manager.hpp"

int main() {
  plenix::MotionManager mm({.robot_type = "orun_1", .init_visualizer = false});
  auto poses = mm.fk({"L_ee", "R_ee"});  // frame name -> world placement (SE3)
  for (const auto& [frame, pose] : poses) {
    std::cout << frame << " at " << pose.translation().transpose() << "\n";
  }
  return poses.size() == 2 && poses.at("L_ee").translation().allFinite() ? 0 : 1;
}
