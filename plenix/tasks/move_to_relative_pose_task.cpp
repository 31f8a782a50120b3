/*
 * Turns per-frame pose changes into absolute goal poses and plans to them through an inner
 * MoveToPoseTask on the same manager. run checks every change and frame name first, then sets the
 * manager to the start configuration. It computes each named frame's current pose there by forward
 * kinematics and composes it with its change. The absolute poses go to the inner task, together
 * with the same start and the other run options unchanged. _compute_absolute_pose is the
 * composition step alone and checks its own inputs.
 */
#include "plenix/tasks/move_to_relative_pose_task.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/rotation.hpp"

namespace plenix::tasks {
namespace {

// An empty frame_name drops the suffix, as when called from _compute_absolute_pose. With frame
// "tool" and two rpy values, the error reads "relative_rpy must have 3 values, got 2 for frame
// tool".
void check_three(const Eigen::VectorXd& values, const std::string& name, const std::string& frame_name) {
  const std::string frame = frame_name.empty() ? "" : " for frame " + frame_name;
  if (values.size() != 3)
    throw InvalidArgumentError(name + " must have 3 values, got " + std::to_string(values.size()) + frame);
  if (!values.allFinite()) throw InvalidArgumentError(name + " must hold finite values" + frame);
}

void check_change(const std::string& frame_name, const RelativePose& change) {
  check_three(change.relative_position, "relative_position", frame_name);
  check_three(change.relative_rpy, "relative_rpy", frame_name);
}

}  // namespace

MoveToRelativePoseTask::MoveToRelativePoseTask(const Options& options)
    : BaseTask(pose_task_stages(options)) {
  // The inner task is built with visualization off; finish_planned_motion inside it still plays
  // back when visualize_result is set.
  move_to_pose_task = inner_pose_task(options, motion_manager);
  log_info("Move to relative pose task initialized successfully");
}

platform::rigid::SE3 MoveToRelativePoseTask::_compute_absolute_pose(const platform::rigid::SE3& current_pose,
                                                                    const Eigen::VectorXd& relative_position,
                                                                    const Eigen::VectorXd& relative_rpy) {
  check_change("", {relative_position, relative_rpy});
  // The change rotation is multiplied on the left, so it turns about world axes. For example, an
  // identity orientation with rpy (0, 0, pi/2) ends as a 90-degree turn about world z. The
  // rotation never moves the position.
  const Eigen::Matrix3d rotation = platform::rigid::rpy_to_matrix(Eigen::Vector3d(relative_rpy)) * current_pose.rotation();
  // Plain vector addition in world axes: position (0.5, 0.2, 0.3) with offset (0.1, 0, 0) gives
  // (0.6, 0.2, 0.3).
  const Eigen::Vector3d translation = current_pose.translation() + Eigen::Vector3d(relative_position);
  return platform::rigid::SE3(rotation, translation);
}

TaskTrajectory MoveToRelativePoseTask::run(const RunOptions& options) {
  MotionManager& mm = manager();
  // Checked up front because the frame lookup below dereferences the robot pointer.
  if (!mm.pin_robot()) throw RuntimeError("Pinocchio robot is not initialized.");
  const JointMap start = options.start_configuration_dict ? *options.start_configuration_dict : mm.get_joint_pos_dict();
  std::vector<std::string> frames;
  // The frames keep relative_poses_dict's insertion order for logging and forward kinematics.
  for (const auto& [frame_name, change] : options.relative_poses_dict) frames.push_back(frame_name);
  log_info("Planning motion with relative pose changes");
  log_info("Start config: " + markup_escape(format_named_numbers(start)));
  log_info("Relative pose changes for frames: " + markup_escape(format_names(frames)));

  // Bad changes and unknown frames are refused before the manager is moved.
  for (const auto& [frame_name, change] : options.relative_poses_dict) {
    check_change(frame_name, change);
    // A frame name missing from the model is refused here, with the same message as the later
    // lookup.
    if (!mm.pin_robot()->model->exist_frame(frame_name))
      throw InvalidArgumentError("Cannot get current pose for frame " + frame_name);
  }

  // The manager stays at the start configuration after run returns. This is needed so that
  // get_joint_pos gives forward kinematics the start configuration.
  mm.set_joint_pos(start);
  const auto current_poses_dict = fk::compute_fk(*mm.pin_robot(), mm.get_joint_pos(), frames, false);

  plan::PoseMap absolute_poses_dict;
  for (const auto& [frame_name, change] : options.relative_poses_dict) {
    // A second guard, for a frame the forward-kinematics result lacks even though the model has
    // it.
    if (!current_poses_dict.contains(frame_name))
      throw InvalidArgumentError("Cannot get current pose for frame " + frame_name);
    absolute_poses_dict.insert_or_assign(
        frame_name, _compute_absolute_pose(current_poses_dict.at(frame_name), change.relative_position, change.relative_rpy));
    log_info("Frame " + markup_escape(frame_name) + ": relative_pos=" + format_array(change.relative_position) +
             ", relative_rpy=" + format_array(change.relative_rpy));
  }

  // The same start goes on explicitly, so the inner task plans from the configuration the goal
  // poses were derived from.
  return move_to_pose_task->run({.goal_poses_dict = absolute_poses_dict,
                                 .start_configuration_dict = start,
                                 .control_frequency = options.control_frequency,
                                 .generate_trajectory = options.generate_trajectory,
                                 .planner_type = options.planner_type,
                                 .trajectory_method = options.trajectory_method,
                                 .visualize_result = options.visualize_result,
                                 .use_global_ik = options.use_global_ik});
}

}  // namespace plenix::tasks
