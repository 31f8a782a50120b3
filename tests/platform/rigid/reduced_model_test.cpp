/*
 * Checks build_reduced_model, which locks the listed joints at a reference configuration and turns
 * them into fixed frames. The reduced model keeps every frame, and its frames are placed exactly
 * where the full model places them at that reference. The tests also check the renumbered joints,
 * parents and limits, that duplicate locks count once, and that bad input is refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
using ::testing::ElementsAre;

namespace {

rigid::Model tree() { return rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf")); }

// Reduced configuration: the reference values of the joints that remain.
Eigen::VectorXd keep(const rigid::Model& full, const rigid::Model& reduced, const Eigen::VectorXd& q) {
  // Joints are matched by name, because locking renumbers them. With q = (0.3, -0.7, 0.05, 0.2,
  // -0.4) and j2 and z_joint locked, the kept j1, slide and a_joint give (0.3, 0.05, -0.4).
  Eigen::VectorXd out(reduced.nq());
  for (rigid::JointIndex j = 1; j < reduced.njoints(); ++j) {
    out(reduced.joints[j].idx_q) = q(full.joints[full.get_joint_id(reduced.names[j])].idx_q);
  }
  return out;
}

}  // namespace

TEST(ReducedModel, SameFramePlacementsAtTheReference) {
  const rigid::Model full = tree();
  std::srand(5);
  // The lists run from locking nothing to locking all five joints, and none repeats a joint, so nq
  // drops by exactly lock.size().
  const std::vector<std::vector<rigid::JointIndex>> locks = {{1}, {2}, {1, 3}, {2, 5}, {1, 2, 3, 4, 5}, {}};
  for (const auto& lock : locks) {
    for (int trial = 0; trial < 10; ++trial) {
      const Eigen::VectorXd q = Eigen::VectorXd::Random(full.nq());
      const rigid::Model reduced = rigid::build_reduced_model(full, lock, q);
      // Frame indices are unchanged, so the loop below can compare frame f with frame f directly.
      ASSERT_EQ(reduced.nframes(), full.nframes());
      EXPECT_EQ(reduced.nq(), full.nq() - int(lock.size()));
      rigid::Data fd(full), rd(reduced);
      rigid::frames_forward_kinematics(full, fd, q);
      rigid::frames_forward_kinematics(reduced, rd, keep(full, reduced, q));
      for (rigid::FrameIndex f = 0; f < full.nframes(); ++f) {
        EXPECT_EQ(reduced.frames[f].name, full.frames[f].name);
        EXPECT_TRUE(rd.oMf[f].is_approx(fd.oMf[f], 1e-12)) << full.frames[f].name;
      }
    }
  }
}

TEST(ReducedModel, LockedJointsBecomeFixedFrames) {
  const rigid::Model full = tree();
  const Eigen::VectorXd q = (Eigen::VectorXd(5) << 0.3, -0.7, 0.05, 0.2, -0.4).finished();
  // j2 named twice is locked once.
  const rigid::Model reduced = rigid::build_reduced_model(full, {2, 4, 2}, q);
  EXPECT_THAT(reduced.names, ElementsAre("universe", "j1", "slide", "a_joint"));
  // With j2 gone, slide is renumbered to 2 and its parent becomes j1, which is 1.
  EXPECT_THAT(reduced.parents, ElementsAre(0, 0, 1, 0));
  // The limits of the kept joints follow in their new order: j1 -2, slide -0.1, a_joint -1.
  EXPECT_EQ(reduced.lower_position_limit, Eigen::Vector3d(-2.0, -0.1, -1));
  EXPECT_EQ(reduced.velocity_limit, Eigen::Vector3d(1.5, 0.5, 2));
  const rigid::Frame& j2 = reduced.frames[reduced.get_frame_id("j2")];
  EXPECT_EQ(j2.type, rigid::FrameType::FIXED_JOINT);
  EXPECT_EQ(j2.parent_joint, 1u);
  EXPECT_EQ(reduced.frames[reduced.get_frame_id("link2")].type, rigid::FrameType::BODY);
  // z_joint hung directly off the root, so once it is locked, z_link moves with the universe,
  // joint 0.
  EXPECT_EQ(reduced.frames[reduced.get_frame_id("z_link")].parent_joint, 0u);
  EXPECT_EQ(reduced.frames[reduced.get_frame_id("slider")].parent_joint, 2u);
  EXPECT_EQ(full.nq(), 5);  // the source is untouched
}

TEST(ReducedModel, BadInput) {
  const rigid::Model full = tree();
  EXPECT_THROW(rigid::build_reduced_model(full, {1}, Eigen::VectorXd::Zero(4)), rigid::InvalidArgumentError);
  // Index 6 is past the last joint (5). Index 0 is the universe, which has no coordinate to lock.
  EXPECT_THROW(rigid::build_reduced_model(full, {6}, full.neutral()), rigid::InvalidArgumentError);
  EXPECT_THROW(rigid::build_reduced_model(full, {0}, full.neutral()), rigid::InvalidArgumentError);
}
