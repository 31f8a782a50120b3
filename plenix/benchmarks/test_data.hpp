#pragma once

#include <Eigen/Core>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plenix/core/ordered_map.hpp"

namespace plenix::benchmarks {

/// The nine robot types in benchmark order.
extern const std::vector<std::string> ALL_ROBOT_TYPES;
/// The upper-body types, served by the arms-only data set.
extern const std::set<std::string> ORUN_1U_ROBOT_TYPES;
extern const std::vector<std::string> ARM_JOINTS;
extern const std::vector<std::string> TORSO_JOINTS;

using JointConfig = OrderedMap<std::string, double>;
using PositionTargets = OrderedMap<std::string, std::array<double, 3>>;
using RotationTargets = OrderedMap<std::string, std::array<double, 4>>;  // w, x, y, z

/// Fixed inputs of the benchmark tests for one robot type. Never fails: an unknown type
/// gets the arms-and-torso set.
class BenchmarkTestData {
 public:
  explicit BenchmarkTestData(std::string robot_type);

  std::string robot_type;
  bool is_orun_1u = false;
  std::vector<std::string> active_joint_order;
  std::vector<JointConfig> test_joint_configs;
  PositionTargets local_ik_targets;
  PositionTargets global_ik_position_targets;
  RotationTargets global_ik_rotation_targets;

  /// A copy of configuration `index`, or of configuration 0 for an index out of range.
  JointConfig get_test_joint_config(int index) const;
  PositionTargets get_local_ik_targets() const;
  std::pair<PositionTargets, RotationTargets> get_global_ik_targets() const;
  /// One row per configuration, columns in `active_joint_order` (0.0 for a missing joint).
  Eigen::MatrixXd get_test_waypoints() const;

 private:
  void initialize_test_data();
  void initialize_orun1_data();
  void initialize_orun1u_data();
  void initialize_targets();
};

}  // namespace plenix::benchmarks
