// The description generator: its table of dimensions and the committed files it writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/robot_gen/generate.hpp"

namespace plenix::tools::robot_gen {
namespace {

// The source tree's data directory, which holds both the dimension table and the committed files.
const std::filesystem::path kDataDir = std::filesystem::path(PLENIX_SOURCE_DIR) / "data";

TEST(RobotGenerator, CommittedFilesMatchTheGenerator) {
  // Generates from the table as read from disk, then reports each path stale_files returns as its
  // own failure, naming the command that rewrites them.
  const auto files = generate_all(read_dimensions(kDataDir / dimensions_relative_path()));
  ASSERT_EQ(files.size(), 18u);
  for (const auto& stale : stale_files(kDataDir, files)) {
    ADD_FAILURE() << stale.string() << " differs from the generator's output; run plenix-robot-gen "
                  << kDataDir.string();
  }
}

// orun_1p sets its own upper_arm but not wrist_to_ee or the j4 limits, so those must equal
// orun_1's; only orun_1 is wheeled, and asking for a model not in the table throws
// invalid_argument.
TEST(RobotGenerator, ModelSectionsReplaceOnlyTheDefaultsTheyName) {
  const DimensionTable table = read_dimensions(kDataDir / dimensions_relative_path());
  const Arm& orun_1 = table.model("orun_1").arm;
  const Arm& orun_1p = table.model("orun_1p").arm;
  EXPECT_NE(orun_1p.upper_arm, orun_1.upper_arm);
  EXPECT_EQ(orun_1p.wrist_to_ee, orun_1.wrist_to_ee);
  EXPECT_EQ(orun_1p.j4.lower, orun_1.j4.lower);
  EXPECT_TRUE(table.model("orun_1").wheeled);
  EXPECT_FALSE(table.model("orun_1u").wheeled);
  EXPECT_THROW(table.model("orun_2"), std::invalid_argument);
}

// A small complete table; each case below breaks one thing in it.
std::string table_text(const std::string& arm_extra, const std::string& lift_extra) {
  // The text is YAML flow mappings; arm_extra is spliced just before the defaults' arm map closes
  // and lift_extra before orun_1u's lift_body map closes, so each must begin with ", ". Joint
  // entries are four-number lists [lower, upper, velocity, effort].
  return R"(
defaults:
  upper_body: {chest_depth: 0.2, chest_width: 0.24, chest_height: 0.38, shoulder_height: 0.3, shoulder_y: 0.2,
               shoulder_mount_y: 0.14, neck_height: 0.38, neck_length: 0.1, head_size: 0.18,
               head_j1: [-1, 1, 2, 20], head_j2: [-1, 1, 2, 20], head_j3: [-1, 1, 2, 20]}
  arm: {shoulder_drop: 0.08, upper_arm: 0.3, elbow_drop: 0.08, forearm: 0.3, flange: 0.03, wrist_to_ee: 0.1,
        upper_radius: 0.045, fore_radius: 0.04, wrist_radius: 0.035, j1: [-1, 1, 2, 80], j2: [-1, 1, 2, 80],
        j3: [-1, 1, 2, 80], j4: [-1, 1, 2, 80], j5: [-1, 1, 2, 80], j6: [-1, 1, 2, 80], j7: [-1, 1, 2, 80])" +
         arm_extra + R"(}
  gripper: {palm_length: 0.04, palm_width: 0.09, palm_thickness: 0.05, jaw_length: 0.06, jaw_thickness: 0.012,
            jaw_depth: 0.03, jaw_gap: 0.012, travel: [0, 0.04, 0.1, 40]}
  hand: {palm_length: 0.1, palm_width: 0.085, palm_thickness: 0.03, finger_radius: 0.009,
         fingers: [{name: ff, offset: 0.03, proximal: 0.045, distal: 0.035}], thumb_base: 0.025,
         thumb_proximal: 0.04, thumb_distal: 0.035, thumb_j0: [0, 1, 3, 2], thumb_j1: [0, 1, 3, 2],
         thumb_j2: [0, 1, 3, 2], finger_j1: [0, 1, 3, 2], finger_j2: [0, 1, 3, 2]}
models:
  orun_1u:
    lift_body: {foot_size: 0.5, foot_height: 0.05, column_radius: 0.08, column_height: 0.3, lift_height: 0.7,
                mast_length: 0.6, carriage_size: 0.18, flip_height: 0.3, flip: [-0.3, 0.9, 1, 300])" +
         lift_extra + R"(}
)";
}

TEST(RobotGenerator, TableErrorsNameTheKey) {
  // With the lift entry present the table parses and its upper bound reads back as 0.2, so each
  // case below fails only because of its own change.
  const std::string lift = ", lift: [-0.2, 0.2, 0.2, 500]";
  EXPECT_EQ(parse_dimensions(table_text("", lift), "t.yaml").model("orun_1u").lift_body.lift.upper, 0.2);

  struct Case {
    std::string arm_extra, lift_extra, message;
  };
  // Each message starts with the file name passed to parse_dimensions, then the slash-separated
  // key path; the misspelt uper_arm sits in the defaults' arm map, yet is reported under
  // models/orun_1u/arm.
  const std::vector<Case> cases = {
      {"", "", "t.yaml: 'models/orun_1u/lift_body/lift' is missing"},
      {", uper_arm: 0.3", lift, "t.yaml: 'models/orun_1u/arm/uper_arm' is not a known key"},
      {"", ", lift: [-0.2, 0.2]", "t.yaml: 'models/orun_1u/lift_body/lift' is not [lower, upper, velocity, effort]"},
      {"", ", lift: [-0.2, x, 0.2, 500]", "t.yaml: 'models/orun_1u/lift_body/lift' holds a value that is not a number"},
  };
  // A table that parses without throwing is reported with ADD_FAILURE; only runtime_error is
  // caught, so any other exception type fails the test.
  for (const auto& c : cases) {
    try {
      parse_dimensions(table_text(c.arm_extra, c.lift_extra), "t.yaml");
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace plenix::tools::robot_gen
