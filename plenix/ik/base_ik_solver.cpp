/*
 * Holds the part shared by the IK solvers: the robot and configuration handles, the registry
 * mapping target frame names to model frame ids, and checks on arguments and target poses.
 * solve_ik and add_posture_task only throw here, so a working solver overrides them. A solve turns
 * its arguments into poses with _check_solve_ik_arguments, then checks them against the registry
 * with _validate_target_poses.
 */
#include "plenix/ik/base_ik_solver.hpp"

#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/poses.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik {
BaseIKSolver::BaseIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                           const Eigen::VectorXd& initial_joint_configuration)
    : robot_(std::move(robot)), config_(std::move(config)), initial_joint_configuration_(initial_joint_configuration) {
  // Library initialisation runs before the null checks, so it happens even when construction then
  // throws.
  plenix::initialize();
  if (!robot_) throw InvalidArgumentError("An IK solver needs a robot handle");
  if (!config_) throw InvalidArgumentError("An IK solver needs a configuration record");
  solver_name_ = config_->solver_name;
}

// Returns a copy, so callers cannot change the registry through it.
FrameIdMap BaseIKSolver::get_target_frames() const { return target_frames_to_ids_dict_; }

void BaseIKSolver::add_target_frame(const std::string& frame_name) {
  const auto& model = robot_->model;
  if (!model || !model->exist_frame(frame_name)) throw InvalidArgumentError("Invalid frame name: " + frame_name);
  // Registering a name again keeps one entry, refreshed with the current frame id.
  target_frames_to_ids_dict_.insert_or_assign(frame_name, model->get_frame_id(frame_name));
}

void BaseIKSolver::remove_target_frame(const std::string& frame_name) {
  // erase returns the number removed; zero means the name was never registered.
  if (!target_frames_to_ids_dict_.erase(frame_name)) {
    log_warning("Frame " + markup_escape(frame_name) + " not found in target frames. Skipping removal of " +
                markup_escape(frame_name) + ".");
    return;
  }
  log_info("Removed target frame: " + markup_escape(frame_name));
}

void BaseIKSolver::add_posture_task() { throw NotImplementedError("subclass must implement add_posture_task()"); }

IKResult BaseIKSolver::solve_ik(const IKTargets& targets) {
  _check_solve_ik_arguments(targets);
  // Arguments are checked first, so bad targets raise InvalidArgumentError before the
  // not-implemented error.
  throw NotImplementedError("subclass must implement solve_ik()");
}

// Accepts and ignores the value unless overridden.
void BaseIKSolver::set_joint_pos(const Eigen::VectorXd&) {}

void BaseIKSolver::set_collision_clearance(double) {}

std::optional<TargetPoseMap> BaseIKSolver::_check_solve_ik_arguments(const IKTargets& targets) const {
  // Needs at least one input; positions may not come with poses and need rotations, while a
  // configuration may accompany either.
  if (!targets.target_pose_dict && !targets.target_configuration && !targets.target_positions_dict) {
    throw InvalidArgumentError("Either target_pose_dict, target_configuration, or target_positions_dict must be provided");
  }
  if (targets.target_pose_dict && targets.target_positions_dict) {
    throw InvalidArgumentError("Cannot specify both target_pose_dictand target_positions_dict");
  }
  if (targets.target_positions_dict && !targets.target_rotations_dict) {
    throw InvalidArgumentError("Must specify target_rotations_dictwhen using target_positions_dict");
  }
  // Without positions, nullopt tells the caller to use target_pose_dict or target_configuration
  // itself.
  if (!targets.target_positions_dict) return std::nullopt;
  TargetPoseMap poses;
  // Only frames with a position become poses; rotations for other frames are ignored, and a
  // missing rotation throws.
  for (const auto& [frame_name, position] : *targets.target_positions_dict) {
    if (!targets.target_rotations_dict->contains(frame_name)) {
      throw InvalidArgumentError("Missing rotation for frame " + frame_name);
    }
    poses.insert_or_assign(frame_name,
                           utils::pose_from_position_rotation(position, targets.target_rotations_dict->at(frame_name)));
  }
  return poses;
}

void BaseIKSolver::_validate_target_poses(const TargetPoseMap& target_poses) const {
  // The order fixes the message: an empty registry is reported before any malformed or misnamed
  // pose.
  _check_registered_frames();
  _validate_pose_matrices(target_poses);
  _validate_frame_names(target_poses);
}

void BaseIKSolver::_check_registered_frames() const {
  if (target_frames_to_ids_dict_.empty()) {
    throw InvalidArgumentError("No target frames have been registered. Use add_target_frame() first.");
  }
}

void BaseIKSolver::_validate_pose_matrices(const TargetPoseMap& target_poses_dict) const {
  for (const auto& [frame_name, pose] : target_poses_dict) {
    if (pose.rows() != 4 || pose.cols() != 4) {
      throw InvalidArgumentError("Target pose for " + frame_name + " must be a 4x4 numpy array");
    }
    // A NaN or infinite entry would reach the solver's QP; refuse it here.
    if (!pose.allFinite()) throw InvalidArgumentError("Target pose for " + frame_name + " must hold finite values");
  }
}

void BaseIKSolver::_validate_frame_names(const TargetPoseMap& target_poses_dict) const {
  std::vector<std::string> extra_frames;
  for (const auto& entry : target_poses_dict) {
    if (!target_frames_to_ids_dict_.contains(entry.first)) extra_frames.push_back(entry.first);
  }
  std::vector<std::string> missing_frames;
  for (const auto& entry : target_frames_to_ids_dict_) {
    if (!target_poses_dict.contains(entry.first)) missing_frames.push_back(entry.first);
  }
  // Both differences are gathered first so one error lists every unexpected and every missing
  // frame.
  if (extra_frames.empty() && missing_frames.empty()) return;
  std::string message;
  if (!extra_frames.empty()) message = "Unexpected target poses provided for frames: " + format_name_set(extra_frames);
  if (!missing_frames.empty()) {
    if (!message.empty()) message += " ";
    message += "Missing target poses for frames: " + format_name_set(missing_frames);
  }
  throw InvalidArgumentError(message);
}

}  // namespace plenix::ik
