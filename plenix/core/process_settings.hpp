#pragma once

#include <optional>
#include <string>

namespace plenix {

/// Process-wide ROBOT_CONFIG setting, read when the environment variable is not set.
/// Absent until a calling program sets it.
void set_process_robot_config(std::optional<std::string> value);
std::optional<std::string> process_robot_config();

}  // namespace plenix
