/*
 * Plans a joint-space move to a goal configuration. The constructor builds or reuses a manager
 * with planner and trajectory-generator stages. run asks the manager for waypoints from the start
 * mapping and passes them to finish_planned_motion with the run's trajectory settings.
 */
#include "plenix/tasks/move_to_configuration_task.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::tasks {
namespace {

// Local IK is requested only for these planner names; "ompl", for example, leaves it off.
bool wants_local_ik(const std::string& planner_type) {
  return planner_type == "interpolation" || planner_type == "both" || planner_type == "auto";
}

}  // namespace

MoveToConfigurationTask::MoveToConfigurationTask(const Options& options)
    : BaseTask({.motion_manager = options.motion_manager,
                .robot_type = options.robot_type,
                .initial_joint_configuration = options.initial_joint_configuration,
                .visualize = options.visualize,
                .joint_regions_to_lock = options.joint_regions_to_lock,
                .init_global_ik = false,
                .init_local_ik = wants_local_ik(options.planner_type),
                .init_planner = true,
                .planner_type = options.planner_type,
                .init_trajectory_generator = true,
                .init_trajectory_smoother = false,
                .frequency = options.frequency,
                .manager_options = options.manager_options,
                .manager_factory = options.manager_factory}) {
  // Called only for its check, so a missing manager raises RuntimeError at construction instead of
  // at run.
  manager();
}

TaskTrajectory MoveToConfigurationTask::run(const RunOptions& options) {
  MotionManager& mm = manager();
  // Without a given start, planning begins at the manager's current joint mapping.
  const JointMap start = options.start_configuration_dict ? *options.start_configuration_dict : mm.get_joint_pos_dict();
  log_info("Planning motion from start to goal configuration");
  log_info(markup_escape(format_joint_table(start, options.goal_configuration_dict)));
  std::vector<JointMap> plan;
  try {
    // Only planning is inside the try; errors from finish_planned_motion propagate unwrapped.
    plan = mm.plan({.goal_config = options.goal_configuration_dict,
                    .start_config = start,
                    .planner_type = options.planner_type});
    log_info("Planning successful! Generated " + std::to_string(plan.size()) + " waypoints");
  } catch (const std::exception& e) {
    log_error("Planning failed: " + markup_escape(e.what()));
    // The planner's exception is kept nested inside the RuntimeError.
    std::throw_with_nested(RuntimeError(std::string("Motion planning failed: ") + e.what()));
  }
  // The waypoints go on unchanged, and the run options choose how they are timed and shown.
  return finish_planned_motion(mm, plan,
                               {.control_frequency = options.control_frequency,
                                .generate_trajectory = options.generate_trajectory,
                                .trajectory_method = options.trajectory_method,
                                .visualize_result = options.visualize_result});
}

}  // namespace plenix::tasks
