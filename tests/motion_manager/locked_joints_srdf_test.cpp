/*
 * Checks how a set of locked joints becomes SRDF collision exclusions. The tests cover which body
 * frames each locked joint carries and how those links group by the joint that still moves them.
 * They also cover the escaped disable_collisions line for each pair within a group and how the
 * lines are spliced before closing tags. The last step is the LockedJointsSrdf object, which
 * writes the derived text into a private directory and removes it on destruction. Most cases use a
 * small hand-built two-joint chain, extended per test with a third joint where needed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "plenix/core/errors.hpp"
#include "plenix/manager/locked_joints_srdf.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::manager {
namespace {

namespace fs = std::filesystem;
namespace rigid = platform::rigid;

// Chain base -(j1)- link1 -(j2)- link2 -fixed- tool, plus a body frame named after j2.
rigid::Model small_model() {
  // Each frame names its parent joint and previous frame index. tool_joint (FIXED_JOINT) and
  // tool_point (OP_FRAME) are not body frames, so under j2 only link2 and tool count as links.
  rigid::Model model;
  model.add_frame({"base", 0, 0, rigid::SE3(), rigid::FrameType::BODY});
  const auto j1 = model.add_joint(0, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitZ(), rigid::SE3(), "j1", -1, 1, 1, 1);
  model.add_frame({"j1", j1, 1, rigid::SE3(), rigid::FrameType::JOINT});
  model.add_frame({"link1", j1, 2, rigid::SE3(), rigid::FrameType::BODY});
  const auto j2 = model.add_joint(j1, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitX(), rigid::SE3(), "j2", -1, 1, 1, 1);
  model.add_frame({"j2", j2, 3, rigid::SE3(), rigid::FrameType::JOINT});
  model.add_frame({"link2", j2, 4, rigid::SE3(), rigid::FrameType::BODY});
  model.add_frame({"tool_joint", j2, 5, rigid::SE3(), rigid::FrameType::FIXED_JOINT});
  model.add_frame({"tool", j2, 6, rigid::SE3(), rigid::FrameType::BODY});
  model.add_frame({"tool_point", j2, 7, rigid::SE3(), rigid::FrameType::OP_FRAME});
  return model;
}

// Reads the bytes unchanged, so the line-ending checks still see any \r.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// path is initialized after scratch by declaration order, and the directory lives as long as the
// TempDir.
struct TempDir {
  const test_support::ScratchDirectory scratch{"mm-srdf-test"};
  const fs::path path = scratch.path();
};

TEST(LockedLinkNames, TakesBodyFramesOfLockedJointsOnce) {
  const rigid::Model model = small_model();
  // Duplicates are dropped and order follows the first mention of each joint: j2 gives link2 and
  // tool, then j1 adds link1. An unknown joint contributes nothing.
  EXPECT_EQ(locked_link_names(model, {"j2"}), (std::vector<std::string>{"link2", "tool"}));
  EXPECT_EQ(locked_link_names(model, {"j2", "j1", "j2"}), (std::vector<std::string>{"link2", "tool", "link1"}));
  EXPECT_TRUE(locked_link_names(model, {"absent"}).empty());
}

TEST(LockedLinkNames, SkipsBodyFrameNamedLikeItsJoint) {
  rigid::Model model = small_model();
  const auto j3 =
      model.add_joint(2, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitY(), rigid::SE3(), "j3", -1, 1, 1, 1);
  // The body frame named j3, like its joint, is expected to be left out, so only link3 remains.
  model.add_frame({"j3", j3, 5, rigid::SE3(), rigid::FrameType::BODY});
  model.add_frame({"link3", j3, 5, rigid::SE3(), rigid::FrameType::BODY});
  EXPECT_EQ(locked_link_names(model, {"j3"}), (std::vector<std::string>{"link3"}));
}

TEST(RigidLinkGroups, GroupsLinksByTheJointThatMovesThemAfterLocking) {
  rigid::Model model = small_model();
  // j3 hangs below j2, so with j2 active link3 moves apart from link1.
  const auto j3 = model.add_joint(2, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitY(), rigid::SE3(), "j3", -1, 1, 1, 1);
  model.add_frame({"link3", j3, 5, rigid::SE3(), rigid::FrameType::BODY});
  using Groups = std::vector<std::vector<std::string>>;
  // Only links of the listed joints are grouped. Locking j1 and j3 leaves link1 fixed to the base
  // and link3 carried by j2, which makes two groups. Locking j2 and j3 puts link2, tool and link3
  // all on j1, which makes one group.
  EXPECT_EQ(rigid_link_groups(model, {"j1", "j3"}), (Groups{{"link1"}, {"link3"}}));
  EXPECT_EQ(rigid_link_groups(model, {"j2", "j3"}), (Groups{{"link2", "tool", "link3"}}));
  EXPECT_EQ(rigid_link_groups(model, {"j1", "j2", "j3"}), (Groups{{"link1", "link2", "tool", "link3"}}));
  EXPECT_TRUE(rigid_link_groups(model, {"absent"}).empty());
}

TEST(LockedJointsSrdf, DisablesNoPairAcrossMovingBodies) {
  TempDir dir;
  const fs::path source = dir.path / "robot.srdf";
  std::ofstream(source, std::ios::binary) << "<robot name=\"r\">\n</robot>\n";
  rigid::Model model = small_model();
  const auto j3 = model.add_joint(2, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitY(), rigid::SE3(), "j3", -1, 1, 1, 1);
  model.add_frame({"link3", j3, 5, rigid::SE3(), rigid::FrameType::BODY});
  // Locking j1 and j3 gives two groups that move relative to each other, so no pair is disabled
  // and the source text comes back unchanged.
  const LockedJointsSrdf derived(source, model, {"j1", "j3"});
  EXPECT_EQ(read_file(derived.path()), "<robot name=\"r\">\n</robot>\n");
}

TEST(DisableCollisionLines, OneLinePerUnorderedPair) {
  // Four names give 4 × 3 / 2 = 6 unordered pairs. Each line's two names are parsed back to
  // confirm there is no self pair and no pair twice.
  const std::vector<std::string> lines = disable_collision_lines({"a", "b", "c", "d"});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "    <disable_collisions link1=\"a\" link2=\"b\" />");
  std::set<std::set<std::string>> pairs;
  for (const std::string& line : lines) {
    // Adding 7 skips the seven characters of the attribute prefix, such as link1=".
    const auto first = line.find("link1=\"") + 7, second = line.find("link2=\"") + 7;
    const std::string a = line.substr(first, line.find('"', first) - first);
    const std::string b = line.substr(second, line.find('"', second) - second);
    EXPECT_NE(a, b);
    pairs.insert({a, b});
  }
  EXPECT_EQ(pairs.size(), 6u);
  // A single name forms no pair, so no line is produced.
  EXPECT_TRUE(disable_collision_lines({"only"}).empty());
}

TEST(DisableCollisionLines, EscapesNamesAsAttributeText) {
  // All five XML special characters become entities inside the attribute values.
  EXPECT_EQ(disable_collision_lines({"a\"b", "c&<d>'"}),
            (std::vector<std::string>{
                "    <disable_collisions link1=\"a&quot;b\" link2=\"c&amp;&lt;d&gt;&apos;\" />"}));
}

TEST(DeriveSrdfText, InsertsBlockBeforeEveryClosingTag) {
  const std::vector<std::string> one = {"    <x/>", "    <y/>"};
  struct Case {
    std::string source;
    std::vector<std::string> lines;
    std::string expected;
  };
  // The block goes before each closing </robot>. Whitespace already before the tag stays in place,
  // so it prefixes the first inserted line (2 + 4 = 6 spaces), and the tag starts a fresh line.
  // Both \r\n and a lone \r become \n, and a self-closed <robot/> is left alone.
  const std::vector<Case> cases = {
      {"<robot>\n</robot>\n", one, "<robot>\n    <x/>\n    <y/>\n</robot>\n"},
      {"<robot>\n  </robot>", one, "<robot>\n      <x/>\n    <y/>\n</robot>"},
      {"<robot>\r\n<a/>\r</robot>\r\n", {}, "<robot>\n<a/>\n</robot>\n"},
      {"<robot>\r\n</robot>", one, "<robot>\n    <x/>\n    <y/>\n</robot>"},
      {"<robot/>\n", one, "<robot/>\n"},
      {"</robot></robot>", {"<x/>"}, "<x/>\n</robot><x/>\n</robot>"},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_srdf_text(c.source, c.lines), c.expected) << c.source;
}

TEST(DerivedSrdfFileName, InsertsSuffixBeforeLastExtension) {
  // The suffix goes before the last extension only, a name with no extension just gets the suffix,
  // and the directory part is dropped.
  EXPECT_EQ(derived_srdf_file_name("/x/robot.srdf"), "robot_with_locked_joints.srdf");
  EXPECT_EQ(derived_srdf_file_name("/x/robot.old.srdf"), "robot.old_with_locked_joints.srdf");
  EXPECT_EQ(derived_srdf_file_name("robot"), "robot_with_locked_joints");
}

TEST(LockedJointsSrdf, WritesIntoPrivateDirectoryAndRemovesIt) {
  TempDir source_dir;
  const fs::path source = source_dir.path / "robot.srdf";
  std::ofstream(source, std::ios::binary) << "<robot name=\"r\">\r\n</robot>\r\n";
  // A file of the derived name beside the source belongs to the user and stays untouched.
  const fs::path users_file = source_dir.path / "robot_with_locked_joints.srdf";
  std::ofstream(users_file) << "mine";

  const rigid::Model model = small_model();
  fs::path first_path, second_path;
  {
    // Two objects from the same source get separate directories, so their identically named files
    // cannot clash.
    const LockedJointsSrdf first(source, model, {"j2"});
    const LockedJointsSrdf second(source, model, {"j2"});
    first_path = first.path();
    second_path = second.path();
    EXPECT_EQ(first_path.filename(), "robot_with_locked_joints.srdf");
    EXPECT_NE(first_path.parent_path(), source_dir.path);
    EXPECT_NE(first_path, second_path);
    // CRLF in the source becomes LF, and the one pair in j2's group, link2 with tool, is disabled.
    EXPECT_EQ(read_file(first_path),
              "<robot name=\"r\">\n    <disable_collisions link1=\"link2\" link2=\"tool\" />\n</robot>\n");
  }
  // Leaving the scope destroys both objects, which removes each private directory. The user's file
  // beside the source and the source itself stay untouched.
  EXPECT_FALSE(fs::exists(first_path.parent_path()));
  EXPECT_FALSE(fs::exists(second_path.parent_path()));
  EXPECT_EQ(read_file(users_file), "mine");
  EXPECT_EQ(read_file(source), "<robot name=\"r\">\r\n</robot>\r\n");
}

TEST(LockedJointsSrdf, MissingSourceIsFileNotFound) {
  TempDir dir;
  const fs::path missing = dir.path / "none.srdf";
  try {
    // The error is expected from the constructor, with the missing path in its message.
    LockedJointsSrdf derived(missing, small_model(), {"j1"});
    FAIL() << "expected FileNotFoundError";
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + missing.string());
  }
}

}  // namespace
}  // namespace plenix::manager
