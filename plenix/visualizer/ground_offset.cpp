/*
 * Picks the ground height from a ROBOT_CONFIG value, preferring the environment over the process
 * setting, and caches the result for the process.
 */
#include "plenix/visualizer/ground_offset.hpp"

#include <cstdlib>

#include "plenix/core/process_settings.hpp"

namespace plenix::visualizer {

double ground_offset_for(const std::optional<std::string>& environment_value,
                         const std::optional<std::string>& process_setting) {
  const std::optional<std::string>& value = environment_value ? environment_value : process_setting;
  if (value && value->find("upper") != std::string::npos) return -0.6;
  return -0.05;
}

double DEFAULT_GROUND_OFFSET() {
  // A function-local static runs its initializer once, so later changes to ROBOT_CONFIG have no
  // effect.
  static const double offset = [] {
    const char* env = std::getenv("ROBOT_CONFIG");
    return ground_offset_for(env ? std::optional<std::string>(env) : std::nullopt,
                             process_robot_config());
  }();
  return offset;
}

}  // namespace plenix::visualizer
