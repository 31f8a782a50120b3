#pragma once

#include <memory>
#include <string_view>

#include "plenix/configs/core/robot_type_configs.hpp"
#include "plenix/configs/core/robot_types.hpp"

namespace plenix::configs {

/// A new record of the robot type's record type with all its defaults.
/// InvalidArgumentError "Unsupported robot type: ..." for any text that is not exactly one of
/// the nine robot types.
std::unique_ptr<RobotTypeMotionManagerConfig> create_motion_manager_config(std::string_view robot_type);

}  // namespace plenix::configs
