// The robot utilities on the nine robot types of the description catalogue.

#include <gtest/gtest.h>

#include <string>

#include "plenix/core/random.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::utils {
namespace {

// Keys into the description catalogue: model family, then variant.
struct RobotType {
  const char* model;
  const char* variant;
};

const RobotType kRobotTypes[] = {
    {"orun_1", "orun_1"},   {"orun_1", "orun_1_gripper"},   {"orun_1", "orun_1_k7m2"},
    {"orun_1u", "orun_1u"}, {"orun_1u", "orun_1u_gripper"}, {"orun_1u", "orun_1u_k7m2"},
    {"orun_1p", "orun_1p"}, {"orun_1p", "orun_1p_gripper"}, {"orun_1p", "orun_1p_k7m2"},
};

class RealRobot : public ::testing::TestWithParam<RobotType> {
 protected:
  void SetUp() override {
    // Each variant is loaded from its collision-sphere URDF with its SRDF, so the collision pairs
    // are SRDF-filtered.
    const auto& entry = platform::descriptions::robots()["humanoid"][GetParam().model][GetParam().variant];
    robot_ = load_robot(entry["collision_spheres_urdf"].path(), entry["srdf"].path().string());
    // A fixed seed makes the random configurations, and so whether colliding_q finds one, the same
    // on every run.
    seed_random(1234);
  }

  /// A configuration drawn within the limits.
  Eigen::VectorXd random_q() { return sample_states(*robot_).row(0).transpose(); }

  /// A colliding configuration found by plain draws (bounded).
  std::optional<Eigen::VectorXd> colliding_q() {
    // Up to 2000 draws; if none collides the result is empty and the collision test fails its
    // assertion.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      Eigen::VectorXd q = random_q();
      if (check_collisions_at_state(*robot_, q).is_collision_present) return q;
    }
    return std::nullopt;
  }

  std::shared_ptr<RobotWrapper> robot_;
};

// Every joint must own exactly one position and one velocity coordinate: names count nq, nq equals
// nv, and the k-th name maps to index k and is the k-th limits key.
TEST_P(RealRobot, JointTablesFollowTheOneCoordinateRule) {
  const auto names = get_joint_names(*robot_);
  ASSERT_EQ(static_cast<int>(names.size()), robot_->nq());
  EXPECT_EQ(robot_->nq(), robot_->nv());
  const JointIndexMap indices = get_joint_name_to_q_idx_dict(*robot_, names);
  const JointLimits limits = get_joint_position_limits(*robot_);
  JointMap mapping;
  const Eigen::VectorXd q = random_q();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(indices.at(names[i]), static_cast<int>(i));
    EXPECT_EQ(limits.keys()[i], names[i]);
    EXPECT_LE(limits.at(names[i]).first, limits.at(names[i]).second) << names[i];
    mapping.insert_or_assign(names[i], q(static_cast<Eigen::Index>(i)));
  }
  EXPECT_EQ(get_qpos_from_joint_dict(*robot_, mapping), q);
  EXPECT_TRUE(is_joints_within_limits(*robot_, mapping));
  // A configuration already within limits clips to exactly itself.
  EXPECT_EQ(clip_joint_positions_to_limits(*robot_, mapping), mapping);
  EXPECT_EQ(get_joint_velocity_limits(*robot_).size(), robot_->nv());
  EXPECT_TRUE((get_joint_velocity_limits(*robot_).array() > 0).all());
}

TEST_P(RealRobot, ReducedArmModelKeepsTheEndEffectorPoses) {
  const Eigen::VectorXd q = random_q();
  std::vector<std::string> to_lock;
  for (const auto& name : get_joint_names(*robot_))
    if (name.rfind("L_arm_", 0) != 0 && name.rfind("R_arm_", 0) != 0) to_lock.push_back(name);
  auto arms = build_reduced_order_robot(robot_, to_lock, q);
  ASSERT_EQ(arms->nq(), 14);

  Eigen::VectorXd arm_q(14);
  const auto arm_names = get_joint_names(*arms);
  for (std::size_t i = 0; i < arm_names.size(); ++i)
    arm_q(static_cast<Eigen::Index>(i)) = q(get_q_idx_from_joint_name(*robot_, arm_names[i]));

  const std::vector<std::string> frames = {"L_ee", "R_ee"};
  const auto full = compute_fk(*robot_, q, frames, true);
  const auto reduced = compute_fk(*arms, arm_q, frames, false);
  for (const auto& frame : frames) EXPECT_TRUE(full.at(frame).is_approx(reduced.at(frame), 1e-10)) << frame;
  // get_frame_pose, given only frame names, must return the same poses the preceding full
  // compute_fk produced.
  EXPECT_EQ(get_frame_pose(*robot_, frames), full);
  // The two end-effectors differ, so the comparisons above are not between identical poses.
  EXPECT_FALSE(full.at("L_ee").is_approx(full.at("R_ee"), 1e-3));
}

TEST_P(RealRobot, CollisionChecksReportRealDistancesAndHonourEarlyStop) {
  ASSERT_GT(robot_->collision_model->npairs(), 0u);
  // Three samples drawn collision-free within a 20 s timeout.
  const auto free = sample_states(*robot_, {.collision_free = true, .num_of_samples = 3, .timeout = 20.0});
  for (Eigen::Index r = 0; r < free.rows(); ++r)
    EXPECT_FALSE(check_collisions_at_state(*robot_, free.row(r).transpose(), 0.0, false).is_collision_present);

  const auto q = colliding_q();
  ASSERT_TRUE(q.has_value());
  // With the last argument false every pair is checked, and every colliding distance is at most
  // zero.
  const CollisionCheckResult all = check_collisions_at_state(*robot_, *q, 0.0, false);
  ASSERT_TRUE(all.is_collision_present);
  for (double distance : all.colliding_distances) EXPECT_LE(distance, 0.0);
  const CollisionCheckResult first = check_collisions_at_state(*robot_, *q, 0.0, true);
  // With it true the check stops at the first collision, which is the first one the full scan
  // found, with the same distance.
  ASSERT_EQ(first.colliding_links.size(), 1u);
  EXPECT_EQ(first.colliding_links[0], all.colliding_links[0]);
  EXPECT_EQ(first.colliding_distances[0], all.colliding_distances[0]);
}

// Each instance is named by its variant.
INSTANTIATE_TEST_SUITE_P(NineTypes, RealRobot, ::testing::ValuesIn(kRobotTypes),
                         [](const auto& info) { return std::string(info.param.variant); });

}  // namespace
}  // namespace plenix::utils
