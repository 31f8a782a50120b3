/*
 * Tests the per-robot-type motion manager records built by `create_motion_manager_config`. A
 * shared case table maps each type name to its record type, its expected ordered list of locked
 * joints, its kind of hands and whether it has the full body or only the upper body. The tests
 * compare each built record against that table: joints to lock, hand groups and unavailable
 * regions, initial joint sections, file paths taken from the platform description catalogue, and
 * rejection of unknown type names. Each call returns a fresh record.
 */
#include "plenix/configs/core/robot_type_configs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <typeindex>

#include "plenix/configs/create_motion_manager_config.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"

namespace plenix::configs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

Names cat(std::initializer_list<Names> parts) {
  Names out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Names kHead = {"head_j1", "head_j2", "head_j3"};
const Names kTorso = {"torso_j1", "torso_j2", "torso_j3"};
const Names kWheels = {"B_wheel_j1", "R_wheel_j1", "L_wheel_j1", "B_wheel_j2", "R_wheel_j2", "L_wheel_j2"};
const Names kHands = {"L_th_j1", "L_ff_j1", "L_mf_j1", "L_rf_j1", "L_lf_j1", "L_th_j0",
                      "R_th_j1", "R_ff_j1", "R_mf_j1", "R_rf_j1", "R_lf_j1", "R_th_j0"};
// The second finger joints are listed left hand first, each side in alphabetical order.
const Names kFingerJ2 = {"L_ff_j2", "L_lf_j2", "L_mf_j2", "L_rf_j2", "L_th_j2",
                         "R_ff_j2", "R_lf_j2", "R_mf_j2", "R_rf_j2", "R_th_j2"};
const Names kUpper = {"Lift", "torso_flip"};
const Names kGrippers = {"L_gripper_j1", "R_gripper_j1"};
const Names kMimics = {"L_gripper_j2", "R_gripper_j2"};

// Hands picks which hand groups and unavailable regions a type should have, and Body picks its
// torso layout and initial sections.
enum class Hands { kNone, kGripper, kFiveFinger };
enum class Body { kFull, kUpper };

struct TypeCase {
  std::string robot_type;
  std::type_index record_type;
  Names joints_to_lock;
  Hands hands;
  Body body;
};

// The table is built once, on first use, and shared by every test in this file.
const std::vector<TypeCase>& type_cases() {
  static const std::vector<TypeCase> cases = {
      {"orun_1", typeid(Orun1MotionManagerConfig), cat({kHead, kTorso, kWheels}), Hands::kNone, Body::kFull},
      {"orun_1u", typeid(Orun1UMotionManagerConfig), cat({kHead, kUpper}), Hands::kNone, Body::kUpper},
      {"orun_1p", typeid(Orun1pMotionManagerConfig), cat({kHead, kTorso, kWheels}), Hands::kNone, Body::kFull},
      {"orun_1_gripper", typeid(Orun1GripperMotionManagerConfig), cat({kHead, kGrippers, kTorso, kWheels, kMimics}),
       Hands::kGripper, Body::kFull},
      {"orun_1u_gripper", typeid(Orun1UGripperMotionManagerConfig), cat({kHead, kGrippers, kMimics, kUpper}),
       Hands::kGripper, Body::kUpper},
      {"orun_1p_gripper", typeid(Orun1pGripperMotionManagerConfig), cat({kHead, kGrippers, kTorso, kWheels, kMimics}),
       Hands::kGripper, Body::kFull},
      {"orun_1_k7m2", typeid(Orun1K7m2MotionManagerConfig), cat({kHead, kHands, kTorso, kWheels, kFingerJ2}),
       Hands::kFiveFinger, Body::kFull},
      {"orun_1u_k7m2", typeid(Orun1UK7m2MotionManagerConfig), cat({kHead, kHands, kFingerJ2, kUpper}),
       Hands::kFiveFinger, Body::kUpper},
      {"orun_1p_k7m2", typeid(Orun1pK7m2MotionManagerConfig), cat({kHead, kHands, kTorso, kWheels, kFingerJ2}),
       Hands::kFiveFinger, Body::kFull},
  };
  return cases;
}

TEST(RobotTypeConfigs, EachTypeLocksItsJointsInOrder) {
  // Each count is the sum of the parts concatenated in the table. For example, `orun_1` is 3 + 3 +
  // 6 = 12, `orun_1u_gripper` is 3 + 2 + 2 + 2 = 9, and `orun_1_k7m2` is 3 + 12 + 3 + 6 + 10 = 34.
  const std::vector<std::size_t> counts = {12, 5, 12, 16, 9, 16, 34, 27, 34};
  for (std::size_t i = 0; i < type_cases().size(); ++i) {
    const TypeCase& c = type_cases()[i];
    SCOPED_TRACE(c.robot_type);
    const auto config = create_motion_manager_config(c.robot_type);
    ASSERT_EQ(std::type_index(typeid(*config)), c.record_type);
    ScopedLogCapture capture;
    const Names joints = config->joints_to_lock.get_joints_to_lock();
    EXPECT_EQ(joints, c.joints_to_lock);
    EXPECT_EQ(joints.size(), counts[i]);
    // No warning means that no type activates a region it marks unavailable.
    EXPECT_THAT(capture.messages(), IsEmpty());
  }
}

TEST(RobotTypeConfigs, HandGroupsAndRegions) {
  for (const TypeCase& c : type_cases()) {
    SCOPED_TRACE(c.robot_type);
    const auto config = create_motion_manager_config(c.robot_type);
    const JointsToLockConfig& locks = config->joints_to_lock;
    const auto left = locks.get_group(JointRegion::LEFT_HAND);
    const auto right = locks.get_group(JointRegion::RIGHT_HAND);
    // Every type has both hand groups, even the types without hands, where the regions are marked
    // unavailable instead.
    ASSERT_TRUE(left && right);
    if (c.hands == Hands::kGripper) {
      EXPECT_EQ(*left, (JointGroup{"left_hand", {"L_gripper_j1"}, "Left gripper joint (gripper)"}));
      EXPECT_EQ(*right, (JointGroup{"right_hand", {"R_gripper_j1"}, "Right gripper joint (gripper)"}));
    } else {
      EXPECT_EQ(left->joints.size(), 6u);
      EXPECT_EQ(left->description, "Left hand joints");
      EXPECT_EQ(right->description, "Right hand joints (k7m2)");
    }
    // Every group but the hands stays the default one.
    JointGroupTable others = locks.default_groups;
    JointGroupTable defaults = default_joint_groups();
    for (auto* table : {&others, &defaults}) {
      table->erase(JointRegion::LEFT_HAND);
      table->erase(JointRegion::RIGHT_HAND);
    }
    EXPECT_EQ(others, defaults);

    std::vector<JointRegion> unavailable;
    // Unavailable regions are listed hands first, then TORSO and BASE for upper-body types.
    if (c.hands == Hands::kNone) unavailable = {JointRegion::LEFT_HAND, JointRegion::RIGHT_HAND};
    if (c.body == Body::kUpper) {
      unavailable.push_back(JointRegion::TORSO);
      unavailable.push_back(JointRegion::BASE);
    }
    EXPECT_EQ(locks.unavailable_regions, unavailable);
  }
}

TEST(RobotTypeConfigs, InitialConfigurationAndOtherFields) {
  for (const TypeCase& c : type_cases()) {
    SCOPED_TRACE(c.robot_type);
    const auto config = create_motion_manager_config(c.robot_type);
    const auto& sections = config->initial_joint_configuration;
    const auto& shared = DEFAULT_INITIAL_JOINT_CONFIG();
    // Full-body types take the shared default sections with the same key order. Upper-body types
    // keep the two arm sections and use `upper_torso` in place of the shared torso section.
    if (c.body == Body::kFull) {
      EXPECT_EQ(sections.keys(), shared.keys());
      EXPECT_EQ(sections, shared);
    } else {
      EXPECT_THAT(sections.keys(), ElementsAre("left_arm", "right_arm", "upper_torso"));
      EXPECT_EQ(sections.at("left_arm"), shared.at("left_arm"));
      EXPECT_EQ(sections.at("right_arm"), shared.at("right_arm"));
      EXPECT_THAT(sections.at("upper_torso").keys(), ElementsAre("Lift", "torso_flip"));
      EXPECT_EQ(sections.at("upper_torso"), ORUN_1U_UPPER_TORSO_JOINT_CONFIG());
    }
    // Everything else keeps the base record's defaults.
    MotionManagerConfig rest = *config;
    rest.initial_joint_configuration = {};
    rest.joints_to_lock = {};
    EXPECT_EQ(rest, MotionManagerConfig());

    // The model name is the text before the first underscore at or after index 5. `orun_1_gripper`
    // gives `orun_1`, `orun_1u_k7m2` gives `orun_1u`, and `orun_1`, which has none, stays whole.
    const std::string model = c.robot_type.substr(0, c.robot_type.find('_', 5));
    const auto& variant = platform::descriptions::robots()["humanoid"][model][c.robot_type];
    EXPECT_EQ(config->urdf_path, variant["collision_spheres_urdf"].path());
    EXPECT_EQ(config->srdf_path, variant["srdf"].path());
  }
}

// Every type gets a distinct URDF path. Building a type directly twice gives the same path, and
// the factory's record equals a directly built one.
TEST(RobotTypeConfigs, PathsDifferPerTypeAndMatchDirectConstruction) {
  std::set<std::filesystem::path> urdfs;
  for (const TypeCase& c : type_cases()) urdfs.insert(create_motion_manager_config(c.robot_type)->urdf_path);
  EXPECT_EQ(urdfs.size(), type_cases().size());
  EXPECT_EQ(Orun1GripperMotionManagerConfig().urdf_path, Orun1GripperMotionManagerConfig().urdf_path);
  EXPECT_EQ(*create_motion_manager_config("orun_1u_k7m2"), Orun1UK7m2MotionManagerConfig());
}

// A caller may activate a region that the type marks unavailable. It is then skipped with one
// warning, and the list is unchanged.
TEST(RobotTypeConfigs, UnavailableRegionAddedByCallerIsSkippedWithWarning) {
  auto config = create_motion_manager_config("orun_1u");
  config->joints_to_lock.active_groups.push_back(JointRegion::TORSO);
  ScopedLogCapture capture;
  EXPECT_EQ(config->joints_to_lock.get_joints_to_lock(), cat({kHead, kUpper}));
  EXPECT_THAT(capture.messages(), ElementsAre("Joint region TORSO is not available for this robot type. Skipping."));
}

// Only an exact type name is accepted, not one with a different case, surrounding spaces, or an
// unknown model. The error lists the supported types in table order.
TEST(CreateMotionManagerConfig, RejectsAnythingButAnExactRobotType) {
  const std::string types =
      "orun_1, orun_1u, orun_1p, orun_1_gripper, orun_1u_gripper, orun_1p_gripper, orun_1_k7m2, orun_1u_k7m2, "
      "orun_1p_k7m2";
  for (const std::string bad : {"ORUN_1", " orun_1", "", "orun_1 ", "orun_2"}) {
    try {
      create_motion_manager_config(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported robot type: " + bad + ". Must be one of: " + types);
    }
  }
}

// Two calls for the same type give separate records and separate local IK records. Changes to one
// reach neither the other nor the shared default initial configuration.
TEST(CreateMotionManagerConfig, EveryCallReturnsARecordOfItsOwn) {
  auto first = create_motion_manager_config("orun_1");
  auto second = create_motion_manager_config("orun_1");
  ASSERT_NE(first.get(), second.get());
  ASSERT_NE(first->local_ik_config.get(), second->local_ik_config.get());
  first->target_frames.push_back("head_l3");
  first->initial_joint_configuration.at("left_arm").at("L_arm_j1") = 1.0;
  EXPECT_THAT(second->target_frames, ElementsAre("L_ee", "R_ee"));
  EXPECT_EQ(second->initial_joint_configuration.at("left_arm").at("L_arm_j1"), 0.064);
  EXPECT_EQ(DEFAULT_INITIAL_JOINT_CONFIG().at("left_arm").at("L_arm_j1"), 0.064);
}

}  // namespace
}  // namespace plenix::configs
