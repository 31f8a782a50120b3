#pragma once

// Colour names shared by every generated robot.

#include "tools/robot_gen/tree_builder.hpp"

namespace plenix::tools::robot_gen::materials {

inline constexpr const char* kShell = "shell_white";
inline constexpr const char* kFrame = "frame_graphite";
inline constexpr const char* kAccent = "accent_blue";
inline constexpr const char* kRubber = "rubber_black";
inline constexpr const char* kJoint = "joint_steel";
inline constexpr const char* kVisor = "visor_dark";
inline constexpr const char* kHand = "hand_grey";

/// Declares all of them on the robot.
void add_all(TreeBuilder& builder);

}  // namespace plenix::tools::robot_gen::materials
