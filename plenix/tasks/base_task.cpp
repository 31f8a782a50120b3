/*
 * Implements the shared task base. The constructor copies the task settings and keeps the caller's
 * manager, or builds one through _create_motion_manager. That method turns the stage flags into a
 * full manager option set and passes it to the injected factory or to the MotionManager
 * constructor. Subclasses reach the manager afterwards through the checked manager().
 */
#include "plenix/tasks/base_task.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::tasks {

// Any other name, such as "both" or "ompl_planner", passes through unchanged.
std::string translate_planner_type(const std::string& planner_type) {
  if (planner_type == "ompl") return "ompl_planner";
  if (planner_type == "interpolation") return "interpolation_planner";
  if (planner_type == "auto") return "both";
  return planner_type;
}

// The rate limiter is built from the same frequency that is stored in `frequency`.
BaseTask::BaseTask(const Options& options)
    : robot_type(options.robot_type),
      initial_joint_configuration(options.initial_joint_configuration),
      visualize(options.visualize),
      joint_regions_to_lock(options.joint_regions_to_lock),
      frequency(options.frequency),
      rate(options.frequency),
      motion_manager(options.motion_manager) {
  // A manager is built only when the caller gave none, so a shared manager is never replaced.
  if (!motion_manager) motion_manager = _create_motion_manager(options);
}

void BaseTask::run() { throw NotImplementedError("Subclasses must implement this method."); }

MotionManager& BaseTask::manager() const {
  if (!motion_manager) throw RuntimeError("Motion manager is not initialized.");
  return *motion_manager;
}

std::shared_ptr<MotionManager> BaseTask::_create_motion_manager(const Options& setup) {
  // An absent robot_type is logged as "None".
  log_info("Creating MotionManager for robot: " + markup_escape(setup.robot_type.value_or("None")));
  const ManagerOptions& extra = setup.manager_options;
  MotionManagerOptions options{.robot_type = setup.robot_type,
                               .init_robot = true,
                               .init_global_ik = setup.init_global_ik,
                               .init_local_ik = setup.init_local_ik,
                               .init_planner = setup.init_planner,
                               .planner_type = translate_planner_type(setup.planner_type),
                               .init_trajectory_generator = setup.init_trajectory_generator,
                               .init_trajectory_smoother = setup.init_trajectory_smoother,
                               .init_visualizer = setup.visualize,
                               .apply_initial_joint_configuration = true,
                               .apply_locked_joints = true,
                               .initial_joint_configuration_dict = setup.initial_joint_configuration,
                               .joint_regions_to_lock = setup.joint_regions_to_lock};
  // The solver type is set only when given, so otherwise the default already in the option set is
  // kept. The remaining fields are copied as they are, empty optionals included.
  if (extra.local_ik_solver_type) options.local_ik_solver_type = *extra.local_ik_solver_type;
  options.custom_local_ik_config = extra.custom_local_ik_config;
  options.visualizer_type = extra.visualizer_type;
  options.custom_urdf_path = extra.custom_urdf_path;
  options.custom_srdf_path = extra.custom_srdf_path;
  options.joints_to_lock = extra.joints_to_lock;
  options.target_frames = extra.target_frames;
  // An empty factory falls back to constructing the manager directly.
  auto manager = setup.manager_factory ? setup.manager_factory(options) : std::make_shared<MotionManager>(options);
  log_info("MotionManager initialized successfully");
  return manager;
}

}  // namespace plenix::tasks
