#pragma once

// Base, torso, chest and head of a humanoid.

#include <string>

#include "tools/robot_gen/dimensions.hpp"
#include "tools/robot_gen/tree_builder.hpp"

namespace plenix::tools::robot_gen {

/// Adds the root link and everything up to and including the chest link; returns its name.
std::string add_lower_body(TreeBuilder& builder, const ModelDimensions& dims);

/// Adds the chest's shapes and the three-joint head on it.
void add_head(TreeBuilder& builder, const UpperBody& upper, const std::string& chest);

}  // namespace plenix::tools::robot_gen
