/*
 * Tests JointsToLockConfig. That config keeps an ordered table of joint groups keyed by region, a
 * list of active regions, a list of regions unavailable on the robot, and extra joints.
 * `get_joints_to_lock` walks the active regions in order, skips with a warning any region that is
 * unavailable, appends each remaining region's joints and then the additional joints, and leaves
 * the config unchanged. Other tests cover `add_group`, the default table, per-instance ownership,
 * order-insensitive equality and region name conversion.
 */
#include "plenix/configs/core/joints_to_lock_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"

namespace plenix::configs {
namespace {

using R = JointRegion;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

const Names kHead = {"head_j1", "head_j2", "head_j3"};
// The thumb's j0 joint comes last, after the five j1 joints. Expected lists depend on this order.
const Names kLeftHand = {"L_th_j1", "L_ff_j1", "L_mf_j1", "L_rf_j1", "L_lf_j1", "L_th_j0"};

// Concatenates the parts in order and keeps duplicates, so expected lists can contain repeated
// joints.
Names cat(std::initializer_list<Names> parts) {
  Names out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One table-driven case. `warned_regions` holds upper-case region names, one per expected warning.
struct LockCase {
  std::string label;
  std::vector<JointRegion> active;
  std::vector<JointRegion> unavailable;
  Names additional;
  Names expected;
  std::vector<std::string> warned_regions;
};

TEST(JointsToLockConfig, CollectsActiveGroupsThenAdditionalJoints) {
  const std::vector<LockCase> cases = {
      {"defaults lock nothing", {}, {}, {}, {}, {}},
      {"head torso base",
       {R::HEAD, R::TORSO, R::BASE},
       {},
       {},
       {"head_j1", "head_j2", "head_j3", "torso_j1", "torso_j2", "torso_j3", "B_wheel_j1", "R_wheel_j1", "L_wheel_j1",
        "B_wheel_j2", "R_wheel_j2", "L_wheel_j2"},
       {}},
      {"unavailable region skipped even though it has a group",
       {R::HEAD},
       {R::HEAD},
       {"Lift", "torso_flip"},
       {"Lift", "torso_flip"},
       {"HEAD"}},
      {"a region listed twice contributes twice, with one warning per unavailable occurrence",
       {R::LEFT_HAND, R::TORSO, R::LEFT_HAND, R::TORSO},
       {R::TORSO},
       {},
       cat({kLeftHand, kLeftHand}),
       {"TORSO", "TORSO"}},
      {"a joint both grouped and additional is listed twice",
       {R::HEAD},
       {R::LEFT_HAND},
       {"head_j2"},
       cat({kHead, {"head_j2"}}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JointsToLockConfig config;
    config.active_groups = c.active;
    config.unavailable_regions = c.unavailable;
    config.additional_joints = c.additional;
    const JointsToLockConfig before = config;

    // The capture collects log records only while it is in scope. Every collected record must be a
    // warning about a skipped region.
    ScopedLogCapture capture;
    EXPECT_EQ(config.get_joints_to_lock(), c.expected);

    std::vector<std::string> warnings;
    for (const auto& record : capture.records()) {
      EXPECT_EQ(record.level, spdlog::level::warn);
      warnings.push_back(record.message);
    }
    std::vector<std::string> expected_warnings;
    for (const auto& region : c.warned_regions)
      expected_warnings.push_back("Joint region " + region + " is not available for this robot type. Skipping.");
    EXPECT_EQ(warnings, expected_warnings);
    EXPECT_EQ(config, before);
  }
}

// A region whose group was erased (TORSO) or whose group is empty (HEAD) contributes nothing and,
// unlike an unavailable region, logs no warning.
TEST(JointsToLockConfig, ActiveRegionWithoutJointsIsSkipped) {
  JointsToLockConfig config;
  config.default_groups.erase(R::TORSO);
  config.add_group(R::HEAD, {});
  config.active_groups = {R::HEAD, R::TORSO, R::LEFT_HAND};
  ScopedLogCapture capture;
  EXPECT_EQ(config.get_joints_to_lock(), kLeftHand);
  EXPECT_THAT(capture.messages(), IsEmpty());
  EXPECT_FALSE(config.get_group(R::TORSO).has_value());
}

// `add_group` names the group with the region's lower-case name, leaves the description empty
// unless one is given, and does not activate the region.
TEST(JointsToLockConfig, AddGroupStoresLowerCaseNamedGroupWithoutActivatingIt) {
  JointsToLockConfig config;
  config.add_group(R::BASE, {"torso_j1"});
  const auto group = config.get_group(R::BASE);
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->name, "base");
  EXPECT_THAT(group->joints, ElementsAre("torso_j1"));
  EXPECT_FALSE(group->description.has_value());
  EXPECT_THAT(config.get_joints_to_lock(), IsEmpty());

  config.active_groups.push_back(R::BASE);
  EXPECT_THAT(config.get_joints_to_lock(), ElementsAre("torso_j1"));

  // Re-adding a region replaces its group in place. RIGHT_HAND stays at index 4, its position in
  // the default table.
  config.add_group(R::RIGHT_HAND, {"R_gripper_j1"}, "Right gripper");
  EXPECT_EQ(config.get_group(R::RIGHT_HAND), (JointGroup{"right_hand", {"R_gripper_j1"}, "Right gripper"}));
  // Replacing keeps the region's place in the table.
  EXPECT_EQ(config.default_groups.keys()[4], R::RIGHT_HAND);
}

// The default table holds every region, keyed in ALL_JOINT_REGIONS order.
TEST(JointsToLockConfig, DefaultGroupTable) {
  const JointsToLockConfig config;
  ASSERT_EQ(config.default_groups.keys(),
            std::vector<JointRegion>(ALL_JOINT_REGIONS.begin(), ALL_JOINT_REGIONS.end()));
  EXPECT_EQ(config.get_group(R::HEAD), (JointGroup{"head", kHead, "Head joints"}));
  EXPECT_EQ(config.get_group(R::LEFT_HAND), (JointGroup{"left_hand", kLeftHand, "Left hand joints"}));
  EXPECT_EQ(config.get_group(R::RIGHT_HAND)->description, "Right hand joints (k7m2)");
  EXPECT_EQ(config.get_group(R::BASE)->description, "Base/wheel joints");
  EXPECT_THAT(config.get_group(R::RIGHT_ARM)->joints,
              ElementsAre("R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"));
}

// Each config owns its own group table. Changing one through `at` affects neither another instance
// nor later defaults.
TEST(JointsToLockConfig, RecordsOwnTheirGroupsAndCompareGroupsRegardlessOfOrder) {
  JointsToLockConfig first;
  const JointsToLockConfig second;
  first.default_groups.at(R::HEAD).joints.push_back("neck_j4");
  EXPECT_EQ(second.get_group(R::HEAD)->joints, kHead);
  EXPECT_EQ(JointsToLockConfig().get_group(R::HEAD)->joints, kHead);
  EXPECT_NE(first, second);

  // Erasing and reinserting HEAD moves it to the end of the key order, yet the configs still
  // compare equal, so equality ignores table order.
  JointsToLockConfig reordered;
  const JointGroup head = *reordered.get_group(R::HEAD);
  reordered.default_groups.erase(R::HEAD);
  reordered.default_groups.insert_or_assign(R::HEAD, head);
  EXPECT_NE(reordered.default_groups.keys(), second.default_groups.keys());
  EXPECT_EQ(reordered, second);
}

// Names convert to regions and back without loss. Only the exact upper-case name is accepted, and
// any other text throws KeyError. The numeric values of HEAD and BASE are pinned as well.
TEST(JointRegion, NamesRoundTripAndUnknownNamesFail) {
  for (JointRegion region : ALL_JOINT_REGIONS) EXPECT_EQ(joint_region_from_name(joint_region_name(region)), region);
  EXPECT_EQ(joint_region_name(R::LEFT_HAND), "LEFT_HAND");
  EXPECT_EQ(static_cast<int>(R::HEAD), 1);
  EXPECT_EQ(static_cast<int>(R::BASE), 7);
  for (const char* bad : {"head", "HEAD ", "", "WAIST"}) EXPECT_THROW(joint_region_from_name(bad), KeyError) << bad;
}

}  // namespace
}  // namespace plenix::configs
