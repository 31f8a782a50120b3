/*
 * Picks the robot type from up to three ROBOT_CONFIG sources in order of precedence and checks it
 * against the list of valid types. The module setting lives in a function-local static guarded by
 * a mutex, so it is created on first use and can be read or set from any thread.
 */
#include "plenix/manager/robot_type_selection.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "plenix/core/log.hpp"

namespace plenix::manager {
namespace {

struct RobotConfigSettings {
  std::mutex mutex;
  std::optional<std::string> module_value;
};

RobotConfigSettings& settings() {
  static RobotConfigSettings instance;
  return instance;
}

std::optional<std::string> read_robot_config() {
  // A set environment variable wins even when empty; the empty text then fails validation and
  // falls back to the default.
  if (const char* value = std::getenv("ROBOT_CONFIG")) return std::string(value);
  if (auto process_value = process_robot_config()) return process_value;
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  return s.module_value;
}

bool is_valid_robot_config(std::string_view value) {
  return std::find(VALID_ROBOT_CONFIGS.begin(), VALID_ROBOT_CONFIGS.end(), value) != VALID_ROBOT_CONFIGS.end();
}

}  // namespace

void set_module_robot_config(std::optional<std::string> value) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  s.module_value = std::move(value);
}

std::optional<std::string> module_robot_config() {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  return s.module_value;
}

std::string determine_robot_type_from_global() {
  const std::string fallback(DEFAULT_ROBOT_TYPE);
  try {
    const std::optional<std::string> robot_config = read_robot_config();
    if (!robot_config) {
      log_info("ROBOT_CONFIG not set, defaulting to orun_1");
      return fallback;
    }
    if (is_valid_robot_config(*robot_config)) {
      log_info("Using robot config from ROBOT_CONFIG: " + *robot_config);
      return *robot_config;
    }
    log_warning("ROBOT_CONFIG '" + markup_escape(*robot_config) + "' not in valid configs, defaulting to orun_1");
    return fallback;
  } catch (const std::exception& e) {
    log_warning("Error determining robot type: " + markup_escape(e.what()) + ", defaulting to orun_1");
    return fallback;
  }
}

}  // namespace plenix::manager
