#pragma once

#include <string>

#include "plenix/configs/ik/ik_config_ptr.hpp"

namespace plenix::configs {

/// Base configuration for all planners.
struct BasePlannerConfig {
  explicit BasePlannerConfig(std::string planner_name) : planner_name(std::move(planner_name)) {}
  virtual ~BasePlannerConfig() = default;
  BasePlannerConfig(const BasePlannerConfig&) = default;
  BasePlannerConfig& operator=(const BasePlannerConfig&) = default;
  BasePlannerConfig(BasePlannerConfig&&) = default;
  BasePlannerConfig& operator=(BasePlannerConfig&&) = default;
  bool operator==(const BasePlannerConfig&) const = default;

  std::string planner_name{};
};

/// Configuration for interpolation-based planning.
struct InterpolationPlannerConfig : BasePlannerConfig {
  InterpolationPlannerConfig() : BasePlannerConfig("interpolation") {}
  bool operator==(const InterpolationPlannerConfig&) const = default;

  /// Local IK kind of the planner's solver: "pink", "pink_ext" or "placo".
  std::string ik_type = "pink";
  /// When set, the planner's solver is built with this record instead of the registry's.
  IKConfigPtr custom_ik_config{};
  /// Largest end-effector translation per step, metres.
  double max_pos_interval = 0.03;
  /// Largest end-effector rotation per step, radians.
  double max_rot_interval = 0.05;
};

/// Configuration for OMPL-based planning.
struct OMPLPlannerConfig : BasePlannerConfig {
  OMPLPlannerConfig() : BasePlannerConfig("rrtconnect") {}
  bool operator==(const OMPLPlannerConfig&) const = default;

  /// Global IK kind that turns goal poses into goal configurations.
  std::string global_ik_type = "hybrid";
  /// Margin added between geometries by the validity check, metres.
  double distance_padding = 0.02;
  /// Longest motion added to a search tree in one step ("rrtconnect").
  double planning_range = 0.1;
  /// Time limit of one attempt, seconds.
  double planning_time = 10.0;
  bool avoid_self_collisions = true;
  bool simplify_solution = false;
  bool interpolate_path = true;
  int max_attempts = 10;
  /// Validity-check resolution as a fraction of the joint-space extent.
  double longest_valid_segment_fraction = 0.03;
};

/// Complete planning configuration.
struct PlanningConfig {
  bool operator==(const PlanningConfig&) const = default;

  InterpolationPlannerConfig interpolation_planner_config{};
  OMPLPlannerConfig ompl_planner_config{};
};

}  // namespace plenix::configs
