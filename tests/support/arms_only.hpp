#pragma once

// Robot handles shared by tests and benchmarks (header only; needs PLENIX_SOURCE_DIR).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plenix/utils/robot_loading.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::test_support {

/// Path of a file under tests/fixtures.
inline std::string fixture(const std::string& name) { return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/" + name; }

/// Description files of a robot type without extension: ".../orun_1/orun_1_k7m2/orun_1_k7m2".
inline std::string description_base(const std::string& type) {
  const std::string family = type.substr(0, type.find('_', type.find('_') + 1));
  return std::string(PLENIX_SOURCE_DIR) + "/data/robots/humanoid/" + family + "/" + type + "/" + type;
}

/// A robot type with only its two arms free: loaded with its SRDF, every other joint locked
/// at zero, the pairs whose two objects now ride on one joint dropped, and a fresh collision
/// buffer.
inline std::shared_ptr<utils::RobotWrapper> arms_only(const std::string& type = "orun_1") {
  const std::string base = description_base(type);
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

/// The same, named by family and type ("orun_1", "orun_1_k7m2"); the family is implied.
inline std::shared_ptr<utils::RobotWrapper> arms_only(const std::string& /*family*/, const std::string& type) {
  return arms_only(type);
}

}  // namespace plenix::test_support
