#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "plenix/core/log.hpp"
#include "plenix/global_ik/self_collision_rows.hpp"

namespace gik = plenix::global_ik;
namespace rigid = plenix::platform::rigid;
using Eigen::Vector3d;

namespace {

// A torso-and-two-arms tree carrying the 22 frames of the fixed selection. Names not in
// `keep` get an "x" in front; with `locked_torso` the torso frames sit on the root, as
// after joint locking.
rigid::Model humanoid(const std::set<std::string>& keep, bool locked_torso = false,
                      const std::string& duplicate = "", bool short_right_wrist = false) {
  rigid::Model m;
  auto name_of = [&](const std::string& name) { return keep.count(name) ? name : "x" + name; };
  auto joint = [&](rigid::JointIndex parent, const std::string& name, const Vector3d& offset, const Vector3d& axis) {
    const rigid::JointIndex j =
        m.add_joint(parent, rigid::JointType::REVOLUTE, axis, rigid::SE3(Eigen::Matrix3d::Identity(), offset),
                    name_of(name) + "_joint", -2.0, 2.0, 1.0, 1.0);
    m.add_frame({name_of(name), j, 0, rigid::SE3(), rigid::FrameType::JOINT});
    if (name == duplicate) m.add_frame({name_of(name), j, 0, rigid::SE3(), rigid::FrameType::BODY});
    return j;
  };
  auto fixed = [&](rigid::JointIndex parent, const std::string& name, const Vector3d& offset) {
    m.add_frame({name_of(name), parent, 0, rigid::SE3(Eigen::Matrix3d::Identity(), offset),
                 rigid::FrameType::FIXED_JOINT});
  };
  rigid::JointIndex torso = 0;
  Vector3d torso_point(0, 0, 0);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "torso_j" + std::to_string(i);
    torso_point += Vector3d(0, 0, 0.2);
    if (locked_torso) {
      fixed(0, name, torso_point);
    } else {
      torso = joint(torso, name, Vector3d(0.05, 0, 0.2), i % 2 ? Vector3d::UnitZ() : Vector3d::UnitY());
    }
  }
  fixed(torso, "head_l3", Vector3d(0.02, 0, 0.3));
  for (const char* side : {"R", "L"}) {
    const double sign = std::string(side) == "R" ? -1.0 : 1.0;
    rigid::JointIndex j = torso;
    for (int i = 1; i <= 7; ++i) {
      Vector3d offset = i == 1 ? Vector3d(0, sign * 0.2, 0.1) : Vector3d(0.03, 0, -0.1);
      if (short_right_wrist && sign < 0 && i == 7) offset = Vector3d(0, 0, -0.03);
      j = joint(j, std::string(side) + "_arm_j" + std::to_string(i), offset, i % 2 ? Vector3d::UnitY() : Vector3d::UnitX());
    }
    fixed(j, std::string(side) + "_ee", Vector3d(0.02, 0, -0.1));
    fixed(j, std::string(side) + "_mf_tip", Vector3d(0.02, 0, -0.2));
  }
  return m;
}

std::set<std::string> first_names(std::size_t n) {
  const auto& all = gik::fixed_collision_frames();
  return {all.begin(), all.begin() + static_cast<long>(n)};
}

}  // namespace

TEST(SelfCollisionRows, FixedSelectionPairsEveryNonAdjacentSegment) {
  const rigid::Model m = humanoid(first_names(22));
  plenix::ScopedLogCapture capture;
  const gik::SelfCollisionRows rows = gik::build_self_collision_rows(m, true, 0.08);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Self collision avoidance enabled",
                                                           "Using original hardcoded frame approach for collision detection",
                                                           "Created 155 collision constraints"}));
  ASSERT_EQ(rows.segments.size(), 19u);  // 3 torso + 8 per arm
  EXPECT_EQ(rows.pairs.size(), 155u);     // 171 pairs, 16 share a frame
  EXPECT_EQ(rows.min_distance, 0.08);
  EXPECT_EQ(rows.segments.front(), (gik::LinkSegment{"torso_j1", "torso_j2", m.get_frame_id("torso_j1"),
                                                      m.get_frame_id("torso_j2")}));
  for (std::size_t k = 1; k < rows.pairs.size(); ++k) {
    const auto& a = rows.pairs[k - 1];
    const auto& b = rows.pairs[k];
    EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second < b.second));
  }
}

TEST(SelfCollisionRows, RowsThatCannotChangeAreDropped) {
  // Locked torso: its three segments ride on the root, so the one torso-torso pair is
  // constant; every pair with an arm segment stays.
  const rigid::Model m = humanoid(first_names(22), true);
  plenix::ScopedLogCapture capture;
  const gik::SelfCollisionRows rows = gik::build_self_collision_rows(m, true, 0.08);
  EXPECT_EQ(rows.segments.size(), 19u);
  EXPECT_EQ(rows.pairs.size(), 154u);
  EXPECT_TRUE(capture.contains("Created 154 collision constraints"));
  for (const auto& pair : rows.pairs) {
    EXPECT_FALSE(pair.first < 3 && pair.second < 3) << pair.first << "," << pair.second;
  }
  // The origin of the first arm joint lies on its own axis: the body before it carries it too.
  const rigid::JointIndex arm_j1 = m.frames[m.get_frame_id("R_arm_j1")].parent_joint;
  EXPECT_EQ(gik::carrying_joints(m, m.get_frame_id("R_arm_j1")), (std::vector<rigid::JointIndex>{arm_j1, 0}));
  EXPECT_EQ(gik::carrying_joints(m, m.get_frame_id("R_ee")),
            std::vector<rigid::JointIndex>{m.frames[m.get_frame_id("R_ee")].parent_joint});
}

TEST(SelfCollisionRows, SegmentsHeldCloserThanTheThresholdAreNotPaired) {
  // A 3 cm link between R_arm_j6 and R_arm_j7: segments j5-j6 and j7-R_ee are never more
  // than 3 cm apart, so their row could never be met.
  const rigid::Model m = humanoid(first_names(22), false, "", true);
  const gik::SelfCollisionRows rows = gik::build_self_collision_rows(m, true, 0.08);
  EXPECT_EQ(rows.pairs.size(), 154u);
  for (const auto& pair : rows.pairs) {
    const auto& a = rows.segments[pair.first];
    const auto& b = rows.segments[pair.second];
    EXPECT_FALSE(a.start_frame == "R_arm_j5" && b.start_frame == "R_arm_j7");
  }
  // With a threshold below the link length the row is kept.
  EXPECT_EQ(gik::build_self_collision_rows(m, true, 0.02).pairs.size(), 155u);
}

TEST(SelfCollisionRows, TwelveFixedFramesSelectFixedChainsElevenDoNot) {
  {
    plenix::ScopedLogCapture capture;
    gik::build_self_collision_rows(humanoid(first_names(12)), true, 0.08);
    EXPECT_TRUE(capture.contains("Using original hardcoded frame approach for collision detection"));
  }
  {
    plenix::ScopedLogCapture capture;
    const gik::SelfCollisionRows rows = gik::build_self_collision_rows(humanoid(first_names(11)), true, 0.08);
    EXPECT_TRUE(capture.contains("Using dynamic frame approach for collision detection"));
    // Left arm first, ordered by number; "*_ee" and "*_mf_tip" carry no "arm" and join no chain.
    ASSERT_FALSE(rows.segments.empty());
    EXPECT_EQ(rows.segments.front().start_frame, "xL_arm_j1");
    for (const auto& s : rows.segments) {
      EXPECT_EQ(s.start_frame.find("_ee"), std::string::npos);
      EXPECT_EQ(s.end_frame.find("tip"), std::string::npos);
    }
  }
}

TEST(SelfCollisionRows, SwitchedOffOrUnlocatableFrames) {
  {
    plenix::ScopedLogCapture capture;
    const gik::SelfCollisionRows rows = gik::build_self_collision_rows(humanoid(first_names(22)), false, 0.08);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Self collision avoidance disabled"});
    EXPECT_TRUE(rows.pairs.empty());
    EXPECT_TRUE(rows.segments.empty());
  }
  {
    // Two frames named "R_arm_j3": its placement cannot be looked up, and both segments
    // touching it are lost (not bridged).
    plenix::ScopedLogCapture capture;
    const gik::SelfCollisionRows rows = gik::build_self_collision_rows(humanoid(first_names(22), false, "R_arm_j3"), true, 0.08);
    EXPECT_TRUE(capture.contains("Error computing FK for R_arm_j3: "));
    EXPECT_EQ(rows.segments.size(), 17u);
    for (const auto& s : rows.segments) EXPECT_TRUE(s.start_frame != "R_arm_j3" && s.end_frame != "R_arm_j3");
  }
}
