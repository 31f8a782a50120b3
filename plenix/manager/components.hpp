#pragma once

#include <Eigen/Core>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix {
class MotionManager;
}

namespace plenix::manager {

/// A braced list of numbers as a vector.
inline Eigen::VectorXd vector_of(std::initializer_list<double> values) {
  return Eigen::Map<const Eigen::VectorXd>(values.begin(), static_cast<Eigen::Index>(values.size()));
}

/// Joints of the head.
class HeadComponent {
 public:
  explicit HeadComponent(MotionManager& motion_manager);

  MotionManager& motion_manager;
  std::vector<std::string> joint_names;

  /// Sets the region's joints: one value per table joint (locked ones skipped), or by name.
  void set_joint_pos(const Eigen::VectorXd& joint_pos);
  void set_joint_pos(const std::vector<double>& joint_pos);
  void set_joint_pos(const JointMap& joint_pos);
  /// The region's current values (empty when they cannot be read).
  Eigen::VectorXd get_joint_pos() const;
};

/// Joints and end-effector frame of one arm.
class ArmComponent {
 public:
  MotionManager& motion_manager;
  std::vector<std::string> joint_names;
  std::string frame_name;

  /// Sets the region's joints: one value per table joint (locked ones skipped), or by name.
  void set_joint_pos(const Eigen::VectorXd& joint_pos);
  void set_joint_pos(const std::vector<double>& joint_pos);
  void set_joint_pos(const JointMap& joint_pos);
  /// The region's current values (empty when they cannot be read).
  Eigen::VectorXd get_joint_pos() const;

  /// Moves a frame (default: this arm's) to `pos` with `rot` (absent: the identity), or with
  /// `relative` by `pos` in world axes and `rot` about the frame's own axes, by pose
  /// interpolation. Leaves the manager at the last waypoint and narrowed to the frame.
  /// Rows hold L_arm_j1..7 then R_arm_j1..7, locked joints at their locked values.
  std::vector<std::vector<double>> set_ee_pose(const Eigen::VectorXd& pos,
                                               const std::optional<utils::RotationInput>& rot = std::nullopt,
                                               bool relative = false,
                                               const std::optional<std::string>& target_frame = std::nullopt);
  /// `set_ee_pose({x, y, z}, ...)`.
  std::vector<std::vector<double>> set_ee_pose(std::initializer_list<double> pos,
                                               const std::optional<utils::RotationInput>& rot = std::nullopt,
                                               bool relative = false,
                                               const std::optional<std::string>& target_frame = std::nullopt);
  /// Moves a frame by `delta_xyz` in world axes at 250 Hz; returns the sampled positions and
  /// leaves the manager at the last sample, narrowed to the frame.
  Eigen::MatrixXd move_ee_xyz(const Eigen::VectorXd& delta_xyz,
                              const std::optional<std::string>& target_frame = std::nullopt);
  /// `move_ee_xyz({dx, dy, dz})`.
  Eigen::MatrixXd move_ee_xyz(std::initializer_list<double> delta_xyz,
                              const std::optional<std::string>& target_frame = std::nullopt);
  /// Turns a frame by roll, pitch, yaw about world-parallel axes through its origin.
  Eigen::MatrixXd move_ee_rpy(const Eigen::VectorXd& delta_rpy,
                              const std::optional<std::string>& target_frame = std::nullopt);
  /// `move_ee_rpy({roll, pitch, yaw})`.
  Eigen::MatrixXd move_ee_rpy(std::initializer_list<double> delta_rpy,
                              const std::optional<std::string>& target_frame = std::nullopt);

 protected:
  ArmComponent(MotionManager& motion_manager, char side);

 private:
  const char* side_name() const { return side_ == 'L' ? "left" : "right"; }
  Eigen::MatrixXd move_ee_relative(const Eigen::VectorXd& delta_xyz, const Eigen::VectorXd& delta_rpy,
                                   const std::optional<std::string>& target_frame, const std::string& failure);

  char side_;
};

class LeftArmComponent : public ArmComponent {
 public:
  explicit LeftArmComponent(MotionManager& motion_manager) : ArmComponent(motion_manager, 'L') {}
};

class RightArmComponent : public ArmComponent {
 public:
  explicit RightArmComponent(MotionManager& motion_manager) : ArmComponent(motion_manager, 'R') {}
};

/// Joints of one hand: the hand group of the manager's locking record, empty when the
/// record has none.
class HandComponent {
 public:
  MotionManager& motion_manager;
  std::vector<std::string> joint_names;

  bool has_hand() const { return has_hand_; }

  /// Sets the region's joints: one value per table joint (locked ones skipped), or by name.
  void set_joint_pos(const Eigen::VectorXd& joint_pos);
  void set_joint_pos(const std::vector<double>& joint_pos);
  void set_joint_pos(const JointMap& joint_pos);
  /// The region's current values (empty when they cannot be read).
  Eigen::VectorXd get_joint_pos() const;

 protected:
  HandComponent(MotionManager& motion_manager, bool left);

 private:
  /// False, after the no-hand warning, when the record gives the hand no joints.
  bool usable() const;
  bool left_;
  bool has_hand_ = false;
};

class LeftHandComponent : public HandComponent {
 public:
  explicit LeftHandComponent(MotionManager& motion_manager) : HandComponent(motion_manager, true) {}
};

class RightHandComponent : public HandComponent {
 public:
  explicit RightHandComponent(MotionManager& motion_manager) : HandComponent(motion_manager, false) {}
};

/// Torso joints: the lift and flip joints when the model has one of them active, else the
/// three standard torso joints. Needs the manager's joint index table (RuntimeError without it).
class TorsoComponent {
 public:
  explicit TorsoComponent(MotionManager& motion_manager);

  MotionManager& motion_manager;
  std::vector<std::string> joint_names;
  /// 1e-20 on the torso joints, 1e-12 elsewhere: the torso moves before anything else.
  configs::IKDampingWeightsConfig torso_ik_damping;
  /// The IK record of the latest move (absent before the first).
  std::shared_ptr<configs::LocalPinkIKConfig> torso_ik_config;

  /// Sets the torso's joints: one value per table joint (locked ones skipped), or by name.
  void set_joint_pos(const Eigen::VectorXd& joint_pos);
  void set_joint_pos(const std::vector<double>& joint_pos);
  void set_joint_pos(const JointMap& joint_pos);
  /// The configuration vector from the table's first joint through its last (empty when
  /// either end is locked).
  Eigen::VectorXd get_joint_pos() const;

  /// One differential step moving a frame (default "head_l1") by delta_xz = (dx, dz) in
  /// world axes, orientation kept. The step is applied as the solver returns it.
  void move_ee_xz(const Eigen::VectorXd& delta_xz, const std::optional<std::string>& target_frame = std::nullopt);
  /// `move_ee_xz({dx, dz})`.
  void move_ee_xz(std::initializer_list<double> delta_xz, const std::optional<std::string>& target_frame = std::nullopt);
  /// One differential step turning a frame (default "head_l1") by `delta_pitch` about its
  /// own y axis, position kept.
  void move_ee_pitch(double delta_pitch, const std::optional<std::string>& target_frame = std::nullopt);

 private:
  void step_towards(const std::string& frame, const Eigen::Vector3d& delta_xyz, const Eigen::Vector3d& delta_rpy);
};

}  // namespace plenix::manager
