/*
 * Plans motion of end-effector frames to absolute goal poses and times the result. The constructor
 * sets up the base stages for a pose task and builds a configuration task on the same manager. It
 * then re-initializes the manager's global IK solver, interpolation planner and trajectory
 * generator. run takes one of two paths: a global IK answer reached by an OMPL path, or direct
 * pose interpolation. Each path checks that the plan's last waypoint meets every goal and wraps
 * any failure as "Motion planning failed: ..." with the cause nested, before the waypoints pass to
 * finish_planned_motion.
 */
#include "plenix/tasks/move_to_pose_task.hpp"

#include <algorithm>
#include <exception>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/scoped_clearance.hpp"
#include "plenix/manager/goal_conversion.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

// Turns each pose into its homogeneous 4x4 matrix, keyed by frame, which is the target form the
// global IK solver is given.
ik::TargetPoseMap goal_matrices(const plan::PoseMap& poses) {
  ik::TargetPoseMap matrices;
  for (const auto& [frame, pose] : poses) matrices.insert_or_assign(frame, Eigen::MatrixXd(pose.to_homogeneous()));
  return matrices;
}

// Frame names in the map's iteration order, used only for the log line in run.
std::vector<std::string> frame_names(const plan::PoseMap& poses) {
  std::vector<std::string> names;
  for (const auto& [frame, pose] : poses) names.push_back(frame);
  return names;
}

// RuntimeError naming the first frame the plan's last waypoint leaves outside the goal tolerances.
void require_goals_reached(MotionManager& manager, const plan::Plan& waypoints, const plan::PoseMap& goals) {
  // An empty plan is not judged here; finish_planned_motion rejects it afterwards with its own
  // message.
  if (waypoints.empty()) return;
  utils::RobotWrapper& robot = *manager.pin_robot();
  // The last waypoint becomes a model-order configuration, so goal_gaps can measure each goal
  // frame there against its target pose.
  const Eigen::VectorXd end = utils::get_qpos_from_joint_dict(robot, waypoints.back());
  // Only the first gap outside tolerance is reported, because the throw ends the loop.
  for (const plan::FrameGap& gap : plan::goal_gaps(robot, end, goals))
    if (!gap.within_tolerance()) throw RuntimeError("The plan misses its goal: " + gap.text());
}

// `clearance`: the distance the answer must keep between collision pairs for the caller.
ik::IKResult solve_with_global_solver(MotionManager& manager, const plan::PoseMap& poses, double clearance = 0.0) {
  // Checked before the guard is made, so a missing solver never reaches ScopedClearance.
  const auto& solver = manager.global_ik_solver();
  if (!solver) throw RuntimeError("Global IK solver is not initialized.");
  // The guard lives until the function returns, so `clearance` is in force for the whole solve_ik
  // call.
  const ik::ScopedClearance scoped(*solver, clearance);
  return solver->solve_ik({.target_pose_dict = goal_matrices(poses)});
}

}  // namespace

// The base stages use the interpolation planner. The inner configuration task shares the manager
// held by the base and has visualization off, so it never plays motion back on its own.
MoveToPoseTask::MoveToPoseTask(const Options& options)
    : BaseTask(pose_task_stages(options)) {
  MotionManager& mm = manager();
  move_to_configuration_task = std::make_shared<MoveToConfigurationTask>(MoveToConfigurationTask::Options{
      .motion_manager = motion_manager,
      .robot_type = options.robot_type,
      .initial_joint_configuration = options.initial_joint_configuration,
      .visualize = false,
      .joint_regions_to_lock = options.joint_regions_to_lock});
  // These run after the inner task is built on the same manager, so this task's stages are the
  // last ones set up.
  mm.initialize_global_ik_solver();
  mm.initialize_planner("interpolation_planner");
  mm.initialize_trajectory_generator();
  log_info("Move to pose task initialized successfully");
}

// A solve with no solution throws, while a solution outside the joint limits returns nothing. Zero
// clearance is used, so a colliding answer can come back.
std::optional<std::pair<JointMap, Eigen::VectorXd>> MoveToPoseTask::solve_global_ik(
    const plan::PoseMap& target_poses_dict) {
  MotionManager& mm = manager();
  if (!mm.pin_robot()) throw RuntimeError("Pinocchio robot is not initialized.");
  if (!mm.global_ik_solver()) throw RuntimeError("Global IK solver is not initialized.");
  const ik::IKResult result = solve_with_global_solver(mm, target_poses_dict);
  if (!result.joint_positions) throw RuntimeError("Global IK returned no configuration");
  // Converted before the limits test, though the vector is used only when the answer is kept.
  const Eigen::VectorXd qpos = utils::get_qpos_from_joint_dict(*mm.pin_robot(), *result.joint_positions);
  if (!result.within_limits) {
    log_error("Goal configuration is outside the limits. Exiting.");
    return std::nullopt;
  }
  return std::make_pair(*result.joint_positions, qpos);
}

TaskTrajectory MoveToPoseTask::run(const RunOptions& options) {
  MotionManager& mm = manager();
  // The start is only handed to the planner; the manager's joint state is left as it was.
  const JointMap start = options.start_configuration_dict ? *options.start_configuration_dict : mm.get_joint_pos_dict();
  log_info("Planning motion to target poses");
  log_info("Start config: " + markup_escape(format_named_numbers(start)));
  log_info("Target poses: " + markup_escape(format_names(frame_names(options.goal_poses_dict))));
  // Called outside both try blocks, so a bad goal rotation reaches the caller as
  // InvalidArgumentError, not wrapped as a planning failure.
  manager::check_goal_poses(options.goal_poses_dict);

  plan::Plan waypoints;
  // Both conditions must hold. Any other planner_type string, unknown ones included, falls through
  // to interpolation.
  if (options.use_global_ik && options.planner_type == "ompl") {
    log_info("Using global IK + OMPL configuration planning approach");
    try {
      // The answer becomes the sampling planner's goal: it has to pass its validity test.
      const configs::OMPLPlannerConfig& planner = mm.config().ompl_planner_config;
      // When the planner avoids self collisions, the answer must keep its padding, with negatives
      // clamped. For example, padding 0.02 gives clearance 0.02, while padding -0.01 gives 0.
      const ik::IKResult result = solve_with_global_solver(
          mm, options.goal_poses_dict, planner.avoid_self_collisions ? std::max(planner.distance_padding, 0.0) : 0.0);
      // This throw is caught below, so the caller sees "Motion planning failed: Global IK failed
      // to find solution".
      if (!result.joint_positions) {
        log_error("Global IK failed to find solution");
        throw RuntimeError("Global IK failed to find solution");
      }
      log_info("Global IK successful! Goal config: " + markup_escape(format_named_numbers(*result.joint_positions)));
      // The sampling planner gets only the joint goal, not the poses, which is why the end of the
      // plan is checked against the poses next.
      waypoints = mm.plan({.goal_config = *result.joint_positions, .start_config = start, .planner_type = "ompl"});
      require_goals_reached(mm, waypoints, options.goal_poses_dict);
      log_info("OMPL planning successful! Generated " + std::to_string(waypoints.size()) + " waypoints");
    } catch (const std::exception& e) {
      log_error("Global IK + OMPL planning failed: " + markup_escape(e.what()));
      // The new RuntimeError carries the caught exception nested, which std::rethrow_if_nested can
      // recover.
      std::throw_with_nested(RuntimeError(std::string("Motion planning failed: ") + e.what()));
    }
  } else {
    log_info("Using direct pose planning with interpolation planner");
    try {
      // The interpolation planner takes the goal poses directly and works out the joint path
      // itself.
      waypoints = mm.plan({.goal_pose = options.goal_poses_dict, .start_config = start, .planner_type = "interpolation"});
      require_goals_reached(mm, waypoints, options.goal_poses_dict);
      log_info("Interpolation planning successful! Generated " + std::to_string(waypoints.size()) + " waypoints");
    } catch (const std::exception& e) {
      log_error("Interpolation planning failed: " + markup_escape(e.what()));
      std::throw_with_nested(RuntimeError(std::string("Motion planning failed: ") + e.what()));
    }
  }
  // Only the timing and playback options go on; planner choice and use_global_ik matter only
  // above.
  return finish_planned_motion(mm, waypoints,
                               {.control_frequency = options.control_frequency,
                                .generate_trajectory = options.generate_trajectory,
                                .trajectory_method = options.trajectory_method,
                                .visualize_result = options.visualize_result});
}

}  // namespace plenix::tasks
