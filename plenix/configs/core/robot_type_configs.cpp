/*
 * Builds the nine robot-type records: each constructor takes its description paths through the
 * base constructor, then replaces the default initial joint configuration and joints-to-lock
 * record with one of the helper sets below. Full-body types (orun_1, orun_1p and their variants)
 * use DEFAULT_INITIAL_JOINT_CONFIG, the orun_1u types the upper-body configuration. Bare, gripper
 * and k7m2 variants differ only in which regions are active or unavailable and which single joints
 * are added.
 */
#include "plenix/configs/core/robot_type_configs.hpp"

#include "plenix/configs/core/description_paths.hpp"
#include "plenix/configs/initialize_configs.hpp"

namespace plenix::configs {
namespace {

using R = JointRegion;

// Copies a fixed array of name views into owned strings, as the record fields hold std::string.
template <std::size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& list) {
  return {list.begin(), list.end()};
}

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

constexpr std::array<std::string_view, 2> kUpperBodyJoints = {"Lift", "torso_flip"};

// Starts from a record whose default_groups is the shipped table and fills only the three lists.
JointsToLockConfig locks(std::vector<JointRegion> active, std::vector<JointRegion> unavailable,
                         std::vector<std::string> additional) {
  JointsToLockConfig config;
  config.active_groups = std::move(active);
  config.unavailable_regions = std::move(unavailable);
  config.additional_joints = std::move(additional);
  return config;
}

/// Create a JointsToLockConfig with gripper joints for hand groups.
JointsToLockConfig create_gripper_joints_to_lock(std::vector<JointRegion> active_groups,
                                                 std::vector<JointRegion> unavailable_regions = {},
                                                 const std::vector<std::string>& additional_joints = {}) {
  // Mimic joints come first in additional_joints, then the caller's extras; both hand groups are
  // then replaced by single gripper joints. For upper_body_gripper_locks the locked list is
  // head_j1..head_j3, L_gripper_j1, R_gripper_j1, L_gripper_j2, R_gripper_j2, Lift, torso_flip.
  JointsToLockConfig config = locks(std::move(active_groups), std::move(unavailable_regions),
                                    concat(names(TGRIPPER_MIMIC_JOINTS), additional_joints));
  config.add_group(R::LEFT_HAND, names(TGRIPPER_LEFT_HAND_JOINTS), "Left gripper joint (gripper)");
  config.add_group(R::RIGHT_HAND, names(TGRIPPER_RIGHT_HAND_JOINTS), "Right gripper joint (gripper)");
  return config;
}

JointsToLockConfig full_body_bare_locks() {
  // Both hands are listed unavailable but not active, so that list only matters, with a warning,
  // if a caller later activates them.
  return locks({R::HEAD, R::TORSO, R::BASE}, {R::LEFT_HAND, R::RIGHT_HAND}, {});
}

JointsToLockConfig upper_body_bare_locks() {
  // Only the head group is locked as a region; the upper-body robot's Lift and torso_flip are
  // added as single joints.
  return locks({R::HEAD}, {R::LEFT_HAND, R::RIGHT_HAND, R::TORSO, R::BASE}, names(kUpperBodyJoints));
}

JointsToLockConfig full_body_gripper_locks() {
  return create_gripper_joints_to_lock({R::HEAD, R::LEFT_HAND, R::RIGHT_HAND, R::TORSO, R::BASE});
}

JointsToLockConfig upper_body_gripper_locks() {
  return create_gripper_joints_to_lock({R::HEAD, R::LEFT_HAND, R::RIGHT_HAND}, {R::TORSO, R::BASE}, names(kUpperBodyJoints));
}

JointsToLockConfig full_body_k7m2_locks() {
  // Keeps the shipped hand groups (j1 joints and the thumb j0) and adds each finger's j2 joint
  // individually, ten in all.
  return locks({R::HEAD, R::LEFT_HAND, R::RIGHT_HAND, R::TORSO, R::BASE}, {}, names(K7M2_HAND_J2_JOINTS));
}

JointsToLockConfig upper_body_k7m2_locks() {
  return locks({R::HEAD, R::LEFT_HAND, R::RIGHT_HAND}, {R::TORSO, R::BASE},
               concat(names(K7M2_HAND_J2_JOINTS), names(kUpperBodyJoints)));
}

// Copies the two arm sections from the shared table and swaps its "torso" section for an
// "upper_torso" section holding Lift and torso_flip; the at() lookups cannot fail because the
// shared table holds both arm sections.
InitialJointConfiguration upper_body_initial_configuration() {
  const InitialJointConfiguration& full = DEFAULT_INITIAL_JOINT_CONFIG();
  return {{"left_arm", full.at("left_arm")},
          {"right_arm", full.at("right_arm")},
          {"upper_torso", ORUN_1U_UPPER_TORSO_JOINT_CONFIG()}};
}

}  // namespace

const InitialJointConfiguration& DEFAULT_INITIAL_JOINT_CONFIG() {
  // Built once on first call as a function-local static; callers get a reference, and records
  // assign it into their own field, which makes a copy.
  static const InitialJointConfiguration table = {
      {"left_arm",
       {{"L_arm_j1", 0.064},
        {"L_arm_j2", -0.0},
        {"L_arm_j3", 0.0},
        {"L_arm_j4", 0.0},
        {"L_arm_j5", 0.0},
        {"L_arm_j6", 0.0},
        {"L_arm_j7", 0.0}}},
      {"right_arm",
       {{"R_arm_j1", -0.064},
        {"R_arm_j2", 0.0},
        {"R_arm_j3", 0.0},
        {"R_arm_j4", 0.0},
        {"R_arm_j5", 0.0},
        {"R_arm_j6", 0.0},
        {"R_arm_j7", 0.0}}},
      {"torso", {{"torso_j1", 0.0}, {"torso_j2", 0.0}, {"torso_j3", 0.0}}},
  };
  return table;
}

const RecordMap<std::string, double>& ORUN_1U_UPPER_TORSO_JOINT_CONFIG() {
  static const RecordMap<std::string, double> table = {{"Lift", 0.0}, {"torso_flip", 0.0}};
  return table;
}

RobotTypeMotionManagerConfig::RobotTypeMotionManagerConfig(std::string_view robot_type) {
  // initialize_configs runs before the lookup, since description_paths throws RuntimeError while
  // no paths are kept and KeyError for a name outside the nine types. The paths are copied into
  // the record's own fields.
  initialize_configs();
  const DescriptionPaths& paths = description_paths(robot_type);
  urdf_path = paths.urdf_path;
  srdf_path = paths.srdf_path;
}

Orun1MotionManagerConfig::Orun1MotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1") {
  // The base constructor has already set the paths; the body overwrites the member defaults with
  // this type's set.
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_bare_locks();
}

Orun1UMotionManagerConfig::Orun1UMotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1u") {
  initial_joint_configuration = upper_body_initial_configuration();
  joints_to_lock = upper_body_bare_locks();
}

Orun1pMotionManagerConfig::Orun1pMotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1p") {
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_bare_locks();
}

Orun1GripperMotionManagerConfig::Orun1GripperMotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1_gripper") {
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_gripper_locks();
}

Orun1UGripperMotionManagerConfig::Orun1UGripperMotionManagerConfig()
    : RobotTypeMotionManagerConfig("orun_1u_gripper") {
  initial_joint_configuration = upper_body_initial_configuration();
  joints_to_lock = upper_body_gripper_locks();
}

Orun1pGripperMotionManagerConfig::Orun1pGripperMotionManagerConfig()
    : RobotTypeMotionManagerConfig("orun_1p_gripper") {
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_gripper_locks();
}

Orun1K7m2MotionManagerConfig::Orun1K7m2MotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1_k7m2") {
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_k7m2_locks();
}

Orun1UK7m2MotionManagerConfig::Orun1UK7m2MotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1u_k7m2") {
  initial_joint_configuration = upper_body_initial_configuration();
  joints_to_lock = upper_body_k7m2_locks();
}

Orun1pK7m2MotionManagerConfig::Orun1pK7m2MotionManagerConfig() : RobotTypeMotionManagerConfig("orun_1p_k7m2") {
  initial_joint_configuration = DEFAULT_INITIAL_JOINT_CONFIG();
  joints_to_lock = full_body_k7m2_locks();
}

}  // namespace plenix::configs
