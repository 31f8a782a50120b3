#pragma once

#include <memory>

#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/plan/plan.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::plan {

/// The interface of every motion planner: the robot handle it plans for, its record, the
/// robot's degrees of freedom, two planning operations and the checks of their inputs.
class BasePlanner {
 public:
  /// Keeps the handle and the record themselves; `dof` is read once from the handle.
  BasePlanner(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<const configs::BasePlannerConfig> config);
  virtual ~BasePlanner() = default;
  BasePlanner(const BasePlanner&) = delete;
  BasePlanner& operator=(const BasePlanner&) = delete;

  /// A plan from a start configuration to goal poses of frames.
  virtual Plan plan_to_pose(const JointMap& start_configuration_dict, const PoseMap& goal_pose_dict) = 0;
  /// A plan from a start configuration to a goal configuration.
  virtual Plan plan_to_configuration(const JointMap& start_configuration_dict,
                                     const JointMap& goal_configuration_dict) = 0;

  const std::shared_ptr<utils::RobotWrapper>& robot() const { return robot_; }
  const std::shared_ptr<const configs::BasePlannerConfig>& config() const { return config_; }
  int dof() const { return dof_; }

 protected:
  /// FailedPreconditionError unless the two mappings name the same frames.
  void _validate_plan_to_pose_inputs(const PoseMap& start_pose_dict, const PoseMap& goal_pose_dict) const;
  /// FailedPreconditionError unless both mappings name exactly the robot's joints, one per
  /// degree of freedom; a start (else a goal) outside the joint limits only warns.
  void _validate_plan_to_configuration_inputs(const JointMap& start_qpos_dict, const JointMap& goal_qpos_dict) const;

 private:
  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<const configs::BasePlannerConfig> config_;
  int dof_;
};

}  // namespace plenix::plan
