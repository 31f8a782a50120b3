#pragma once

#include <memory>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/rigid/model.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::utils {
class RobotWrapper;
}

namespace plenix::ik {

/// Frame name to 4x4 homogeneous target pose (shape checked at run time).
using TargetPoseMap = OrderedMap<std::string, Eigen::MatrixXd>;
/// Frame name to target position (3 values).
using TargetPositionMap = OrderedMap<std::string, Eigen::VectorXd>;
/// Frame name to target rotation (roll-pitch-yaw, quaternion w first, or 3x3 matrix).
using TargetRotationMap = OrderedMap<std::string, utils::RotationInput>;
/// Registered target frame name to frame id.
using FrameIdMap = OrderedMap<std::string, platform::rigid::FrameIndex>;

/// What every `solve_ik` returns.
struct IKResult {
  /// Joint name to position, in model joint order; empty only when an optimisation-based
  /// solver found nothing.
  std::optional<JointMap> joint_positions;
  /// The returned configuration (or the rejected candidate of a local step) is in collision.
  bool in_collision = false;
  /// The returned configuration (or the rejected candidate of a local step) is within limits.
  bool within_limits = true;
};

/// The targets of one `solve_ik` call; every field is optional.
struct IKTargets {
  std::optional<TargetPoseMap> target_pose_dict = std::nullopt;
  std::optional<Eigen::VectorXd> target_configuration = std::nullopt;
  std::optional<TargetPositionMap> target_positions_dict = std::nullopt;
  std::optional<TargetRotationMap> target_rotations_dict = std::nullopt;
};

/// The interface of every IK solver: robot handle, record, start configuration and the
/// registry of target frames, with the checks solvers apply to their targets.
class BaseIKSolver {
 public:
  /// Keeps the handle and the record themselves (not copies); checks nothing.
  BaseIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
               const Eigen::VectorXd& initial_joint_configuration);
  virtual ~BaseIKSolver() = default;
  BaseIKSolver(const BaseIKSolver&) = delete;
  BaseIKSolver& operator=(const BaseIKSolver&) = delete;

  const std::shared_ptr<utils::RobotWrapper>& robot() const { return robot_; }
  const std::shared_ptr<configs::IKConfig>& config() const { return config_; }
  const std::string& solver_name() const { return solver_name_; }
  const Eigen::VectorXd& initial_joint_configuration() const { return initial_joint_configuration_; }
  /// The solver's class name ("LocalPinkIKSolver", "GlobalHybridIKSolver", ...); the manager
  /// recognises solver kinds by substrings of it.
  virtual std::string class_name() const = 0;
  const FrameIdMap& target_frames_to_ids_dict() const { return target_frames_to_ids_dict_; }

  /// A copy of the frame registry, in registration order.
  FrameIdMap get_target_frames() const;

  /// Registers a frame of the model; InvalidArgumentError "Invalid frame name: {frame_name}"
  /// otherwise. A registered name keeps its place.
  virtual void add_target_frame(const std::string& frame_name);
  /// Unregisters a frame (info log), or only warns when it is not registered.
  virtual void remove_target_frame(const std::string& frame_name);
  /// NotImplementedError "subclass must implement add_posture_task()".
  virtual void add_posture_task();

  /// One answer per call. The interface's version applies the argument rules and then
  /// fails with NotImplementedError "subclass must implement solve_ik()".
  virtual IKResult solve_ik(const IKTargets& targets = {}) = 0;

  /// Sets the current joint configuration; the interface's version does nothing.
  virtual void set_joint_pos(const Eigen::VectorXd& qpos);

  /// Distance (m) that later answers must keep between every collision pair, for callers
  /// whose goals must pass a padded validity test (the sampling planner). Solvers that search
  /// for collision-free answers honour it; the interface's version ignores it.
  virtual void set_collision_clearance(double clearance);
  /// The clearance set last (0 for solvers that ignore it).
  virtual double collision_clearance() const { return 0.0; }

 protected:
  /// The argument rules of solve_ik: which combinations are accepted, and the target map
  /// built from positions and rotations (empty when none were given).
  std::optional<TargetPoseMap> _check_solve_ik_arguments(const IKTargets& targets) const;

  /// Registry not empty, every pose a finite 4x4 matrix, key set equal to the registry.
  void _validate_target_poses(const TargetPoseMap& target_poses) const;
  void _check_registered_frames() const;
  void _validate_pose_matrices(const TargetPoseMap& target_poses_dict) const;
  void _validate_frame_names(const TargetPoseMap& target_poses_dict) const;

 private:
  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<configs::IKConfig> config_;
  std::string solver_name_;
  Eigen::VectorXd initial_joint_configuration_;
  FrameIdMap target_frames_to_ids_dict_;
};

}  // namespace plenix::ik
