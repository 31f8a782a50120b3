#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "plenix/configs/core/motion_manager_config.hpp"

namespace plenix::configs {

/// Initial arm and torso positions shared by the full-body types ("left_arm", "right_arm",
/// "torso" sections).
const InitialJointConfiguration& DEFAULT_INITIAL_JOINT_CONFIG();
/// Lift and torso-flip joints of the upper-body robot.
const RecordMap<std::string, double>& ORUN_1U_UPPER_TORSO_JOINT_CONFIG();

inline constexpr std::array<std::string_view, 1> TGRIPPER_LEFT_HAND_JOINTS = {"L_gripper_j1"};
inline constexpr std::array<std::string_view, 1> TGRIPPER_RIGHT_HAND_JOINTS = {"R_gripper_j1"};
/// Mimic joints of the two grippers.
inline constexpr std::array<std::string_view, 2> TGRIPPER_MIMIC_JOINTS = {"L_gripper_j2", "R_gripper_j2"};
/// The j2 joint of every finger of both k7m2 hands.
inline constexpr std::array<std::string_view, 10> K7M2_HAND_J2_JOINTS = {
    "L_ff_j2", "L_lf_j2", "L_mf_j2", "L_rf_j2", "L_th_j2", "R_ff_j2", "R_lf_j2", "R_mf_j2", "R_rf_j2", "R_th_j2"};

/// A motion-manager record of one robot type: adds the paths of its description files
/// (URDF with collision spheres, SRDF).
struct RobotTypeMotionManagerConfig : MotionManagerConfig {
  bool operator==(const RobotTypeMotionManagerConfig&) const = default;

  std::filesystem::path urdf_path{};
  std::filesystem::path srdf_path{};

 protected:
  /// Takes the description paths of `robot_type` read at start-up.
  explicit RobotTypeMotionManagerConfig(std::string_view robot_type);
};

/// Orun 1 motion manager configuration (no end effector).
struct Orun1MotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1MotionManagerConfig();
  bool operator==(const Orun1MotionManagerConfig&) const = default;
};

/// Orun 1 upper body motion manager configuration (no end effector).
struct Orun1UMotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1UMotionManagerConfig();
  bool operator==(const Orun1UMotionManagerConfig&) const = default;
};

/// Orun 1p motion manager configuration (no end effector).
struct Orun1pMotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1pMotionManagerConfig();
  bool operator==(const Orun1pMotionManagerConfig&) const = default;
};

/// Orun 1 gripper motion manager configuration.
struct Orun1GripperMotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1GripperMotionManagerConfig();
  bool operator==(const Orun1GripperMotionManagerConfig&) const = default;
};

/// Orun 1 upper body gripper motion manager configuration.
struct Orun1UGripperMotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1UGripperMotionManagerConfig();
  bool operator==(const Orun1UGripperMotionManagerConfig&) const = default;
};

/// Orun 1p gripper motion manager configuration.
struct Orun1pGripperMotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1pGripperMotionManagerConfig();
  bool operator==(const Orun1pGripperMotionManagerConfig&) const = default;
};

/// Orun 1 k7m2 motion manager configuration.
struct Orun1K7m2MotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1K7m2MotionManagerConfig();
  bool operator==(const Orun1K7m2MotionManagerConfig&) const = default;
};

/// Orun 1 upper body k7m2 motion manager configuration.
struct Orun1UK7m2MotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1UK7m2MotionManagerConfig();
  bool operator==(const Orun1UK7m2MotionManagerConfig&) const = default;
};

/// Orun 1p k7m2 motion manager configuration.
struct Orun1pK7m2MotionManagerConfig : RobotTypeMotionManagerConfig {
  Orun1pK7m2MotionManagerConfig();
  bool operator==(const Orun1pK7m2MotionManagerConfig&) const = default;
};

}  // namespace plenix::configs
