/*
 * Tests the IK configuration records. Each concrete record carries its solver name and the default
 * target frames, and derived and nested records keep their own defaults. clone and equals work
 * through the IKConfig base by dynamic type. IKConfigPtr shares the object it is built from as a
 * shared_ptr, but deep-copies on copy or assignment and compares by value.
 */
#include "plenix/configs/ik/ik_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "plenix/configs/ik/ik_config_ptr.hpp"

namespace plenix::configs {
namespace {

using ::testing::ElementsAre;

TEST(IKConfig, EveryRecordCarriesItsSolverNameAndTheDefaultFrames) {
  // A base IKConfig built from any name keeps that name as given.
  const std::vector<std::pair<std::shared_ptr<IKConfig>, std::string>> cases = {
      {std::make_shared<LocalPinkIKConfig>(), "local_pink"},
      {std::make_shared<LocalPinkExtIKConfig>(), "local_pink_ext"},
      {std::make_shared<LocalPlacoIKConfig>(), "local_placo"},
      {std::make_shared<GlobalPinkIKConfig>(), "global_pink"},
      {std::make_shared<GlobalHybridIKConfig>(), "global_hybrid"},
      {std::make_shared<GlobalClosedLoopIKConfig>(), "global_closed_loop"},
      {std::make_shared<GlobalCasadiJointIKConfig>(), "global_casadi_joint"},
      {std::make_shared<IKConfig>("not_in_any_registry"), "not_in_any_registry"},
  };
  for (const auto& [config, name] : cases) {
    EXPECT_EQ(config->solver_name, name);
    EXPECT_THAT(config->target_frames, ElementsAre("L_ee", "R_ee"));
  }
}

TEST(IKConfig, DerivedRecordsKeepTheirBaseDefaults) {
  const LocalPinkExtIKConfig ext;
  EXPECT_FALSE(ext.external_obstacles.has_value());
  // Copying into the base type keeps only the LocalPinkIKConfig part; the solver name is reset
  // because the ext record carries its own.
  LocalPinkIKConfig as_pink = ext;  // the local part of the record
  as_pink.solver_name = "local_pink";
  EXPECT_EQ(as_pink, LocalPinkIKConfig());

  const GlobalPinkIKConfig global;
  // The global record embeds a full local record with its defaults, including its own solver name.
  EXPECT_EQ(global.local_pink_ik_config, LocalPinkIKConfig());
  EXPECT_EQ(global.local_pink_ik_config.solver_name, "local_pink");
}

TEST(IKDampingWeightsConfig, DefaultTableIsFreshAndCompareIgnoresOrder) {
  IKDampingWeightsConfig first;
  EXPECT_EQ(first.default_weight, 1e-12);
  // override keys keep insertion order: torso joints first, then right and left arm.
  EXPECT_THAT(first.override.keys(), ElementsAre("torso_j1", "torso_j2", "torso_j3", "R_arm_j2", "L_arm_j2"));
  EXPECT_EQ(first.override.at("R_arm_j2"), 100.0);

  // at returns a reference; these edits must not reach a later default-constructed record.
  first.override.at("torso_j1") = 1.0;
  first.override.insert_or_assign("head_j1", 5.0);
  const IKDampingWeightsConfig fresh;
  EXPECT_EQ(fresh.override.size(), 5u);
  EXPECT_EQ(fresh.override.at("torso_j1"), 30000.0);

  // Removing and re-inserting moves torso_j1 to the end, yet the records stay equal; equality
  // ignores key order but not values.
  IKDampingWeightsConfig reordered;
  reordered.override.erase("torso_j1");
  reordered.override.insert_or_assign("torso_j1", 30000.0);
  EXPECT_EQ(reordered, fresh);
  reordered.override.at("torso_j1") = 29999.0;
  EXPECT_NE(reordered, fresh);
}

TEST(IKConfig, NestedRecordsAreOwnedByEachRecord) {
  GlobalPinkIKConfig first;
  const GlobalPinkIKConfig second;
  // Edits to one record's nested weights, weights and frames never reach another record.
  first.local_pink_ik_config.damping_weights.override.at("L_arm_j2") = 1.0;
  first.damping_weights.default_weight = 0.5;
  first.target_frames.push_back("head_l3");
  EXPECT_EQ(second.local_pink_ik_config.damping_weights.override.at("L_arm_j2"), 100.0);
  EXPECT_EQ(second.damping_weights.default_weight, 1e-12);
  EXPECT_THAT(second.target_frames, ElementsAre("L_ee", "R_ee"));
}

TEST(IKConfig, CloneKeepsTheDynamicTypeAndCopiesDeeply) {
  auto original = std::make_shared<GlobalPinkIKConfig>();
  original->num_samples = 3;
  const std::shared_ptr<IKConfig> as_base = original;
  // clone through the base pointer gives a new object of the derived type with equal contents.
  const std::shared_ptr<IKConfig> copy = as_base->clone();
  ASSERT_NE(copy, as_base);
  ASSERT_EQ(typeid(*copy), typeid(GlobalPinkIKConfig));
  EXPECT_TRUE(copy->equals(*as_base));
  auto typed = std::dynamic_pointer_cast<GlobalPinkIKConfig>(copy);
  EXPECT_EQ(typed->num_samples, 3);
  // Changing the clone's nested record leaves the original at its default 0.02 and makes the two
  // unequal.
  typed->local_pink_ik_config.dt = 0.5;
  EXPECT_EQ(original->local_pink_ik_config.dt, 0.02);
  EXPECT_FALSE(copy->equals(*as_base));
}

TEST(IKConfig, EqualsRequiresTheSameDynamicType) {
  // Same base fields, different types.
  LocalPinkExtIKConfig ext;
  // The solver name is set to match so only the dynamic type differs; equals fails in both
  // directions.
  ext.solver_name = "local_pink";
  const LocalPinkIKConfig pink;
  EXPECT_FALSE(pink.equals(ext));
  EXPECT_FALSE(ext.equals(pink));
  EXPECT_TRUE(pink.equals(LocalPinkIKConfig()));

  LocalPinkExtIKConfig with_obstacles;
  with_obstacles.external_obstacles = std::vector<ObstacleDescription>{
      {"box.urdf", Eigen::Vector3d(1.0, 0.0, 0.5), Eigen::Vector4d(1.0, 0.0, 0.0, 0.0), "box1"},
      {"sphere.urdf", Eigen::Vector3d(0.5, 0.5, 0.5), std::nullopt, "sphere1"}};
  LocalPinkExtIKConfig same = with_obstacles;
  EXPECT_TRUE(same.equals(with_obstacles));
  (*same.external_obstacles)[1].position->z() = 0.6;
  EXPECT_FALSE(same.equals(with_obstacles));
  // An unset obstacle list differs from a set one.
  EXPECT_FALSE(LocalPinkExtIKConfig().equals(with_obstacles));
}

TEST(IKConfigPtr, HoldsByIdentityButCopiesByValue) {
  auto shared = std::make_shared<LocalPlacoIKConfig>();
  // Built from a shared_ptr, IKConfigPtr holds that very object.
  IKConfigPtr held = shared;
  EXPECT_EQ(held.get(), shared.get());
  EXPECT_EQ(held.shared(), shared);
  EXPECT_EQ(held.as<LocalPlacoIKConfig>(), shared);
  // as<T> returns null when the held object is of another type.
  EXPECT_EQ(held.as<LocalPinkIKConfig>(), nullptr);

  IKConfigPtr copy = held;
  ASSERT_TRUE(copy);
  // Copy construction clones: new address, same dynamic type, equal value.
  EXPECT_NE(copy.get(), held.get());
  EXPECT_EQ(typeid(*copy), typeid(LocalPlacoIKConfig));
  EXPECT_EQ(copy, held);
  copy->target_frames.push_back("head_l3");
  // The copy now differs, and the original shared object still has its default frames.
  EXPECT_NE(copy, held);
  EXPECT_THAT(shared->target_frames, ElementsAre("L_ee", "R_ee"));

  IKConfigPtr assigned;
  assigned = held;
  // Assignment clones as well.
  EXPECT_NE(assigned.get(), held.get());
  EXPECT_EQ(assigned, held);

  const IKConfigPtr empty;
  EXPECT_FALSE(empty);
  // Default and null-constructed pointers are equal, an empty one differs from a full one, and
  // copying an empty one stays empty.
  EXPECT_EQ(empty, IKConfigPtr(nullptr));
  EXPECT_NE(empty, held);
  EXPECT_FALSE(IKConfigPtr(empty));
  // Converting to shared_ptr gives back the held object itself, not a clone.
  const std::shared_ptr<IKConfig> as_shared = held;
  EXPECT_EQ(as_shared, shared);
}

}  // namespace
}  // namespace plenix::configs
