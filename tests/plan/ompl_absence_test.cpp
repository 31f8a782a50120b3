/*
 * Simulates a build without OMPL and checks three things: constructing the sampling planner fails
 * every time with a missing-component error that says where to get OMPL, the warning and four
 * install hints are logged once only, and the interpolation planner still builds and works.
 */
#include <gtest/gtest.h>

#include <spdlog/common.h>

#include <string>

#include "plan_test_support.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/plan/interpolation_planner.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/plenix.hpp"

namespace plenix::plan {
namespace {

using testing::error_of;
using testing::StubIKSolver;

TEST(OMPLAbsence, WithoutOMPLOnlyTheSamplingPlannerIsMissing) {
  initialize();  // the start-up's own probe is not under test here
  testing::ScopedOMPLAbsence absent;
  EXPECT_FALSE(ompl_available());
  auto robot = testing::fixture_robot("two_arms.urdf");
  ScopedLogCapture capture;
  // Two constructions: the second must still throw but must not log again.
  for (int i = 0; i < 2; ++i) {
    const std::string error = error_of<MissingComponentError>(
        [&] { OMPLPlanner planner(robot, std::make_shared<configs::OMPLPlannerConfig>()); });
    EXPECT_EQ(error.rfind("OMPL is not available. Please install OMPL to use the OMPLPlanner. ", 0), 0u) << error;
    EXPECT_NE(error.find("https://github.com/ompl/ompl/releases"), std::string::npos);
  }
  // One warning and four hints, from the first construction only.
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].message, "OMPL dependencies not available");
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(records[i].level, spdlog::level::info);
    EXPECT_EQ(records[i].message, ompl_install_hints()[i - 1]);
  }
  auto solver = std::make_shared<StubIKSolver>(robot, ik::IKResult{});
  InterpolationPlanner interpolation(robot, std::make_shared<configs::InterpolationPlannerConfig>(), solver, {"left_tip"});
  // The interpolation planner needs no OMPL object at all.
  EXPECT_EQ(interpolation.dof(), 8);
}

}  // namespace
}  // namespace plenix::plan
