#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "plenix/plan/plan.hpp"
#include "plenix/tasks/base_task.hpp"
#include "plenix/tasks/move_to_configuration_task.hpp"
#include "plenix/tasks/task_trajectory.hpp"

namespace plenix::tasks {

/// The stages a pose task's own manager gets: global and local IK, the planner (the interpolation
/// planner unless told otherwise) and the time-optimal generator.
template <typename TaskOptions>
BaseTask::Options pose_task_stages(const TaskOptions& options, std::string planner_type = "interpolation") {
  return {.motion_manager = options.motion_manager,
          .robot_type = options.robot_type,
          .initial_joint_configuration = options.initial_joint_configuration,
          .visualize = options.visualize,
          .joint_regions_to_lock = options.joint_regions_to_lock,
          .init_global_ik = true,
          .init_local_ik = true,
          .init_planner = true,
          .planner_type = std::move(planner_type),
          .init_trajectory_generator = true,
          .init_trajectory_smoother = false,
          .frequency = options.frequency,
          .manager_options = options.manager_options,
          .manager_factory = options.manager_factory};
}

/// Moves end-effector frames to absolute goal poses: by pose interpolation, or by one global
/// IK solution and a sampling-planner path to it. Building the task renews the manager's
/// global IK solver, interpolation planner and trajectory generator.
class MoveToPoseTask : public BaseTask {
 public:
  struct Options {
    std::shared_ptr<MotionManager> motion_manager{};
    std::optional<std::string> robot_type = "orun_1";
    std::optional<JointMap> initial_joint_configuration{};
    bool visualize = true;
    std::optional<std::vector<std::string>> joint_regions_to_lock{};
    double frequency = 50.0;
    ManagerOptions manager_options{};
    ManagerFactory manager_factory{};
  };

  struct RunOptions {
    plan::PoseMap goal_poses_dict{};
    /// Absent: the manager's current joint mapping.
    std::optional<JointMap> start_configuration_dict{};
    double control_frequency = 100.0;
    bool generate_trajectory = true;
    /// Only "ompl" (with `use_global_ik`) selects the global-IK path.
    std::string planner_type = "interpolation";
    std::string trajectory_method = "toppra";
    bool visualize_result = true;
    bool use_global_ik = true;
  };

  explicit MoveToPoseTask(const Options& options);

  /// The global IK answer for `target_poses_dict` as (mapping, vector), or nothing when it
  /// lies outside the joint limits. A solution in collision is still returned.
  std::optional<std::pair<JointMap, Eigen::VectorXd>> solve_global_ik(const plan::PoseMap& target_poses_dict);

  /// Plans on the chosen path, then times the plan. RuntimeError "Motion planning failed: {e}"
  /// (cause nested) when planning fails or the plan's end misses a goal by more than 1 mm or
  /// 0.01 rad; InvalidArgumentError for a goal whose rotation is no rotation matrix.
  TaskTrajectory run(const RunOptions& options);

  /// A configuration task on the same manager, for callers; the task itself never uses it.
  std::shared_ptr<MoveToConfigurationTask> move_to_configuration_task;
};

/// The pose task a composite task runs on the given manager, without playback of its own.
template <typename TaskOptions>
std::shared_ptr<MoveToPoseTask> inner_pose_task(const TaskOptions& options, std::shared_ptr<MotionManager> manager) {
  return std::make_shared<MoveToPoseTask>(MoveToPoseTask::Options{
      .motion_manager = std::move(manager),
      .robot_type = options.robot_type,
      .initial_joint_configuration = options.initial_joint_configuration,
      .visualize = false,
      .joint_regions_to_lock = options.joint_regions_to_lock});
}

}  // namespace plenix::tasks
