#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plenix/utils/robot_loading.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik::testing {

inline std::string fixture(const std::string& name) { return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/" + name; }

/// The two-arm fixture with every collision pair (no SRDF).
inline std::shared_ptr<utils::RobotWrapper> two_arms() {
  auto robot = utils::RobotWrapper::from_urdf(fixture("two_arms.urdf"));
  robot->collision_data = utils::process_collision_pairs(*robot->model, *robot->collision_model);
  return robot;
}

/// A robot type with only its two arms free: loaded with its SRDF, every other joint locked
/// at zero, and the pairs whose two objects now ride on one joint dropped.
inline std::shared_ptr<utils::RobotWrapper> arms_only(const std::string& family, const std::string& type) {
  const std::string base = std::string(PLENIX_SOURCE_DIR) + "/data/robots/humanoid/" + family + "/" + type + "/" + type;
  auto full = utils::load_robot(base + "_collision_spheres.urdf", base + ".srdf");
  std::vector<std::string> locked;
  for (std::size_t j = 1; j < full->model->njoints(); ++j) {
    if (full->model->names[j].find("_arm_") == std::string::npos) locked.push_back(full->model->names[j]);
  }
  auto robot = utils::build_reduced_order_robot(full, locked);
  auto& geometry = *robot->collision_model;
  std::erase_if(geometry.collision_pairs, [&](const auto& pair) {
    return geometry.geometry_objects[pair.first].parent_joint == geometry.geometry_objects[pair.second].parent_joint;
  });
  robot->collision_data = std::make_shared<utils::RobotWrapper::GeometryData>(geometry);
  return robot;
}

}  // namespace plenix::ik::testing
