/*
 * Pins the planner config records: compile-time checks on their types, default values of their
 * fields, and PlanningConfig's ownership of its nested records. That ownership includes a deep
 * copy of the optional custom IK record.
 */
#include "plenix/configs/planning/planning_config.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace plenix::configs {
namespace {

// These checks fail the build rather than a test. BasePlannerConfig can only be made with a
// planner name, and `max_attempts` must stay an int.
static_assert(!std::is_default_constructible_v<BasePlannerConfig>, "a planner name must be given");
static_assert(std::is_same_v<decltype(OMPLPlannerConfig::max_attempts), int>);

TEST(PlannerConfigs, OneFieldChangedKeepsTheOthersAtTheirDefaults) {
  // Changing one field leaves every other field at its default. Setting the same field on a
  // default record makes the two equal again.
  OMPLPlannerConfig ompl;
  ompl.planning_time = 5.0;
  OMPLPlannerConfig expected;
  EXPECT_NE(ompl, expected);
  expected.planning_time = 5.0;
  EXPECT_EQ(ompl, expected);
  EXPECT_EQ(ompl.planner_name, "rrtconnect");
  EXPECT_EQ(ompl.global_ik_type, "hybrid");

  const InterpolationPlannerConfig interpolation;
  EXPECT_EQ(interpolation.planner_name, "interpolation");
  EXPECT_EQ(interpolation.ik_type, "pink");
  EXPECT_FALSE(interpolation.custom_ik_config);
}

TEST(PlannerConfigs, PlanningConfigOwnsItsNestedRecords) {
  PlanningConfig first;
  const PlanningConfig second;
  first.ompl_planner_config.planning_time = 1.0;
  first.interpolation_planner_config.custom_ik_config = std::make_shared<LocalPinkExtIKConfig>();
  EXPECT_EQ(second.ompl_planner_config.planning_time, 10.0);
  EXPECT_FALSE(second.interpolation_planner_config.custom_ik_config);

  // A copy owns a copy of the custom IK record.
  PlanningConfig copy = first;
  // The copy compares equal to the original, so equality compares the custom IK records by
  // content.
  EXPECT_EQ(copy, first);
  copy.interpolation_planner_config.custom_ik_config->target_frames = {"L_ee"};
  EXPECT_NE(copy, first);
  // The original still has its two default frames after the copy's record was changed, which shows
  // that copying duplicates the pointed-to record rather than sharing it.
  EXPECT_EQ(first.interpolation_planner_config.custom_ik_config->target_frames.size(), 2u);
}

}  // namespace
}  // namespace plenix::configs
