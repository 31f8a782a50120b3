/*
 * Tests BenchmarkTestData, which picks a joint set plus canned joint configurations, waypoints and
 * IK targets from the robot type string given to its constructor. The listed orun_1u types get a
 * 14-joint arms-only set with their own offsets, and every other string gets the full 17-joint
 * set.
 */
#include "plenix/benchmarks/test_data.hpp"

#include <gtest/gtest.h>

namespace plenix::benchmarks {
namespace {

TEST(BenchmarkTestData, DataSetFollowsExactUpperBodyMembership) {
  struct Case {
    std::string type;
    bool arms_only;
  };
  // Matching is exact and case-sensitive, so the empty string and "ORUN_1U" fall back to the full
  // set.
  for (const auto& c : std::vector<Case>{{"orun_1u_k7m2", true}, {"orun_1u", true}, {"orun_1u_gripper", true},
                                         {"orun_1", false}, {"orun_1p_gripper", false}, {"", false},
                                         {"ORUN_1U", false}}) {
    SCOPED_TRACE(c.type);
    BenchmarkTestData data(c.type);
    EXPECT_EQ(data.is_orun_1u, c.arms_only);
    EXPECT_EQ(data.active_joint_order.size(), c.arms_only ? 14u : 17u);
    const auto config0 = data.get_test_joint_config(0);
    EXPECT_EQ(config0.size(), data.active_joint_order.size());
    // Configuration keys come back in the same order as active_joint_order.
    EXPECT_EQ(config0.keys(), data.active_joint_order);
    // Arms-only configuration 0 starts from a small offset on the first arm joint, mirrored on the
    // right; the full set's configuration 0 has zero there.
    EXPECT_DOUBLE_EQ(config0.at("L_arm_j1"), c.arms_only ? 0.064 : 0.0);
    EXPECT_DOUBLE_EQ(config0.at("R_arm_j1"), c.arms_only ? -0.064 : 0.0);
  }
}

TEST(BenchmarkTestData, ConfigurationsAreCopiesAndOutOfRangeGivesTheFirst) {
  BenchmarkTestData data("orun_1");
  auto first = data.get_test_joint_config(1);
  // Changing the returned map leaves the stored configuration untouched.
  first.insert_or_assign("L_arm_j1", 9.0);
  EXPECT_DOUBLE_EQ(data.get_test_joint_config(1).at("L_arm_j1"), 0.2);
  EXPECT_DOUBLE_EQ(data.get_test_joint_config(2).at("torso_j3"), 0.05);
  // Index 3 is past the stored configurations and -1 is negative; both give configuration 0.
  EXPECT_EQ(data.get_test_joint_config(3), data.get_test_joint_config(0));
  EXPECT_EQ(data.get_test_joint_config(-1), data.get_test_joint_config(0));
  // The right arm negates j1, j2, j3, j5 and keeps j4, j6, j7.
  const auto c2 = data.get_test_joint_config(2);
  EXPECT_DOUBLE_EQ(c2.at("R_arm_j3"), -0.2);
  EXPECT_DOUBLE_EQ(c2.at("R_arm_j4"), -1.0);
  EXPECT_DOUBLE_EQ(c2.at("R_arm_j6"), 0.2);
}

TEST(BenchmarkTestData, WaypointsAndTargets) {
  const Eigen::MatrixXd full = BenchmarkTestData("orun_1").get_test_waypoints();
  ASSERT_EQ(full.rows(), 3);
  ASSERT_EQ(full.cols(), 17);
  EXPECT_DOUBLE_EQ(full(2, 14), 0.1);
  EXPECT_DOUBLE_EQ(full(2, 15), 0.0);
  EXPECT_DOUBLE_EQ(full(2, 16), 0.05);
  // Arms-only waypoints have three fewer columns and start at the same offset as that set's
  // configuration 0.
  const Eigen::MatrixXd upper = BenchmarkTestData("orun_1u").get_test_waypoints();
  ASSERT_EQ(upper.cols(), 14);
  EXPECT_DOUBLE_EQ(upper(0, 0), 0.064);

  BenchmarkTestData data("orun_1p");
  // Global targets are a position map and a quaternion map, both keyed by the two end effectors in
  // the same order; the identity rotation has 1.0 first.
  auto [positions, rotations] = data.get_global_ik_targets();
  EXPECT_EQ(positions.keys(), (std::vector<std::string>{"L_ee", "R_ee"}));
  EXPECT_EQ(rotations.keys(), (std::vector<std::string>{"L_ee", "R_ee"}));
  EXPECT_EQ(positions.at("R_ee"), (std::array<double, 3>{0.4, -0.25, 1.0}));
  EXPECT_EQ(rotations.at("L_ee"), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
  auto local = data.get_local_ik_targets();
  // Erasing from the returned local targets leaves the object's own targets unchanged.
  local.erase("L_ee");
  EXPECT_EQ(data.get_local_ik_targets().at("L_ee"), (std::array<double, 3>{0.05, 0.02, 0.03}));
}

}  // namespace
}  // namespace plenix::benchmarks
