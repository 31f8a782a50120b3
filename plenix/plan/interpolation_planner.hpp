#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/plan/base_planner.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/plan/limit_escape.hpp"

namespace plenix::plan {

/// Frame name to its interpolated poses, all lists of one length.
using PoseSequenceMap = OrderedMap<std::string, std::vector<platform::rigid::SE3>>;

/// Reaches goal poses by interpolating each frame's pose from its start to its goal in
/// steps no larger than the step limits, solving every step with a local IK solver
/// warm-started from the previous solution (then stepping on towards the goals), and
/// inserting two joint-space points between successive solutions. A plan ends within 1 mm
/// and 0.01 rad of every goal, or is empty. Collision and limit handling belong to the solver.
class InterpolationPlanner : public BasePlanner {
 public:
  /// Copies the step limits from `config`. InvalidArgumentError when a step limit is not a
  /// finite number of at least 1e-4 (m or rad), `frame_names` is empty, or the solver or
  /// record is missing.
  InterpolationPlanner(std::shared_ptr<utils::RobotWrapper> robot,
                       std::shared_ptr<const configs::InterpolationPlannerConfig> config,
                       std::shared_ptr<ik::BaseIKSolver> local_ik_solver, std::vector<std::string> frame_names);

  /// N = max(2, steps of every frame) poses per frame, solved in order, then further steps
  /// towards the goals (bounded, until they stall) until every frame is within 1 mm and
  /// 0.01 rad of its goal; two joint-space points go between successive solutions. Steps
  /// that stall with joints resting on their limits (a stretched elbow bent the wrong way)
  /// are tried again: the plan keeps its first solution, moves those joints off their limits
  /// in joint-space steps no larger and no less checked than the solver's, and interpolates
  /// from there. A goal beyond the frame's reach, or one the steps cannot bring within those
  /// bounds, gives an empty plan and a warning naming the frame. The solver is set back to
  /// the start.
  Plan plan_to_pose(const JointMap& start_configuration_dict, const PoseMap& goal_pose_dict) override;
  /// plan_to_pose towards the frames' poses at the goal configuration.
  Plan plan_to_configuration(const JointMap& start_configuration_dict,
                             const JointMap& goal_configuration_dict) override;

  /// `num_steps` poses per frame at evenly spaced fractions from 0 to 1, both included
  /// (InvalidArgumentError above 1,000,000).
  virtual PoseSequenceMap interpolate_pose_dict(const PoseMap& start_pose_dict, const PoseMap& goal_pose_dict,
                                                const std::vector<std::string>& frame_names, int num_steps) const;
  /// The larger of ceil(distance / max_pos_interval) and ceil(angle / max_rot_interval);
  /// InvalidArgumentError when that exceeds 1,000,000 or is not a number.
  virtual int calculate_required_steps(const platform::rigid::SE3& start_pose, const platform::rigid::SE3& end_pose,
                                       double max_pos_interval, double max_rot_interval) const;

  double max_pos_interval() const { return max_pos_interval_; }
  double max_rot_interval() const { return max_rot_interval_; }
  const std::shared_ptr<ik::BaseIKSolver>& local_ik_solver() const { return local_ik_solver_; }
  const std::vector<std::string>& frame_names() const { return frame_names_; }

 private:
  /// False, after a warning, when a goal lies outside its frame's reach.
  bool goals_within_reach(const PoseMap& goal_pose_dict) const;
  /// The target maps of the poses interpolated from `from` to `to`, N = max(2, steps of
  /// every frame) of them.
  std::vector<ik::TargetPoseMap> interpolated_target_maps(const PoseMap& from, const PoseMap& to) const;
  /// One solver step towards `target_map`; the solver is moved to its answer.
  JointMap step_towards(const ik::TargetPoseMap& target_map);
  /// Steps from the last solution towards the goals (and, where they stall with joints on
  /// their limits, tries again from the first solution with those joints moved off them);
  /// true when every frame ends within the tolerances, otherwise warns for each frame that
  /// misses in the closest try.
  bool settle_on_goals(Plan& solutions, const ik::TargetPoseMap& goal_map, const PoseMap& goal_pose_dict);
  /// Steps from the last solution towards the goals, appending those that move, until the
  /// frames are well within the tolerances, the gaps stop shrinking or `budget` runs out; the
  /// gaps where they end.
  std::vector<FrameGap> descend(Plan& solutions, const ik::TargetPoseMap& goal_map, const PoseMap& goal_pose_dict,
                                int& budget);
  /// Keeps the first solution only, moves the joints of `contacts` off their limits in
  /// joint-space steps checked under `rules` and interpolates from there to the goals again;
  /// false when no escape step is free or `budget` is too small.
  bool retry_from_escape(Plan& solutions, const std::vector<LimitContact>& contacts, const StepRules& rules,
                         const PoseMap& goal_pose_dict, int& budget);

  double max_pos_interval_;
  double max_rot_interval_;
  std::shared_ptr<ik::BaseIKSolver> local_ik_solver_;
  std::vector<std::string> frame_names_;
};

}  // namespace plenix::plan
