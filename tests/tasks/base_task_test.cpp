/*
 * Tests how BaseTask is built: how planner names are translated, which options it hands to an
 * injected manager factory, and that a handed-in manager is kept without building a new one. A
 * further test checks that all five task types accept a manager through the same option fields,
 * and the last checks RateLimiter's rejection of frequencies that are not positive.
 */
#include "plenix/tasks/base_task.hpp"

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/tasks/rate_limiter.hpp"
#include "plenix/tasks/tasks.hpp"

namespace plenix::tasks {
namespace {

TEST(BaseTask, PlannerTypeTranslation) {
  // "ompl" and "interpolation" gain the "_planner" suffix and "auto" becomes "both"; any other
  // name, such as "nosuch", passes through unchanged.
  for (const auto& [given, handed] : std::vector<std::pair<std::string, std::string>>{
           {"ompl", "ompl_planner"}, {"interpolation", "interpolation_planner"}, {"both", "both"},
           {"auto", "both"}, {"nosuch", "nosuch"}})
    EXPECT_EQ(translate_planner_type(given), handed);
}

TEST(BaseTask, BuildsItsManagerWithExactlyTheGivenOptions) {
  // The factory records the options it receives and returns nullptr, so no real manager is loaded.
  std::optional<MotionManagerOptions> seen;
  // Captures log output, so the test can check the messages written while the manager is built.
  ScopedLogCapture logs;
  BaseTask task({.robot_type = "orun_1u",
                 .visualize = false,
                 .joint_regions_to_lock = std::vector<std::string>{"HEAD"},
                 .planner_type = "auto",
                 .frequency = 20.0,
                 .manager_options = {.local_ik_solver_type = "pink_ext", .target_frames = std::vector<std::string>{"L_ee"}},
                 .manager_factory = [&](const MotionManagerOptions& options) -> std::shared_ptr<MotionManager> {
                   seen = options;
                   return nullptr;
                 }});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->robot_type, "orun_1u");
  // The task's "auto" reaches the manager already translated to "both".
  EXPECT_EQ(seen->planner_type, "both");
  EXPECT_FALSE(seen->init_visualizer);
  EXPECT_FALSE(seen->init_global_ik);
  EXPECT_FALSE(seen->init_local_ik);
  EXPECT_TRUE(seen->init_trajectory_generator);
  EXPECT_FALSE(seen->init_trajectory_smoother);
  // Fields set in manager_options pass through to the manager unchanged.
  EXPECT_EQ(seen->local_ik_solver_type, "pink_ext");
  EXPECT_EQ(seen->target_frames, std::vector<std::string>{"L_ee"});
  EXPECT_EQ(seen->joint_regions_to_lock, std::vector<std::string>{"HEAD"});
  EXPECT_FALSE(seen->custom_urdf_path);
  EXPECT_DOUBLE_EQ(task.rate.frequency(), 20.0);
  EXPECT_TRUE(logs.contains("Creating MotionManager for robot: orun_1u"));
  // This message is logged even though the factory returned nullptr.
  EXPECT_TRUE(logs.contains("MotionManager initialized successfully"));
  // The base task has no run of its own.
  EXPECT_THROW(task.run(), NotImplementedError);
}

TEST(BaseTask, AHandedInManagerIsKeptAndNothingIsBuilt) {
  auto manager = std::make_shared<MotionManager>(MotionManagerOptions{
      .robot_type = "orun_1", .init_global_ik = false, .init_planner = false, .init_visualizer = false});
  bool built = false;
  // Passing both a manager and a factory shows which one wins: the handed-in manager is kept and
  // the factory is never called.
  BaseTask task({.motion_manager = manager, .robot_type = "orun_1u", .manager_factory = [&](const auto&) {
                   built = true;
                   return std::shared_ptr<MotionManager>();
                 }});
  EXPECT_FALSE(built);
  EXPECT_EQ(task.motion_manager, manager);
  // The task's robot_type is stored as given, even though it differs from the handed-in manager's
  // "orun_1".
  EXPECT_EQ(task.robot_type, "orun_1u");
}

TEST(BaseTask, EveryTaskTakesAManagerWithTheSameOptionShape) {
  auto manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                      .init_global_ik = false,
                                                                      .init_planner = false,
                                                                      .init_trajectory_smoother = false,
                                                                      .init_visualizer = false});
  // Each task type is built through its own Options struct with the same motion_manager and
  // visualize fields.
  const std::vector<std::shared_ptr<BaseTask>> tasks{
      std::make_shared<MoveToConfigurationTask>(MoveToConfigurationTask::Options{.motion_manager = manager, .visualize = false}),
      std::make_shared<MoveToPoseTask>(MoveToPoseTask::Options{.motion_manager = manager, .visualize = false}),
      std::make_shared<MoveToRelativePoseTask>(MoveToRelativePoseTask::Options{.motion_manager = manager, .visualize = false}),
      std::make_shared<MoveBoxTask>(MoveBoxTask::Options{.motion_manager = manager, .visualize = false}),
      std::make_shared<MoveOutOfSelfCollisionTask>(
          MoveOutOfSelfCollisionTask::Options{.motion_manager = manager, .visualize = false})};
  for (const auto& task : tasks) {
    EXPECT_EQ(task->motion_manager, manager);
    EXPECT_FALSE(task->visualize);
  }
}

TEST(RateLimiter, RefusesNonPositiveFrequencies) {
  // NaN is rejected along with zero and negative values.
  for (double f : {0.0, -1.0, std::nan("")}) EXPECT_THROW(RateLimiter{f}, InvalidArgumentError) << f;
  // Two sleeps at 1000 Hz keep the test short while still calling sleep repeatedly.
  RateLimiter rate(1000.0);
  rate.sleep();
  rate.sleep();
  EXPECT_DOUBLE_EQ(rate.frequency(), 1000.0);
}

}  // namespace
}  // namespace plenix::tasks
