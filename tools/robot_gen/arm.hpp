#pragma once

// A seven-joint arm with its end effector, built on the left and mirrored to the right.

#include <string>

#include "tools/robot_gen/dimensions.hpp"
#include "tools/robot_gen/humanoid.hpp"
#include "tools/robot_gen/tree_builder.hpp"

namespace plenix::tools::robot_gen {

/// Left arm on `chest` with the given end effector; the frame "L_ee" sits `wrist_to_ee`
/// beyond the wrist centre and at zero points its x axis along the hand, its z axis forward.
Fragment left_arm(const ModelDimensions& dims, const std::string& chest, EndEffector end_effector);

/// The right arm: the mirror image of the left one. Positions v of the left joints j1, j2,
/// j3, j5 and j7 mirror -v on the right, those of every other joint +v.
Fragment right_arm(const Fragment& left);

}  // namespace plenix::tools::robot_gen
