/*
 * Turns a robot-type name into a freshly built record of the matching type through a
 * name-to-factory table, after running the library and config initialisation.
 */
#include "plenix/configs/create_motion_manager_config.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plenix/configs/initialize_configs.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/plenix.hpp"

namespace plenix::configs {
namespace {

using Factory = std::function<std::unique_ptr<RobotTypeMotionManagerConfig>()>;

template <typename Record>
std::pair<std::string_view, Factory> entry(std::string_view robot_type) {
  // The captureless lambda returns unique_ptr<Record>, which converts to the base pointer;
  // MotionManagerConfig's virtual destructor makes deleting through that pointer destroy the full
  // record.
  return {robot_type, [] { return std::make_unique<Record>(); }};
}

std::vector<std::pair<std::string_view, Factory>> record_factories() {
  return {
      entry<Orun1MotionManagerConfig>("orun_1"),
      entry<Orun1UMotionManagerConfig>("orun_1u"),
      entry<Orun1pMotionManagerConfig>("orun_1p"),
      entry<Orun1GripperMotionManagerConfig>("orun_1_gripper"),
      entry<Orun1UGripperMotionManagerConfig>("orun_1u_gripper"),
      entry<Orun1pGripperMotionManagerConfig>("orun_1p_gripper"),
      entry<Orun1K7m2MotionManagerConfig>("orun_1_k7m2"),
      entry<Orun1UK7m2MotionManagerConfig>("orun_1u_k7m2"),
      entry<Orun1pK7m2MotionManagerConfig>("orun_1p_k7m2"),
  };
}

std::string supported_types(const std::vector<std::pair<std::string_view, Factory>>& factories) {
  std::string out;
  for (const auto& entry : factories) {
    if (!out.empty()) out += ", ";
    out += entry.first;
  }
  return out;
}

}  // namespace

std::unique_ptr<RobotTypeMotionManagerConfig> create_motion_manager_config(std::string_view robot_type) {
  plenix::initialize();
  initialize_configs();
  const auto factories = record_factories();
  for (const auto& [name, make] : factories)
    if (name == robot_type) return make();
  throw InvalidArgumentError("Unsupported robot type: " + std::string(robot_type) +
                             ". Must be one of: " + supported_types(factories));
}

}  // namespace plenix::configs
