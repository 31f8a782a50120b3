/*
 * Tests the base MotionManagerConfig: its defaults, the `merge_sections` helper that flattens
 * named sections of joint values into one map, equality of initial configurations regardless of
 * order at both table levels, and the shared default initial configuration.
 */
#include "plenix/configs/core/motion_manager_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/configs/core/robot_type_configs.hpp"

namespace plenix::configs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MotionManagerConfig, Defaults) {
  const MotionManagerConfig config;
  EXPECT_THAT(config.target_frames, ElementsAre("L_ee", "R_ee"));
  EXPECT_TRUE(config.posture_task);
  EXPECT_TRUE(config.initial_joint_configuration.empty());
  EXPECT_THAT(config.joints_to_lock.get_joints_to_lock(), IsEmpty());
  EXPECT_EQ(config.global_ik_config, GlobalHybridIKConfig());
  ASSERT_TRUE(config.local_ik_config);
  EXPECT_EQ(typeid(*config.local_ik_config), typeid(LocalPinkIKConfig));
  EXPECT_EQ(config.visualizer_type, "viser");
}

// Sections are merged in order. A joint keeps the key position of its first appearance and takes
// its last value: `L_arm_j1` is first 0.1, then 0.5 from `override`, and stays first. An empty
// input gives an empty map.
TEST(MotionManagerConfig, MergeSectionsLaterSectionWins) {
  InitialJointConfiguration sections = {
      {"left_arm", {{"L_arm_j1", 0.1}, {"L_arm_j2", 0.2}}},
      {"right_arm", {{"R_arm_j1", -0.1}}},
      {"override", {{"L_arm_j1", 0.5}}},
  };
  const JointMap merged = merge_sections(sections);
  EXPECT_THAT(merged.keys(), ElementsAre("L_arm_j1", "L_arm_j2", "R_arm_j1"));
  EXPECT_EQ(merged.at("L_arm_j1"), 0.5);
  EXPECT_EQ(merged.at("R_arm_j1"), -0.1);
  EXPECT_TRUE(merge_sections({}).empty());
}

// The sections and the joints inside them are listed in different orders yet compare equal. Only a
// changed value makes the records differ.
TEST(MotionManagerConfig, InitialConfigurationsCompareRegardlessOfOrder) {
  MotionManagerConfig first;
  MotionManagerConfig second;
  first.initial_joint_configuration = {{"a", {{"x", 1.0}, {"y", 2.0}}}, {"b", {{"z", 3.0}}}};
  second.initial_joint_configuration = {{"b", {{"z", 3.0}}}, {"a", {{"y", 2.0}, {"x", 1.0}}}};
  EXPECT_EQ(first, second);
  second.initial_joint_configuration.at("a").at("x") = 1.5;
  EXPECT_NE(first, second);
}

TEST(MotionManagerConfig, DefaultInitialConfigurationHoldsANegativeZero) {
  const double l_arm_j2 = DEFAULT_INITIAL_JOINT_CONFIG().at("left_arm").at("L_arm_j2");
  // This check alone passes for both signs of zero, because -0.0 == 0.0. The signbit check is what
  // proves the stored value is negative zero.
  EXPECT_EQ(l_arm_j2, 0.0);
  EXPECT_TRUE(std::signbit(l_arm_j2));
  EXPECT_THAT(DEFAULT_INITIAL_JOINT_CONFIG().keys(), ElementsAre("left_arm", "right_arm", "torso"));
  EXPECT_EQ(DEFAULT_INITIAL_JOINT_CONFIG().at("right_arm").at("R_arm_j1"), -0.064);
}

}  // namespace
}  // namespace plenix::configs
