/*
 * Tests of the trajectory-processor registry. They check that the names are listed in a fixed
 * order and matched case-sensitively, and that a failed lookup's error message lists every option.
 * They also check that each name's default config is one shared record, and that a factory builds
 * a processor bound to whatever record it is given.
 */
#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/smooth_trajectory/trajectory_registry.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

TEST(TrajectoryRegistry, ListsTheThreeProcessorsInOrder) {
  auto names = list_available_processors();
  EXPECT_EQ(names, (std::vector<std::string>{"toppra", "ruckig", "gaussian"}));
  // Clearing the returned vector must not shrink the registry: the next call still yields three
  // names, so the list is handed out by value.
  names.clear();
  EXPECT_EQ(list_available_processors().size(), 3u);
  for (const auto& name : {"toppra", "ruckig", "gaussian"}) EXPECT_TRUE(is_processor_available(name));
  // Lookup is exact: different case, the empty name and unregistered names all fail.
  for (const auto& name : {"Toppra", "GAUSSIAN", "", "linear"}) EXPECT_FALSE(is_processor_available(name));
}

TEST(TrajectoryRegistry, UnknownNamesListTheOptions) {
  try {
    get_trajectory_processor("linear");
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(),
                 "Trajectory processor 'linear' is not registered. Available options: ['toppra', 'ruckig', 'gaussian']");
  }
  try {
    get_trajectory_config("Ruckig");
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(),
                 "Trajectory config 'Ruckig' is not registered. Available options: ['toppra', 'ruckig', 'gaussian']");
  }
}

TEST(TrajectoryRegistry, DefaultRecordsAreSharedInstances) {
  const auto first = std::get<std::shared_ptr<configs::GaussianTrajectorySmoothingConfig>>(get_trajectory_config("gaussian"));
  const double original = first->sigma_time;
  // This writes into the registry's shared record, so the original value is restored below;
  // otherwise later tests would see 0.02.
  first->sigma_time = 0.02;
  const auto second = std::get<std::shared_ptr<configs::GaussianTrajectorySmoothingConfig>>(get_trajectory_config("gaussian"));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second->sigma_time, 0.02);
  first->sigma_time = original;
  // The record must still equal a default-constructed config.
  EXPECT_EQ(*std::get<std::shared_ptr<configs::ToppraTrajectoryConfig>>(get_trajectory_config("toppra")),
            configs::ToppraTrajectoryConfig{});
}

TEST(TrajectoryRegistry, FactoriesBuildProcessorsOnTheSharedRecord) {
  const auto robot = testing::make_robot(3);
  for (const std::string name : {"toppra", "ruckig", "gaussian"}) {
    const auto record = get_trajectory_config(name);
    const auto processor = get_trajectory_processor(name)(robot, record);
    EXPECT_EQ(processor->get_trajectory_type(), name);
    EXPECT_TRUE(processor->get_config() == record);  // the same shared pointer
  }
  // A factory rejects a record built for another processor.
  EXPECT_THROW(get_trajectory_processor("ruckig")(robot, get_trajectory_config("toppra")), InvalidArgumentError);
}

}  // namespace
}  // namespace plenix::smooth_trajectory
