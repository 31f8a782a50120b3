#pragma once

// Writes a robot tree as URDF text.

#include <string>

#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::tools::robot_gen {

/// URDF text of the robot: materials first, then each link followed by its child joints
/// and their subtrees, depth first in the order the joints were added. Visuals are boxes,
/// cylinders and spheres with named materials; collisions are spheres.
std::string write_urdf(const platform::urdf::Robot& robot, const std::string& header_comment);

}  // namespace plenix::tools::robot_gen
