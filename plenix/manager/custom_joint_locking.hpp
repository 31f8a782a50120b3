#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/core/joints_to_lock_config.hpp"

namespace plenix::manager {

/// A locking record that replaces the robot type's region locking with the caller's:
/// region BASE standing for `joints_to_lock` (when given), then the regions named in
/// `joint_regions_to_lock` (matched case-insensitively; unknown names are skipped with a
/// warning). The additional joints, unavailable regions and hand groups of `current` are
/// carried over; an absent `current` counts as a record with its defaults.
configs::JointsToLockConfig build_custom_joints_to_lock(
    const std::optional<configs::JointsToLockConfig>& current,
    const std::optional<std::vector<std::string>>& joints_to_lock,
    const std::optional<std::vector<std::string>>& joint_regions_to_lock);

}  // namespace plenix::manager
