#pragma once

#include <array>
#include <string_view>

namespace plenix::configs {

/// A robot type and the model it is a variant of.
struct RobotTypeEntry {
  std::string_view robot_type;
  std::string_view model;
};

/// The nine robot types, in lookup order.
inline constexpr std::array<RobotTypeEntry, 9> ROBOT_TYPE_TABLE = {{
    {"orun_1", "orun_1"},
    {"orun_1u", "orun_1u"},
    {"orun_1p", "orun_1p"},
    {"orun_1_gripper", "orun_1"},
    {"orun_1u_gripper", "orun_1u"},
    {"orun_1p_gripper", "orun_1p"},
    {"orun_1_k7m2", "orun_1"},
    {"orun_1u_k7m2", "orun_1u"},
    {"orun_1p_k7m2", "orun_1p"},
}};

/// Whether `robot_type` is one of the nine types (exact match).
constexpr bool is_robot_type(std::string_view robot_type) {
  for (const auto& entry : ROBOT_TYPE_TABLE)
    if (entry.robot_type == robot_type) return true;
  return false;
}

}  // namespace plenix::configs
