#pragma once

#include <string>
#include <vector>

#include "plenix/configs/core/joints_to_lock_config.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/ik/ik_config_ptr.hpp"
#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/configs/record_map.hpp"
#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"
#include "plenix/core/ordered_map.hpp"

namespace plenix::configs {

/// Section name (e.g. "left_arm") to joint name to position.
using InitialJointConfiguration = RecordMap<std::string, RecordMap<std::string, double>>;

/// All sections merged in order into one joint mapping; a later section overwrites a joint
/// of the same name.
JointMap merge_sections(const InitialJointConfiguration& sections);

/// Set-up of one robot type's motion manager. Every default is built anew for each record,
/// and copies own their nested records.
struct MotionManagerConfig {
  MotionManagerConfig() = default;
  MotionManagerConfig(const MotionManagerConfig&) = default;
  MotionManagerConfig(MotionManagerConfig&&) = default;
  MotionManagerConfig& operator=(const MotionManagerConfig&) = default;
  MotionManagerConfig& operator=(MotionManagerConfig&&) = default;
  virtual ~MotionManagerConfig() = default;

  bool operator==(const MotionManagerConfig&) const = default;

  /// End-effector frames that the IK solvers and planners target.
  std::vector<std::string> target_frames{"L_ee", "R_ee"};
  /// Adds a posture task to every local IK solver the manager builds.
  bool posture_task = true;
  InitialJointConfiguration initial_joint_configuration{};
  JointsToLockConfig joints_to_lock{};
  /// Only its `solver_name` is read: it chooses the global IK solver.
  GlobalHybridIKConfig global_ik_config{};
  /// Record of the local IK solver, chosen by its `solver_name`.
  IKConfigPtr local_ik_config = std::make_shared<LocalPinkIKConfig>();
  ToppraTrajectoryConfig trajectory_config{};
  RuckigTrajectorySmoothingConfig trajectory_smoother_config{};
  InterpolationPlannerConfig interpolation_planner_config{};
  OMPLPlannerConfig ompl_planner_config{};
  /// "viser" (built-in browser viewer) or "sapien" (outside simulator viewer).
  std::string visualizer_type = "viser";
};

}  // namespace plenix::configs
