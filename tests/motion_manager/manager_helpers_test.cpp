/*
 * Tests four groups of manager helpers, each on its own. The first is the joint table printout.
 * The second builds a custom joints-to-lock record from a robot type's record plus user lists. The
 * third chooses the robot type from the environment, a process setting and a module setting, and
 * logs why. The fourth loads YAML into ConfigValue. Log output is captured and compared word for
 * word, and the robot-type fixture restores ROBOT_CONFIG and clears both in-process settings after
 * each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/manager/config_document.hpp"
#include "plenix/manager/custom_joint_locking.hpp"
#include "plenix/manager/joint_table.hpp"
#include "plenix/manager/robot_type_selection.hpp"
#include "plenix/plenix.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::manager {
namespace {

namespace fs = std::filesystem;
using configs::JointRegion;
using configs::JointsToLockConfig;

// Rows sort by raw byte order, so upper-case R_arm_j1 comes before a_very_long_joint_name and
// head_j1. Names pad to 12 characters, and a longer name simply widens its row. Values print
// right-aligned in 10 columns with four decimals, so -1.23456 shows as -1.2346 and -0.0 keeps its
// sign.
TEST(JointTable, SortsByByteOrderAndAlignsColumns) {
  const JointMap joints = {{"head_j1", 0.064}, {"R_arm_j1", -0.0}, {"a_very_long_joint_name", -1.23456}};
  EXPECT_EQ(format_joint_table(joints),
            "Current pos dict:\n"
            "Joint name   |      Value\n"
            "R_arm_j1     |    -0.0000\n"
            "a_very_long_joint_name |    -1.2346\n"
            "head_j1      |     0.0640");
  // An empty map still prints the heading and the column header.
  EXPECT_EQ(format_joint_table({}), "Current pos dict:\nJoint name   |      Value");
}

// The robot type's record: head locked, hands defined, one extra joint, torso unavailable.
JointsToLockConfig robot_type_record() {
  // In this record, base and head are active, torso is unavailable, and the left hand has its own
  // joint list.
  JointsToLockConfig record;
  record.active_groups = {JointRegion::HEAD, JointRegion::BASE};
  record.additional_joints = {"L_gripper_mimic"};
  record.unavailable_regions = {JointRegion::TORSO};
  record.add_group(JointRegion::LEFT_HAND, {"L_gripper_j1"}, "Left gripper");
  return record;
}

TEST(CustomJointLocking, ReplacesRegionsAndKeepsExtrasAndHands) {
  ScopedLogCapture capture;
  // Region names match without regard to case and follow BASE in input order; BASE now holds the
  // custom joints. The record's own head entry is replaced. The unknown name neck is only warned
  // about, the second head is kept, and torso is accepted although it is listed as unavailable.
  const JointsToLockConfig record =
      build_custom_joints_to_lock(robot_type_record(), std::vector<std::string>{"j_a", "j_b"},
                                  std::vector<std::string>{"Head", "neck", "left_HAND", "torso", "head"});
  EXPECT_EQ(record.active_groups, (std::vector<JointRegion>{JointRegion::BASE, JointRegion::HEAD,
                                                            JointRegion::LEFT_HAND, JointRegion::TORSO,
                                                            JointRegion::HEAD}));
  EXPECT_EQ(record.get_group(JointRegion::BASE)->joints, (std::vector<std::string>{"j_a", "j_b"}));
  EXPECT_EQ(record.get_group(JointRegion::BASE)->description, "Custom joints specified by user");
  // The left hand keeps the joints defined in the source record, while the right hand, never set
  // there, equals the default record's group.
  EXPECT_EQ(record.get_group(JointRegion::LEFT_HAND)->joints, (std::vector<std::string>{"L_gripper_j1"}));
  EXPECT_EQ(record.get_group(JointRegion::RIGHT_HAND), JointsToLockConfig{}.get_group(JointRegion::RIGHT_HAND));
  EXPECT_EQ(record.additional_joints, (std::vector<std::string>{"L_gripper_mimic"}));
  EXPECT_EQ(record.unavailable_regions, (std::vector<JointRegion>{JointRegion::TORSO}));

  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Custom joints to lock: ['j_a', 'j_b']", "Locking joint region: Head",
                "Unknown joint region: neck. Available regions: ['HEAD', 'LEFT_ARM', 'RIGHT_ARM', 'LEFT_HAND', "
                "'RIGHT_HAND', 'TORSO', 'BASE']",
                "Locking joint region: left_HAND", "Locking joint region: torso", "Locking joint region: head"}));
  // The unknown-region message, third in order, is logged as a warning.
  EXPECT_EQ(capture.records()[2].level, spdlog::level::warn);
}

TEST(CustomJointLocking, EmptyRegionListLocksOnlyExtras) {
  // An empty region list clears every active group, leaving only the record's additional joints to
  // lock.
  const JointsToLockConfig record = build_custom_joints_to_lock(robot_type_record(), std::nullopt, std::vector<std::string>{});
  EXPECT_TRUE(record.active_groups.empty());
  EXPECT_EQ(record.get_joints_to_lock(), (std::vector<std::string>{"L_gripper_mimic"}));
  // No record at all counts as the defaults.
  EXPECT_EQ(build_custom_joints_to_lock(std::nullopt, std::nullopt, std::vector<std::string>{"base"}).get_joints_to_lock(),
            JointsToLockConfig{}.get_group(JointRegion::BASE)->joints);
}

class RobotTypeSelection : public ::testing::Test {
 protected:
  // Any outer ROBOT_CONFIG is saved and removed, so it cannot decide a case.
  void SetUp() override {
    initialize();
    if (const char* value = std::getenv("ROBOT_CONFIG")) saved_ = value;
    ::unsetenv("ROBOT_CONFIG");
  }
  // Clearing both settings and restoring ROBOT_CONFIG keeps later tests from inheriting a choice.
  void TearDown() override {
    set_process_robot_config(std::nullopt);
    set_module_robot_config(std::nullopt);
    if (saved_) ::setenv("ROBOT_CONFIG", saved_->c_str(), 1);
    else ::unsetenv("ROBOT_CONFIG");
  }
  std::optional<std::string> saved_;
};

TEST_F(RobotTypeSelection, SourcesInOrderWithFallback) {
  struct Case {
    std::optional<std::string> env, process, module;
    std::string expected_type;
    std::string expected_log;
  };
  // Priority runs from environment to process setting to module setting, and the log names
  // ROBOT_CONFIG whichever source won. A value not in the valid list, compared case-sensitively as
  // ORUN_1U shows, falls back to orun_1.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "orun_1", "ROBOT_CONFIG not set, defaulting to orun_1"},
      {"orun_1u", "orun_1p", "orun_1_k7m2", "orun_1u", "Using robot config from ROBOT_CONFIG: orun_1u"},
      {std::nullopt, "orun_1p", "orun_1_k7m2", "orun_1p", "Using robot config from ROBOT_CONFIG: orun_1p"},
      {std::nullopt, std::nullopt, "orun_1_k7m2", "orun_1_k7m2", "Using robot config from ROBOT_CONFIG: orun_1_k7m2"},
      {"ORUN_1U", std::nullopt, std::nullopt, "orun_1", "ROBOT_CONFIG 'ORUN_1U' not in valid configs, defaulting to orun_1"},
      {"", std::nullopt, "orun_1u", "orun_1", "ROBOT_CONFIG '' not in valid configs, defaulting to orun_1"},
      // An empty process-wide setting still hides the module setting.
      {std::nullopt, "", "orun_1u", "orun_1", "ROBOT_CONFIG '' not in valid configs, defaulting to orun_1"},
  };
  for (const Case& c : cases) {
    // Every case sets all three sources, clearing the ones it leaves empty, so nothing carries
    // over from the previous case.
    if (c.env) ::setenv("ROBOT_CONFIG", c.env->c_str(), 1);
    else ::unsetenv("ROBOT_CONFIG");
    set_process_robot_config(c.process);
    set_module_robot_config(c.module);
    // Capture starts after the settings are applied, so each case sees exactly one log line, from
    // the selection alone.
    ScopedLogCapture capture;
    EXPECT_EQ(determine_robot_type_from_global(), c.expected_type) << c.expected_log;
    EXPECT_EQ(capture.messages(), std::vector<std::string>{c.expected_log});
  }
}

class YamlFile : public ::testing::Test {
 protected:
  // Every call overwrites the same config.yaml.
  fs::path write(const std::string& text) {
    const fs::path path = dir_ / "config.yaml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const test_support::ScratchDirectory scratch_{"mm-yaml-test"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(YamlFile, ReadsStandardTypesInDocumentOrder) {
  // Keys keep document order. The expected values are: 0x1f is 31, yes and off are booleans, ~ is
  // null, '12' stays a string, 1_000 drops its underscore, and the !!float tag turns 3 into 3.0.
  const ConfigValue doc = load_yaml_file(
      write("zeta: 1\n"
            "alpha:\n  - 0x1f\n  - -2.5e-3\n  - .inf\n  - yes\n  - off\n  - ~\n  - '12'\n  - text\n  - 1_000\n"
            "nested: {b: null, a: [1, 2]}\n"
            "typed: !!float 3\n"));
  ASSERT_TRUE(doc.is_mapping());
  EXPECT_EQ(doc.as_mapping().keys(), (std::vector<std::string>{"zeta", "alpha", "nested", "typed"}));
  EXPECT_EQ(doc["zeta"], ConfigValue(1));
  const auto& items = doc["alpha"].as_sequence();
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0], ConfigValue(31));
  EXPECT_EQ(items[1], ConfigValue(-2.5e-3));
  EXPECT_TRUE(items[2].is_float() && std::isinf(items[2].as_float()));
  EXPECT_EQ(items[3], ConfigValue(true));
  EXPECT_EQ(items[4], ConfigValue(false));
  EXPECT_TRUE(items[5].is_null());
  EXPECT_EQ(items[6], ConfigValue("12"));
  EXPECT_EQ(items[7], ConfigValue("text"));
  EXPECT_EQ(items[8], ConfigValue(1000));
  EXPECT_EQ(doc["nested"].as_mapping().keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(doc["nested"]["a"], ConfigValue(ConfigValue::Sequence{1, 2}));
  EXPECT_EQ(doc["typed"], ConfigValue(3.0));
}

TEST_F(YamlFile, EmptyDocumentIsNull) {
  // A file with no content, or only a comment, loads as null rather than failing.
  EXPECT_TRUE(load_yaml_file(write("")).is_null());
  EXPECT_TRUE(load_yaml_file(write("# only a comment\n")).is_null());
}

TEST_F(YamlFile, Errors) {
  // A missing file, a python/object tag, unclosed brackets and a second document each raise. The
  // bracket case only needs some std::runtime_error.
  EXPECT_THROW(load_yaml_file(dir_ / "missing.yaml"), FileNotFoundError);
  EXPECT_THROW(load_yaml_file(write("a: !!python/object:os.system x\n")), RuntimeError);
  EXPECT_THROW(load_yaml_file(write("a: [1, 2\n")), std::runtime_error);
  EXPECT_THROW(load_yaml_file(write("a: 1\n---\nb: 2\n")), RuntimeError);
}

}  // namespace
}  // namespace plenix::manager
