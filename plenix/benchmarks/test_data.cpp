/*
 * Holds the fixed benchmark inputs for one robot type: joint order, three joint configurations and
 * end-effector targets. The constructor picks the data set from membership in ORUN_1U_ROBOT_TYPES.
 * It builds the configurations from shared arm rows, adds torso values only for types outside that
 * set, and then fills the targets. get_test_waypoints turns the configurations into a matrix
 * ordered by active_joint_order.
 */
#include "plenix/benchmarks/test_data.hpp"

namespace plenix::benchmarks {

const std::vector<std::string> ALL_ROBOT_TYPES = {
    "orun_1",  "orun_1_k7m2",  "orun_1_gripper",  "orun_1u", "orun_1u_k7m2",
    "orun_1u_gripper", "orun_1p", "orun_1p_k7m2", "orun_1p_gripper"};

const std::set<std::string> ORUN_1U_ROBOT_TYPES = {"orun_1u", "orun_1u_k7m2", "orun_1u_gripper"};

const std::vector<std::string> ARM_JOINTS = {"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5",
                                             "L_arm_j6", "L_arm_j7", "R_arm_j1", "R_arm_j2", "R_arm_j3",
                                             "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"};

const std::vector<std::string> TORSO_JOINTS = {"torso_j1", "torso_j2", "torso_j3"};

namespace {

// Arm values of configurations 1 and 2, shared by both sets (ARM_JOINTS order).
const std::array<std::array<double, 14>, 2> kArmConfigs = {{
    {0.2, 0.1, 0.0, -0.5, 0.0, 0.1, 0.0, -0.2, -0.1, 0.0, -0.5, 0.0, 0.1, 0.0},
    {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0, -0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0},
}};

// Torso values for configurations 0, 1 and 2, in TORSO_JOINTS order. Only the arms-and-torso set
// uses them.
const std::array<std::array<double, 3>, 3> kTorsoConfigs = {{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.05}}};

// values[i] belongs to ARM_JOINTS[i], so the arrays must keep the 14-joint order.
JointConfig arm_config(const std::array<double, 14>& values) {
  JointConfig config;
  for (std::size_t i = 0; i < ARM_JOINTS.size(); ++i) config.insert_or_assign(ARM_JOINTS[i], values[i]);
  return config;
}

}  // namespace

// is_orun_1u reads robot_type in the initializer list, which works only because robot_type is
// declared first in the class.
BenchmarkTestData::BenchmarkTestData(std::string type)
    : robot_type(std::move(type)), is_orun_1u(ORUN_1U_ROBOT_TYPES.count(robot_type) != 0) {
  initialize_test_data();
}

void BenchmarkTestData::initialize_test_data() {
  if (is_orun_1u)
    initialize_orun1u_data();
  else
    initialize_orun1_data();
}

void BenchmarkTestData::initialize_orun1_data() {
  active_joint_order = ARM_JOINTS;
  active_joint_order.insert(active_joint_order.end(), TORSO_JOINTS.begin(), TORSO_JOINTS.end());
  test_joint_configs.clear();
  for (std::size_t c = 0; c < 3; ++c) {
    // Configuration 0 has every arm joint at zero. Configurations 1 and 2 take kArmConfigs rows 0
    // and 1; for example, configuration 2 gives L_arm_j4 the value -1.0.
    JointConfig config = arm_config(c == 0 ? std::array<double, 14>{} : kArmConfigs[c - 1]);
    // The torso joints are appended after the arm joints, matching the 17-joint active_joint_order
    // built above.
    for (std::size_t j = 0; j < TORSO_JOINTS.size(); ++j) config.insert_or_assign(TORSO_JOINTS[j], kTorsoConfigs[c][j]);
    test_joint_configs.push_back(std::move(config));
  }
  initialize_targets();
}

void BenchmarkTestData::initialize_orun1u_data() {
  active_joint_order = ARM_JOINTS;
  std::array<double, 14> first{};
  first[0] = 0.064;  // L_arm_j1
  first[7] = -0.064;  // R_arm_j1
  // This set has no torso joints. Configuration 0 is zero except for the two j1 joints, which are
  // set to ±0.064.
  test_joint_configs = {arm_config(first), arm_config(kArmConfigs[0]), arm_config(kArmConfigs[1])};
  initialize_targets();
}

void BenchmarkTestData::initialize_targets() {
  local_ik_targets = {{"L_ee", {0.05, 0.02, 0.03}}, {"R_ee", {0.05, -0.02, 0.03}}};
  global_ik_position_targets = {{"L_ee", {0.4, 0.25, 1.0}}, {"R_ee", {0.4, -0.25, 1.0}}};
  global_ik_rotation_targets = {{"L_ee", {1.0, 0.0, 0.0, 0.0}}, {"R_ee", {1.0, 0.0, 0.0, 0.0}}};
}

JointConfig BenchmarkTestData::get_test_joint_config(int index) const {
  // A negative or too-large index falls back to configuration 0. Both data sets hold three
  // configurations, so front() always has an element.
  if (index < 0 || index >= static_cast<int>(test_joint_configs.size())) return test_joint_configs.front();
  return test_joint_configs[static_cast<std::size_t>(index)];
}

PositionTargets BenchmarkTestData::get_local_ik_targets() const { return local_ik_targets; }

std::pair<PositionTargets, RotationTargets> BenchmarkTestData::get_global_ik_targets() const {
  return {global_ik_position_targets, global_ik_rotation_targets};
}

Eigen::MatrixXd BenchmarkTestData::get_test_waypoints() const {
  // The arms-and-torso set gives a 3 × 17 matrix, and the upper-body set gives 3 × 14.
  Eigen::MatrixXd waypoints(static_cast<Eigen::Index>(test_joint_configs.size()),
                            static_cast<Eigen::Index>(active_joint_order.size()));
  for (std::size_t r = 0; r < test_joint_configs.size(); ++r) {
    for (std::size_t c = 0; c < active_joint_order.size(); ++c) {
      const auto& config = test_joint_configs[r];
      const auto& name = active_joint_order[c];
      waypoints(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) =
          config.contains(name) ? config.at(name) : 0.0;
    }
  }
  return waypoints;
}

}  // namespace plenix::benchmarks
