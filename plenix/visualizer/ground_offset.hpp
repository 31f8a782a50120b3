#pragma once

#include <optional>
#include <string>

namespace plenix::visualizer {

/// Ground height for a ROBOT_CONFIG value: the environment variable when it is set (even
/// to empty text), else the process-wide setting; -0.6 when that value contains "upper",
/// otherwise -0.05.
double ground_offset_for(const std::optional<std::string>& environment_value,
                         const std::optional<std::string>& process_setting);

/// Height of the grid and ground box, fixed by the first call in the process from the
/// environment variable ROBOT_CONFIG and the process-wide setting of that name.
double DEFAULT_GROUND_OFFSET();

}  // namespace plenix::visualizer
