#pragma once

// Mirror image of a left-side fragment across the x-z plane.

#include <set>
#include <string>

#include "tools/robot_gen/tree_builder.hpp"

namespace plenix::tools::robot_gen {

/// Mirrors a fragment built on the left: names starting with "L_" start with "R_", every
/// origin (x, y, z; roll, pitch, yaw) becomes (x, -y, z; -roll, pitch, -yaw) and every
/// moving joint turns so that equal positions give mirrored poses. The joints named in
/// `opposite_sign` turn the other way, so that a left position v mirrors -v on the right;
/// their limits are mirrored to [-upper, -lower].
Fragment mirror_left_to_right(const Fragment& left, const std::set<std::string>& opposite_sign);

/// "L_xxx" -> "R_xxx"; other names unchanged.
std::string right_name(const std::string& left_name);

}  // namespace plenix::tools::robot_gen
