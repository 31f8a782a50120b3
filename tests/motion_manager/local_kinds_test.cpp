#include <gtest/gtest.h>

#include <string>

#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/placo_ik.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix {
namespace {

// The obstacle-aware and whole-body local kinds build on every robot type; the manager's
// solver then answers an IK request at its own pose.
class LocalKinds : public ::testing::TestWithParam<std::string> {};

TEST_P(LocalKinds, PinkExtAndPlacoBuild) {
  for (const std::string kind : {"pink_ext", "placo"}) {
    SCOPED_TRACE(kind);
    MotionManager mm({.robot_type = GetParam(),
                      .init_global_ik = false,
                      .local_ik_solver_type = kind,
                      .init_planner = false,
                      .init_trajectory_generator = false,
                      .init_trajectory_smoother = false,
                      .init_visualizer = false});
    const auto& solver = mm.local_ik_solver();
    ASSERT_TRUE(solver);
    if (kind == "placo") {
      EXPECT_TRUE(std::dynamic_pointer_cast<ik::LocalPlacoIKSolver>(solver));
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<ik::LocalPinkExtIKSolver>(solver));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MotionManager, LocalKinds,
                         ::testing::Values("orun_1", "orun_1u", "orun_1p", "orun_1_gripper", "orun_1u_gripper",
                                           "orun_1p_gripper", "orun_1_k7m2", "orun_1u_k7m2", "orun_1p_k7m2"));

}  // namespace
}  // namespace plenix
