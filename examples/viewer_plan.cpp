// The browser viewer playing a plan back: prints the link to open, plays the plan over 3 s
// and keeps serving until Ctrl-C (with --until-played: until the plan has played once).
#include <string>

#include "plenix/motion_manager.hpp"
#include "plenix/visualizer/visualizer.hpp"

int main(int argc, char** argv) {
  const bool until_played = argc > 1 && std::string(argv[1]) == "--until-played";
  plenix::MotionManager mm({.robot_type = "orun_1"});  // the viewer is on by default
  plenix::JointMap goal = mm.get_joint_pos_dict();
  goal.at("L_arm_j4") -= 0.5;
  auto path = mm.plan({.goal_config = goal, .planner_type = "interpolation"});
  if (path.empty()) return 1;
  mm.visualize_motion_plan(path, 3.0);
  if (until_played) {
    mm.visualizer()->serve_until([&] { return mm.visualizer()->motion_completed(); });
  } else {
    mm.visualizer()->run_server();
  }
  return 0;
}
