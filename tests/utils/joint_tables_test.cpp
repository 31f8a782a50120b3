/*
 * Exercises the joint-table helpers on the slider arm fixture: name and index lookups, position
 * and velocity limits, building a configuration vector from a name-keyed mapping, and checking and
 * clipping positions against limits. Each test loads its own robot. Checks that log are wrapped in
 * a ScopedLogCapture so the count, order, text and level of warnings can be asserted. The last two
 * tests cover a model holding only its root joint and a wrapper with no model.
 */
#include "plenix/utils/joint_tables.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "fixtures.hpp"

namespace plenix::utils {
namespace {

using ::testing::ElementsAre;
using testing::slider_arm;

TEST(JointTables, NamesIndicesAndLimitsFollowModelJointOrder) {
  auto robot = slider_arm();
  EXPECT_THAT(get_joint_names(*robot), ElementsAre("slide", "elbow", "wrist", "pin"));
  EXPECT_EQ(get_q_idx_from_joint_name(*robot, "wrist"), 2);

  // Duplicates collapse and keys keep first-appearance order, so {pin, slide, pin} gives keys pin
  // then slide, while the values are the model-order indices 3 and 0.
  const JointIndexMap table = get_joint_name_to_q_idx_dict(*robot, {"pin", "slide", "pin"});
  EXPECT_THAT(table.keys(), ElementsAre("pin", "slide"));
  EXPECT_EQ(table.at("pin"), 3);
  EXPECT_EQ(table.at("slide"), 0);
  EXPECT_TRUE(get_joint_name_to_q_idx_dict(*robot, {}).empty());

  const JointLimits limits = get_joint_position_limits(*robot);
  EXPECT_THAT(limits.keys(), ElementsAre("slide", "elbow", "wrist", "pin"));
  EXPECT_EQ(limits.at("slide"), std::make_pair(-0.2, 0.5));
  EXPECT_EQ(limits.at("wrist"), std::make_pair(-1.2345, 1.5708));
  // Pin has equal bounds, a zero-width range; q_of defaults pin to this 0.25.
  EXPECT_EQ(limits.at("pin"), std::make_pair(0.25, 0.25));

  EXPECT_EQ(get_joint_velocity_limits(*robot), Eigen::Vector4d(0.5, 1.5, 2.5, 1.0));
  EXPECT_EQ(get_robot_dof(*robot), 4);
}

TEST(JointTables, UnknownJointNamesListTheModelJoints) {
  auto robot = slider_arm();
  const std::string available = "Available joints: ['slide', 'elbow', 'wrist', 'pin']";
  // Matching is exact and case-sensitive, and the root joint "universe" is not a valid target
  // either; "slide" is valid and comes first, so the error names only the second entry.
  for (const std::string name : {"universe", "Elbow", "ee_joint"}) {
    try {
      get_joint_name_to_q_idx_dict(*robot, {"slide", name});
      FAIL() << name;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(e.what(), "Joint " + name + " not found in the robot model. " + available);
    }
  }
}

TEST(JointTables, ConfigurationFromMappingNeedsExactlyTheModelJoints) {
  auto robot = slider_arm();
  // Inserted in an order unlike the model's; the vector comes back in model order slide, elbow,
  // wrist, pin.
  const JointMap shuffled{{"wrist", 0.3}, {"pin", 0.25}, {"slide", 0.1}, {"elbow", -0.2}};
  EXPECT_EQ(get_qpos_from_joint_dict(*robot, shuffled), Eigen::Vector4d(0.1, -0.2, 0.3, 0.25));

  JointMap extra = shuffled;
  extra.insert_or_assign("thumb", 0.0);
  JointMap missing = shuffled;
  missing.erase("pin");
  JointMap renamed = missing;
  renamed.insert_or_assign("Pin", 0.25);
  // An extra key, a missing key and a key differing only in case all raise the same error, so the
  // names must match the model's set exactly in both directions.
  for (const JointMap& bad : {extra, missing, renamed}) {
    try {
      get_qpos_from_joint_dict(*robot, bad);
      FAIL();
    } catch (const FailedPreconditionError& e) {
      EXPECT_STREQ(e.what(), "All joint names in joint_dict must be in the robot model and vice versa");
    }
  }
}

struct LimitCase {
  const char* joint;
  double position;
  bool within;
};

// Elbow limits are ±1.0 and wrist -1.2345..1.5708. The position is rounded to three decimals, ties
// to even, but the limit is not: 1.0005 becomes 1.000 and passes, and 1.0006 becomes 1.001 and
// fails. Wrist 1.5708 becomes 1.571, above its own upper limit, so it fails, and -1.2346 becomes
// -1.235, below -1.2345. NaN is never within.
TEST(JointLimitsCheck, RoundsPositionsToMillisWithTiesToEven) {
  auto robot = slider_arm();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const LimitCase cases[] = {
      {"elbow", 1.0004, true},   {"elbow", 1.0005, true},   {"elbow", 1.0006, false},
      {"elbow", -1.0005, true},  {"elbow", 1.0, true},      {"wrist", 1.5708, false},
      {"wrist", 1.5704, true},   {"wrist", -1.2345, true},  {"wrist", -1.2346, false},
      {"pin", 0.25, true},       {"pin", 0.2504, true},     {"elbow", nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.joint) + " " + std::to_string(c.position));
    ScopedLogCapture capture;
    EXPECT_EQ(is_joints_within_limits(*robot, JointMap{{c.joint, c.position}}), c.within);
    // An out-of-limit position logs exactly one record, an accepted one none.
    EXPECT_EQ(capture.records().size(), c.within ? 0u : 1u);
  }
}

TEST(JointLimitsCheck, WarnsForEveryViolationInMappingOrder) {
  auto robot = slider_arm();
  ScopedLogCapture capture;
  EXPECT_TRUE(is_joints_within_limits(*robot, JointMap{}));
  // Slide 0.0 passes silently; the two warnings come in mapping order, wrist before elbow, so
  // checking does not stop at the first violation.
  EXPECT_FALSE(is_joints_within_limits(*robot, JointMap{{"wrist", 2.0}, {"slide", 0.0}, {"elbow", 1.0006}}));
  EXPECT_THAT(capture.messages(), ElementsAre("Joint wrist is outside the limits: -1.2345 < 2.0 < 1.5708",
                                              "Joint elbow is outside the limits: -1.0 < 1.0006 < 1.0"));
  EXPECT_EQ(capture.records()[0].level, spdlog::level::warn);
}

TEST(JointLimitsCheck, UnknownNameIsAKeyErrorAfterEarlierWarnings) {
  auto robot = slider_arm();
  ScopedLogCapture capture;
  // The elbow warning is logged before thumb raises KeyError, so entries ahead of an unknown name
  // are still checked.
  EXPECT_THROW(is_joints_within_limits(*robot, JointMap{{"elbow", 3.0}, {"thumb", 0.0}}), KeyError);
  EXPECT_EQ(capture.messages().size(), 1u);
  EXPECT_THROW(clip_joint_positions_to_limits(*robot, JointMap{{"thumb", 0.0}}), KeyError);
}

TEST(JointLimitsClip, ClampsIntoTheBufferedRange) {
  auto robot = slider_arm();
  const JointMap input{{"elbow", 0.95}, {"wrist", -2.0}, {"slide", 0.1}};
  const JointMap plain = clip_joint_positions_to_limits(*robot, input);
  EXPECT_EQ(plain, (JointMap{{"elbow", 0.95}, {"wrist", -1.2345}, {"slide", 0.1}}));

  // The buffer narrows each range on both sides: elbow [-0.9, 0.9] pulls 0.95 down to 0.9, wrist
  // [-1.1345, 1.4708] lifts -2.0 to -1.1345, and slide [-0.1, 0.4] keeps 0.1 and the input key
  // order.
  const JointMap buffered = clip_joint_positions_to_limits(*robot, input, 0.1);
  EXPECT_THAT(buffered.keys(), ElementsAre("elbow", "wrist", "slide"));
  EXPECT_DOUBLE_EQ(buffered.at("elbow"), 0.9);
  EXPECT_DOUBLE_EQ(buffered.at("wrist"), -1.1345);
  EXPECT_DOUBLE_EQ(buffered.at("slide"), 0.1);
  EXPECT_EQ(input.at("elbow"), 0.95);  // input untouched

  // crossed bounds: the upper one wins; a negative buffer widens; NaN goes to the lower bound
  EXPECT_DOUBLE_EQ(clip_joint_positions_to_limits(*robot, JointMap{{"slide", 0.0}}, 0.4).at("slide"), 0.1);
  // Slide [-0.2, 0.5] with buffer 0.4 gives lower 0.2 above upper 0.1, so the previous line yields
  // 0.1; here elbow widened by 0.1 to [-1.1, 1.1] leaves 1.05 as is.
  EXPECT_DOUBLE_EQ(clip_joint_positions_to_limits(*robot, JointMap{{"elbow", 1.05}}, -0.1).at("elbow"), 1.05);
  // NaN with buffer 0.1 ends at elbow's buffered lower bound, -1.0 + 0.1.
  EXPECT_DOUBLE_EQ(
      clip_joint_positions_to_limits(*robot, JointMap{{"elbow", std::numeric_limits<double>::quiet_NaN()}}, 0.1)
          .at("elbow"),
      -0.9);
}

// A default-constructed model has only its root joint, so every table is empty and an empty
// mapping yields a length-0 vector.
TEST(JointTables, RootOnlyModelHasEmptyTables) {
  RobotWrapper robot(std::make_shared<RobotWrapper::Model>(), std::make_shared<RobotWrapper::GeometryModel>());
  EXPECT_TRUE(get_joint_names(robot).empty());
  EXPECT_TRUE(get_joint_position_limits(robot).empty());
  EXPECT_EQ(get_qpos_from_joint_dict(robot, JointMap{}).size(), 0);
  EXPECT_EQ(robot.nq(), 0);
}

TEST(JointTables, MissingModelIsReported) {
  // With null model pointers, get_joint_names throws RuntimeError with this exact message.
  RobotWrapper robot(nullptr, nullptr);
  try {
    get_joint_names(robot);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Model is not initialized.");
  }
}

}  // namespace
}  // namespace plenix::utils
