// Forward kinematics: where both end effectors are at the robot type's initial configuration.
#include <iostream>

#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plenix.hpp"

int main() {
  plenix::initialize();               // every public entry point also calls it
  plenix::disable_logging("plenix");  // silence the library's log output
  plenix::MotionManager mm({.robot_type = "orun_1", .init_visualizer = false});
  auto poses = mm.fk({"L_ee", "R_ee"});  // frame name -> world placement (SE3)
  for (const auto& [frame, pose] : poses) {
    std::cout << frame << " at " << pose.translation().transpose() << "\n";
  }
  return poses.size() == 2 && poses.at("L_ee").translation().allFinite() ? 0 : 1;
}
