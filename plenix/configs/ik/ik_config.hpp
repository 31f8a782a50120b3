#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "plenix/configs/record_map.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::configs {

/// Per-joint damping of the differential IK steps.
struct IKDampingWeightsConfig {
  /// Weight of every joint that `override` does not name.
  double default_weight = 1e-12;
  /// Weights that replace `default_weight` for the named joints.
  RecordMap<std::string, double> override = {
      {"torso_j1", 30000.0}, {"torso_j2", 30000.0}, {"torso_j3", 30000.0}, {"R_arm_j2", 100}, {"L_arm_j2", 100}};

  bool operator==(const IKDampingWeightsConfig&) const = default;
};

/// Base of every IK solver record. `solver_name` selects the solver in the IK registry.
struct IKConfig {
  explicit IKConfig(std::string solver_name) : solver_name(std::move(solver_name)) {}
  IKConfig(const IKConfig&) = default;
  IKConfig(IKConfig&&) = default;
  IKConfig& operator=(const IKConfig&) = default;
  IKConfig& operator=(IKConfig&&) = default;
  virtual ~IKConfig() = default;

  /// A new record of the same dynamic type with the same fields.
  virtual std::shared_ptr<IKConfig> clone() const;
  /// True when `other` has the same dynamic type and equal fields.
  virtual bool equals(const IKConfig& other) const;

  bool operator==(const IKConfig&) const = default;

  std::string solver_name{};
  std::vector<std::string> target_frames{"L_ee", "R_ee"};
};

namespace detail {
template <typename T>
std::shared_ptr<IKConfig> clone_record(const T& self) {
  return std::make_shared<T>(self);
}
template <typename T>
bool equal_records(const T& self, const IKConfig& other) {
  return typeid(other) == typeid(T) && self == static_cast<const T&>(other);
}
}  // namespace detail

/// Local differential solver ("local_pink").
struct LocalPinkIKConfig : IKConfig {
  LocalPinkIKConfig() : IKConfig("local_pink") {}
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const LocalPinkIKConfig&) const = default;

  double dt = 0.02;
  bool avoid_self_collisions = true;
  /// The self-collision barrier considers at most this many pairs.
  int collision_pairs = 300;
  double collision_margin = 0.02;
  /// Back-end of the QP that solves each step.
  std::string qp_solver = "quadprog";
  /// Joint-limit safety buffer.
  double safety_buffer = 0.035;
  IKDampingWeightsConfig damping_weights{};
};

/// One external obstacle loaded by the obstacle-aware solver. The record stores descriptions
/// unchecked; the solver rejects one without `urdf_path` or `position`.
struct ObstacleDescription {
  std::optional<std::string> urdf_path{};
  std::optional<Eigen::Vector3d> position{};
  /// Quaternion (w, x, y, z) or 3x3 rotation matrix.
  std::optional<utils::RotationInput> orientation{};
  std::optional<std::string> name{};

  bool operator==(const ObstacleDescription&) const = default;
};

/// Obstacle-aware local solver ("local_pink_ext").
struct LocalPinkExtIKConfig : LocalPinkIKConfig {
  LocalPinkExtIKConfig() { solver_name = "local_pink_ext"; }
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const LocalPinkExtIKConfig&) const = default;

  /// Absent by default (not an empty list).
  std::optional<std::vector<ObstacleDescription>> external_obstacles{};
};

/// Whole-body local solver ("local_placo").
struct LocalPlacoIKConfig : IKConfig {
  LocalPlacoIKConfig() : IKConfig("local_placo") {}
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const LocalPlacoIKConfig&) const = default;

  double dt = 0.02;
  bool avoid_self_collisions = true;
  double collision_margin = 0.02;
  double collision_trigger = 0.04;
  bool enable_joint_limits = true;
  bool enable_velocity_limits = true;
  double position_weight = 1.0;
  double orientation_weight = 1.0;
  /// The regularisation task is added only when this is greater than 0.
  double regularization_weight = 1e-06;
  /// A manipulability task per target frame is added only when this is greater than 0.
  double manipulability_weight = 0.0;
};

/// Multi-start differential solver ("global_pink"). Only `local_pink_ik_config` configures
/// the inner local solver; the inherited local fields are not read.
struct GlobalPinkIKConfig : LocalPinkIKConfig {
  GlobalPinkIKConfig() { solver_name = "global_pink"; }
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const GlobalPinkIKConfig&) const = default;

  int num_samples = 10;
  /// Sum of squared pose errors an answer may keep. Every answer is within 1 mm and
  /// 0.01 rad of each target whatever this says; a smaller value only tightens that.
  double pose_error_threshold = 0.0001;
  int max_iterations = 1000;
  double convergence_threshold = 1e-06;
  LocalPinkIKConfig local_pink_ik_config{};
};

/// Multi-start bounded-minimisation solver ("global_hybrid").
struct GlobalHybridIKConfig : IKConfig {
  GlobalHybridIKConfig() : IKConfig("global_hybrid") {}
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const GlobalHybridIKConfig&) const = default;

  double collision_penalty = 1000000.0;
  int max_iterations = 100;
  int num_samples = 20;
  /// Sum of squared pose errors an answer may keep. Every answer is within 1 mm and
  /// 0.01 rad of each target whatever this says; a smaller value only tightens that.
  double pose_error_threshold = 0.001;
  bool avoid_self_collisions = true;
  bool enable_parallel_optimization = true;
};

/// Record registered for the two-arm closed-loop solver ("global_closed_loop").
struct GlobalClosedLoopIKConfig : IKConfig {
  GlobalClosedLoopIKConfig() : IKConfig("global_closed_loop") {}
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const GlobalClosedLoopIKConfig&) const = default;

  double error_threshold = 0.0001;
  int max_iterations = 1000;
  double dt = 0.1;
  double damping_factor = 0.1;
};

/// Nonlinear-programme solver ("global_casadi_joint").
struct GlobalCasadiJointIKConfig : IKConfig {
  GlobalCasadiJointIKConfig() : IKConfig("global_casadi_joint") {}
  std::shared_ptr<IKConfig> clone() const override { return detail::clone_record(*this); }
  bool equals(const IKConfig& other) const override { return detail::equal_records(*this, other); }
  bool operator==(const GlobalCasadiJointIKConfig&) const = default;

  double collision_threshold = 0.08;
  double rot_weight = 0.8;
  double position_error_threshold = 0.0001;
  double orientation_error_threshold = 0.08;
  int max_iterations = 10000;
  /// Penalty weight of joints whose name contains "arm" (any case).
  double arm_penalty = 0.01;
  /// Penalty weight of every other joint.
  double torso_penalty = 0.05;
  bool avoid_self_collisions = true;
};

}  // namespace plenix::configs
