// Body-part components: an arm's end effector 3 cm forward, then the torso's "head_l1" frame
// 1 cm forward. The torso moves only when its joints are not locked, so this manager locks
// the hands, base and head only.
#include <cmath>
#include <iostream>

#include "plenix/motion_manager.hpp"

int main() {
  plenix::MotionManager mm({.robot_type = "orun_1",
                            .init_visualizer = false,
                            .joint_regions_to_lock = std::vector<std::string>{"LEFT_HAND", "RIGHT_HAND", "BASE", "HEAD"}});
  plenix::JointMap start = mm.get_joint_pos_dict();
  start.at("L_arm_j4") = -0.6;  // elbow bent: a stretched arm cannot move its hand straight ahead
  mm.set_joint_pos(start);

  const double hand_before = mm.fk({"L_ee"}).at("L_ee").translation().x();
  mm.left_arm().move_ee_xyz({0.03, 0.0, 0.0});  // leaves the manager at the end of the move
  const double hand_after = mm.fk({"L_ee"}).at("L_ee").translation().x();

  const double head_before = mm.fk({"head_l1"}).at("head_l1").translation().x();
  mm.torso().move_ee_xz({0.01, 0.0});  // one differential step of the torso joints
  const double head_after = mm.fk({"head_l1"}).at("head_l1").translation().x();

  std::cout << "L_ee x: " << hand_before << " -> " << hand_after << "\n"
            << "head_l1 x: " << head_before << " -> " << head_after << "\n";
  return std::abs(hand_after - hand_before - 0.03) < 0.002 && head_after > head_before ? 0 : 1;
}
