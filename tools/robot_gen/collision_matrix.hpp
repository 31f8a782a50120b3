#pragma once

// Which link pairs of a robot need no collision check.

#include <vector>

#include "plenix/platform/urdf/urdf.hpp"
#include "tools/robot_gen/srdf_writer.hpp"

namespace plenix::tools::robot_gen {

/// Pairs of links with collision geometry that are rigidly joined (through fixed joints)
/// or joined by one movable joint, reason "Adjacent", in document order of the links.
std::vector<DisabledPair> adjacent_pairs(const platform::urdf::Robot& robot);

}  // namespace plenix::tools::robot_gen
