/*
 * A process-wide optional robot configuration string guarded by a mutex. Both the setter and the
 * getter lock it, and the getter returns a copy made under the lock.
 */
#include "plenix/core/process_settings.hpp"

#include <mutex>

namespace plenix {
namespace {

struct ProcessSettings {
  std::mutex mutex;
  std::optional<std::string> robot_config;
};

ProcessSettings& settings() {
  static ProcessSettings instance;
  return instance;
}

}  // namespace

void set_process_robot_config(std::optional<std::string> value) {
  std::lock_guard lock(settings().mutex);
  settings().robot_config = std::move(value);
}

std::optional<std::string> process_robot_config() {
  std::lock_guard lock(settings().mutex);
  return settings().robot_config;
}

}  // namespace plenix
