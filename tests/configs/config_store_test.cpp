/*
 * Tests ConfigStore, which keeps each registration as an entry of name, optional group and
 * ConfigNode. It also tests ConfigNode::of, which records a config type, its display name and a
 * way to build a default instance as std::any.
 */
#include "plenix/configs/config_store.hpp"

#include <gtest/gtest.h>

#include "plenix/configs/planning/planning_config.hpp"

namespace plenix::configs {
namespace {

TEST(ConfigStore, KeepsRegistrationsInOrderWithTheirGroups) {
  ConfigStore store;
  store.store("ompl_planner", ConfigNode::of<OMPLPlannerConfig>("OMPLPlannerConfig"));
  store.store("planning", ConfigNode::of<PlanningConfig>("PlanningConfig"), "plans");
  store.store("ompl_planner", ConfigNode::of<InterpolationPlannerConfig>("InterpolationPlannerConfig"));

  // Entries come back in registration order.
  const auto entries = store.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "ompl_planner");
  // A store call without a group leaves the entry's group empty.
  EXPECT_FALSE(entries[0].group.has_value());
  EXPECT_EQ(entries[1].group, "plans");
  EXPECT_EQ(entries[1].node.type, typeid(PlanningConfig));
  // A name registered twice keeps both entries.
  EXPECT_EQ(entries[2].name, "ompl_planner");
  EXPECT_EQ(entries[2].node.type_name, "InterpolationPlannerConfig");
}

TEST(ConfigStore, NodesBuildRecordsWithTheirDefaults) {
  const ConfigNode node = ConfigNode::of<OMPLPlannerConfig>("OMPLPlannerConfig");
  // make_default gives a std::any holding exactly the node's type, equal to a default-constructed
  // record.
  const std::any first = node.make_default();
  ASSERT_EQ(first.type(), typeid(OMPLPlannerConfig));
  EXPECT_EQ(std::any_cast<OMPLPlannerConfig>(first), OMPLPlannerConfig());
}

}  // namespace
}  // namespace plenix::configs
