#pragma once

// The nine humanoid robot types and the robot tree of each.

#include <string>
#include <vector>

#include "plenix/platform/urdf/urdf.hpp"
#include "tools/robot_gen/dimensions.hpp"

namespace plenix::tools::robot_gen {

enum class EndEffector { None, Gripper, K7m2 };

struct RobotType {
  std::string key;    ///< "orun_1_gripper"
  std::string model;  ///< "orun_1"
  EndEffector end_effector = EndEffector::None;
};

/// The nine types, per model bare, gripper, k7m2; models orun_1, orun_1u, orun_1p.
const std::vector<RobotType>& robot_types();

/// The complete robot tree of a type with its model's dimensions, in document order.
urdf::Robot build_humanoid(const RobotType& type, const ModelDimensions& dims);

/// Link that carries the arms and the head ("torso_l3" or "chest_link").
std::string chest_link_name(const ModelDimensions& dims);

}  // namespace plenix::tools::robot_gen
