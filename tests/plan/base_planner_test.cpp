/*
 * Tests the planner interface: that it keeps its robot, config and degrees of freedom, that its
 * planning operations refuse to run, and how its input checks treat configuration and pose
 * requests. ProbePlanner exposes the protected checks and forwards planning to the base class. The
 * slider-arm fixture gives known joint limits. Mismatched keys throw FailedPreconditionError with
 * a listing of the keys, while out-of-limit states only log warnings, which ScopedLogCapture
 * collects.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plan_test_support.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/plan/base_planner.hpp"
#include "plenix/utils/robot_loading.hpp"

namespace plenix::plan {
namespace {

using testing::joints;
namespace rigid = platform::rigid;

// The interface with its checks opened; its planning operations are the interface's own.
class ProbePlanner : public BasePlanner {
 public:
  using BasePlanner::_validate_plan_to_configuration_inputs;
  using BasePlanner::_validate_plan_to_pose_inputs;
  using BasePlanner::BasePlanner;
  // Forwards to the base implementation, which throws NotImplementedError.
  Plan plan_to_pose(const JointMap& start, const PoseMap& goal) override { return BasePlanner::plan_to_pose(start, goal); }
  Plan plan_to_configuration(const JointMap& start, const JointMap& goal) override {
    return BasePlanner::plan_to_configuration(start, goal);
  }
};

// Slider arm: slide [-0.2, 0.5], elbow [-1, 1], wrist [-1.2345, 1.5708], pin [0.25, 0.25].
std::shared_ptr<utils::RobotWrapper> slider_arm() {
  // Loads the arm from its URDF and SRDF fixtures.
  return utils::load_robot(testing::fixture("utils/slider_arm.urdf"), testing::fixture("utils/slider_arm.srdf"));
}

// Builds a mapping in model joint order. The pin defaults to 0.25, the only value its limits
// allow.
JointMap arm(double slide, double elbow, double wrist, double pin = 0.25) {
  return joints({"slide", "elbow", "wrist", "pin"}, {slide, elbow, wrist, pin});
}

// Returns the message of a FailedPreconditionError, or an empty string when nothing is thrown;
// other exceptions propagate.
template <typename F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const FailedPreconditionError& e) {
    return e.what();
  }
  return "";
}

TEST(BasePlanner, KeepsRobotRecordAndDof) {
  auto robot = slider_arm();
  auto config = std::make_shared<const configs::InterpolationPlannerConfig>();
  ProbePlanner planner(robot, config);
  EXPECT_EQ(planner.robot(), robot);
  EXPECT_EQ(planner.config(), config);
  // The pin counts among the degrees of freedom despite its zero-width range: four in all.
  EXPECT_EQ(planner.dof(), 4);
  try {
    planner.plan_to_configuration(arm(0, 0, 0), arm(0, 0, 0));
    ADD_FAILURE() << "no error";
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Subclasses must implement this method");
  }
  EXPECT_THROW(planner.plan_to_pose(arm(0, 0, 0), {}), NotImplementedError);
}

struct ConfigurationCase {
  const char* name;
  JointMap start;
  JointMap goal;
  std::string error;                  // empty: passes
  std::vector<std::string> warnings;  // in order
};

TEST(BasePlanner, ConfigurationInputChecks) {
  // Lines after the first in the key-mismatch message are indented by 13 spaces.
  const std::string pad(13, ' ');
  const std::string names = "['slide', 'elbow', 'wrist', 'pin']";
  // Both mappings must have the robot's own joint names: matching keys alone ("knee", or two empty
  // maps) still fail, while the order of the keys does not matter. Keys are listed in each
  // mapping's own order. Limits only warn, and once the start is out of limits, the goal is not
  // reported.
  const ConfigurationCase cases[] = {
      {"any key order", arm(0.1, 0.2, 0.3), joints({"pin", "wrist", "elbow", "slide"}, {0.25, 0, 0, 0}), "", {}},
      {"empty mappings", {}, {}, "Start and goal dictionaries must have the same keys\n" + pad + "start_qpos_dict keys: []\n" + pad + "goal_qpos_dict keys: []\n" + pad + "robot joint names: " + names, {}},
      {"goal lacks a joint", arm(0, 0, 0), joints({"slide", "elbow", "wrist"}, {0, 0, 0}),
       "Start and goal dictionaries must have the same keys\n" + pad + "start_qpos_dict keys: " + names + "\n" + pad +
           "goal_qpos_dict keys: ['slide', 'elbow', 'wrist']\n" + pad + "robot joint names: " + names,
       {}},
      {"same keys, not the robot's", joints({"slide", "knee"}, {0, 0}), joints({"knee", "slide"}, {0, 0}),
       "Start and goal dictionaries must have the same keys\n" + pad + "start_qpos_dict keys: ['slide', 'knee']\n" + pad +
           "goal_qpos_dict keys: ['knee', 'slide']\n" + pad + "robot joint names: " + names,
       {}},
      {"both outside: only the start is reported", arm(0.6, 0, 0), arm(0, 2.0, 0), "",
       {"Joint slide is outside the limits: -0.2 < 0.6 < 0.5", "Start state is out of joint limits"}},
      {"goal outside", arm(0, 0, 0), arm(0, 0, -1.3), "",
       {"Joint wrist is outside the limits: -1.2345 < -1.3 < 1.5708", "Goal state is out of joint limits"}},
  };
  ProbePlanner planner(slider_arm(), std::make_shared<const configs::InterpolationPlannerConfig>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures log messages for this case only, so warnings from one case do not leak into the
    // next.
    ScopedLogCapture capture;
    EXPECT_EQ(failure([&] { planner._validate_plan_to_configuration_inputs(c.start, c.goal); }), c.error);
    EXPECT_EQ(capture.messages(), c.warnings);
  }
}

TEST(BasePlanner, PoseInputChecksCompareFrameSetsOnly) {
  ProbePlanner planner(slider_arm(), std::make_shared<const configs::InterpolationPlannerConfig>());
  // One default pose for every frame: only frame names matter to this check.
  const rigid::SE3 pose;
  const PoseMap ab{{"a", pose}, {"b", pose}};
  const PoseMap ba{{"b", pose}, {"a", pose}};
  const PoseMap abc{{"a", pose}, {"b", pose}, {"c", pose}};
  // Empty maps and maps in a different order pass. A frame present in only one map fails,
  // whichever side has it.
  EXPECT_EQ(failure([&] { planner._validate_plan_to_pose_inputs({}, {}); }), "");
  EXPECT_EQ(failure([&] { planner._validate_plan_to_pose_inputs(ab, ba); }), "");
  EXPECT_EQ(failure([&] { planner._validate_plan_to_pose_inputs(ab, abc); }),
            "Start and goal pose dictionaries must have the same frame names as keys");
  EXPECT_EQ(failure([&] { planner._validate_plan_to_pose_inputs(abc, ab); }),
            "Start and goal pose dictionaries must have the same frame names as keys");
}

}  // namespace
}  // namespace plenix::plan
