/*
 * Plans a two-hand box carry as six pose goals, each handed in turn to an inner MoveToPoseTask.
 * run derives four of the targets by shifting the grasp and place poses, and checks all six
 * targets before any planning. It then chains the phases, starting each one from the last position
 * row of the previous trajectory. Each phase is stored with its planning time, and the first phase
 * that fails aborts the run with a nested RuntimeError.
 */
#include "plenix/tasks/move_box_task.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <exception>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/manager/goal_conversion.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

// Name is the key used in the result; description is only logged.
struct Phase {
  const char* name;
  const char* description;
};

// run pairs kPhases[i] with targets[i], so the order here must match the targets array entry by
// entry.
constexpr std::array<Phase, 6> kPhases{{{"pre_grasp", "Move to pre-grasp position"},
                                        {"grasp", "Move to grasp position"},
                                        {"lift", "Lift object"},
                                        {"pre_place", "Move to pre-place position"},
                                        {"place", "Place object"},
                                        {"post_place", "Retract from object"}}};

// The joint mapping of the last position row: where the next phase starts.
JointMap last_row(const Eigen::MatrixXd& qs_sample, const std::vector<std::string>& joint_names) {
  // A column count that differs from the joint count is also rejected, because column i is read as
  // joint names[i].
  if (qs_sample.rows() == 0 || qs_sample.cols() != static_cast<Eigen::Index>(joint_names.size()))
    throw RuntimeError("Phase trajectory has no position samples");
  JointMap end;
  for (std::size_t i = 0; i < joint_names.size(); ++i)
    end.insert_or_assign(joint_names[i], qs_sample(qs_sample.rows() - 1, static_cast<Eigen::Index>(i)));
  return end;
}

}  // namespace

MoveBoxTask::MoveBoxTask(const Options& options)
    : BaseTask(pose_task_stages(options, "both")),
      end_effector_frame(options.end_effector_frame) {
  // The inner task is given this task's manager pointer, so both plan against the same manager.
  move_to_pose_task = inner_pose_task(options, motion_manager);
  log_info("Move box task initialized successfully");
}

plan::PoseMap MoveBoxTask::_compute_offset_pose(const plan::PoseMap& pose_dict, const Eigen::VectorXd& offset) {
  // A size of two plus both keys means the frames are exactly R_ee and L_ee.
  if (pose_dict.size() != 2 || !pose_dict.contains("R_ee") || !pose_dict.contains("L_ee"))
    throw FailedPreconditionError("");
  if (offset.size() != 3) throw FailedPreconditionError("");
  plan::PoseMap shifted;
  for (const auto& [frame, pose] : pose_dict) {
    platform::rigid::SE3 moved = pose;
    // With offset (0, -0.1, 0), R_ee moves by -0.1 in y and L_ee by +0.1.
    const double y = frame == "L_ee" ? -offset[1] : offset[1];
    // Only the translation changes; each hand keeps its orientation.
    moved.translation() += Eigen::Vector3d(offset[0], y, offset[2]);
    shifted.insert_or_assign(frame, moved);
  }
  return shifted;
}

BoxCarryResult MoveBoxTask::run(const RunOptions& options) {
  if (!motion_manager) throw InvalidArgumentError("Motion manager is not initialized");
  MotionManager& mm = *motion_manager;
  if (!mm.pin_robot()) throw InvalidArgumentError("Robot is not initialized");
  // Without a given start, the carry begins at the manager's current joint mapping.
  const JointMap start = options.start_configuration_dict ? *options.start_configuration_dict : mm.get_joint_pos_dict();
  log_info("Starting pick-and-place motion sequence");
  log_info("Initial configuration: " + markup_escape(format_named_numbers(start)));
  log_info("Grasp frames: " + markup_escape(format_names(options.grasp_pose_dict.keys())));
  log_info("Place frames: " + markup_escape(format_names(options.place_pose_dict.keys())));

  // Each call checks the frames, so a malformed grasp or place mapping throws here, before any
  // phase plans.
  const plan::PoseMap pre_grasp = _compute_offset_pose(options.grasp_pose_dict, options.pre_grasp_offset);
  const plan::PoseMap lift = _compute_offset_pose(options.grasp_pose_dict, options.lift_offset);
  const plan::PoseMap pre_place = _compute_offset_pose(options.place_pose_dict, options.pre_place_offset);
  const plan::PoseMap post_place = _compute_offset_pose(options.place_pose_dict, options.post_place_offset);
  // Shifting checks the grasp and place mappings too: no phase runs on a bad one.
  const std::array<const plan::PoseMap*, 6> targets{&pre_grasp, &options.grasp_pose_dict, &lift,
                                                    &pre_place, &options.place_pose_dict, &post_place};
  // Every target, the unshifted grasp and place included, passes check_goal_poses before the first
  // phase runs.
  for (const plan::PoseMap* target : targets) manager::check_goal_poses(*target);

  // These names give the column order of qs_sample that last_row relies on.
  const std::vector<std::string> joint_names = utils::get_joint_names(*mm.pin_robot());
  JointMap current_config = start;
  BoxCarryResult result;
  // Phases run strictly in order, because each start depends on the previous phase's end.
  for (std::size_t i = 0; i < kPhases.size(); ++i) {
    const std::string phase_name = kPhases[i].name;
    log_info("Executing " + phase_name + ": " + kPhases[i].description);
    try {
      const auto begin = std::chrono::steady_clock::now();
      // Playback needs both the run's visualize_result and the task's own visualize flag.
      TaskTrajectory trajectory =
          move_to_pose_task->run({.goal_poses_dict = *targets[i],
                                  .start_configuration_dict = current_config,
                                  .control_frequency = options.control_frequency,
                                  .generate_trajectory = options.generate_trajectory,
                                  .planner_type = options.planner_type,
                                  .trajectory_method = options.trajectory_method,
                                  .visualize_result = options.visualize_result && visualize,
                                  .use_global_ik = options.use_global_ik});
      // compute_time is the wall-clock seconds of the inner run alone.
      const double compute_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      current_config = last_row(trajectory.qs_sample, joint_names);
      const Eigen::Index count = trajectory.qs_sample.rows();
      const std::optional<double> duration = trajectory.duration;
      // The result is keyed by phase name and keeps insertion order, which is phase order.
      result.insert_or_assign(phase_name, PhaseTrajectory{std::move(trajectory), compute_time});
      log_info(fmt::format("Completed {} phase in {:.2f}s", phase_name, compute_time));
      if (duration) log_info(fmt::format("Trajectory duration: {:.2f}s, {} waypoints", *duration, count));
    } catch (const std::exception& e) {
      log_error("Failed to execute " + phase_name + " phase: " + markup_escape(e.what()));
      // Any std::exception, including last_row's, is rethrown with the original nested inside.
      // Results of the phases already planned are dropped, because the result is never returned.
      std::throw_with_nested(RuntimeError("Move box task failed at " + phase_name + " phase: " + e.what()));
    }
  }
  log_info("Pick-and-place motion sequence completed successfully!");
  return result;
}

}  // namespace plenix::tasks
