/*
 * Checks group_frames_by_support, which splits requested frames into groups that share a moving
 * joint and lists each group's configuration coordinates. On the full two-arm torso robot both
 * hands fall into one group. With the torso locked, the arms form separate groups. A frame on the
 * root forms its own group with no coordinates, and an empty request gives no groups.
 */
#include "plenix/global_ik/frame_groups.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plenix/utils/robot_loading.hpp"
#include "tests/ik/test_robots.hpp"

namespace plenix::global_ik {
namespace {
namespace rigid = platform::rigid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Maps joint names to their first configuration index and sorts them, so the list compares in
// order with a group's coordinates.
std::vector<Eigen::Index> coordinates_of(const rigid::Model& model, const std::vector<std::string>& joints) {
  std::vector<Eigen::Index> out;
  for (const auto& name : joints) out.push_back(model.joints[model.get_joint_id(name)].idx_q);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FrameGroups, FramesShareAGroupExactlyWhenAJointMovesBoth) {
  const auto torso = utils::RobotWrapper::from_urdf(test_support::fixture("two_arm_torso.urdf"));
  const rigid::Model& model = *torso->model;
  const auto ids = [&](const std::vector<std::string>& names) {
    std::vector<rigid::FrameIndex> out;
    for (const auto& name : names) out.push_back(model.get_frame_id(name));
    return out;
  };
  // Both hands ride on the torso: one group of torso and both arms.
  const std::vector<FrameGroup> joined = group_frames_by_support(model, ids({"L_ee", "R_ee"}));
  ASSERT_EQ(joined.size(), 1u);
  // Group frames are positions in the request, not model frame ids: 0 for L_ee and 1 for R_ee.
  EXPECT_THAT(joined[0].frames, ElementsAre(0, 1));
  EXPECT_EQ(joined[0].coordinates.size(), 17u);

  // With the torso locked the arms are independent.
  const auto arms = ik::testing::arms_only("orun_1");
  const rigid::Model& reduced = *arms->model;
  const std::vector<FrameGroup> apart =
      group_frames_by_support(reduced, {reduced.get_frame_id("R_ee"), reduced.get_frame_id("L_ee")});
  ASSERT_EQ(apart.size(), 2u);
  // R_ee was requested first, so group 0 is the right arm and group 1 the left.
  EXPECT_THAT(apart[0].frames, ElementsAre(0));
  EXPECT_THAT(apart[1].frames, ElementsAre(1));
  std::vector<std::string> right, left;
  // Joints from 1 on are split by name: those starting with R_ go to the right list and all others
  // to the left.
  for (std::size_t j = 1; j < reduced.njoints(); ++j) {
    (reduced.names[j].rfind("R_", 0) == 0 ? right : left).push_back(reduced.names[j]);
  }
  EXPECT_THAT(apart[0].coordinates, ElementsAreArray(coordinates_of(reduced, right)));
  EXPECT_THAT(apart[1].coordinates, ElementsAreArray(coordinates_of(reduced, left)));

  // A frame on the root moves with no joint and joins no one; no frames, no groups.
  const std::vector<FrameGroup> rooted = group_frames_by_support(reduced, {0, reduced.get_frame_id("L_ee")});
  ASSERT_EQ(rooted.size(), 2u);
  // The root frame is requested first, so group 0 is the one with no coordinates.
  EXPECT_TRUE(rooted[0].coordinates.empty());
  EXPECT_TRUE(group_frames_by_support(reduced, {}).empty());
}

}  // namespace
}  // namespace plenix::global_ik
