#pragma once

#include <string>

#include "plenix/core/ordered_map.hpp"

namespace plenix::manager {

/// "Current pos dict:" followed by a "Joint name | Value" table of `joints`, one row per
/// joint sorted by name (byte order), positions with 4 fixed decimals. Names are written
/// as they are (escape them before logging).
std::string format_joint_table(const JointMap& joints);

}  // namespace plenix::manager
