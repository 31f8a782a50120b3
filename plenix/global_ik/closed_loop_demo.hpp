#pragma once

#include <ostream>

namespace plenix::global_ik {

/// The fixed two-arm demonstration of GlobalClosedLoopIKSolver: the orun_1 model with
/// collision spheres (the whole model, nothing locked), both arms bent at the start, and goal
/// poses with the orientation of the torso frame "torso_l3" at (0.2, +-0.4, 0.1) m in that
/// frame. The model's root sits on the floor, so the goals are expressed from the torso rather
/// than from the root. Everything the solver prints goes to `console`; returns 0.
int run_closed_loop_demo(std::ostream& console);

}  // namespace plenix::global_ik
