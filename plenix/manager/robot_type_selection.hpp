#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "plenix/core/process_settings.hpp"

namespace plenix::manager {

/// The robot types a manager can be built for.
inline constexpr std::array<std::string_view, 9> VALID_ROBOT_CONFIGS = {
    "orun_1",         "orun_1u",         "orun_1p",     "orun_1_gripper", "orun_1u_gripper",
    "orun_1p_gripper", "orun_1_k7m2", "orun_1u_k7m2", "orun_1p_k7m2"};

inline constexpr std::string_view DEFAULT_ROBOT_TYPE = "orun_1";

/// Process-wide ROBOT_CONFIG setting (plenix/core/process_settings.hpp), consulted when the
/// environment variable is not set (even when it holds the empty text).
using plenix::process_robot_config;
using plenix::set_process_robot_config;

/// The motion manager's own ROBOT_CONFIG setting, consulted last. Absent until set.
void set_module_robot_config(std::optional<std::string> value);
std::optional<std::string> module_robot_config();

/// Robot type from the environment variable ROBOT_CONFIG, else the process-wide setting,
/// else the module setting; "orun_1" when none is set or the value is not a valid type.
/// Logs the choice; never throws.
std::string determine_robot_type_from_global();

}  // namespace plenix::manager
