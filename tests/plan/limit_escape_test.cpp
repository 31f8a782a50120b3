/*
 * Tests the joint-limit helpers. They find which joints of the given frames' chains lie within a
 * band of a position limit, choose a target that moves those joints away while keeping them a band
 * inside their range, and step from one configuration towards another within velocity limits,
 * stopping before a collision.
 */
#include "plenix/plan/limit_escape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plan_test_support.hpp"

namespace plenix::plan {
namespace {

// Position index in q of the named joint.
int index_of(const platform::rigid::Model& model, const std::string& joint) {
  return model.joints[model.get_joint_id(joint)].idx_q;
}

// With a band of 0.05, left_j2 (0.03 from its upper limit) and left_j4 (0.01 from its lower limit)
// count, while left_j1 at 0.08 does not. right_j3 counts only when the right tip is among the
// frames. The result order is the same for either order of frames.
TEST(LimitEscape, JointsOnLimitsAreThoseOfTheFramesChainsWithinTheBand) {
  auto robot = testing::fixture_robot("two_arms.urdf");
  const auto& model = *robot->model;
  Eigen::VectorXd q = Eigen::VectorXd::Zero(model.nq());
  q[index_of(model, "left_j2")] = 1.5 - 0.03;    // on its upper limit
  q[index_of(model, "left_j4")] = -2.0 + 0.01;   // on its lower limit
  q[index_of(model, "left_j1")] = 2.5 - 0.08;    // outside the band
  q[index_of(model, "right_j3")] = -2.5 + 0.04;  // on a limit, other arm
  const auto left = model.get_frame_id("left_tip");
  const auto right = model.get_frame_id("right_tip");
  // The flag is true for the upper limit and false for the lower one.
  const LimitContact left_j2{index_of(model, "left_j2"), true};
  const LimitContact left_j4{index_of(model, "left_j4"), false};
  const LimitContact right_j3{index_of(model, "right_j3"), false};
  struct Case {
    const char* what;
    std::vector<platform::rigid::FrameIndex> frames;
    std::vector<LimitContact> expected;
  } cases[] = {
      {"left tip", {left}, {left_j2, left_j4}},
      {"both tips", {right, left}, {left_j2, left_j4, right_j3}},
      {"the fixed root", {model.get_frame_id("base")}, {}},
      {"no frame", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(joints_on_limits(model, q, c.frames, 0.05), c.expected);
  }
}

TEST(LimitEscape, EscapeTargetsLeaveTheLimitAndStayInsideTheRange) {
  auto robot = testing::fixture_robot("two_arms.urdf");
  const auto& model = *robot->model;
  const int j2 = index_of(model, "left_j2");  // range [-1.5, 1.5]
  const int j4 = index_of(model, "left_j4");  // range [-2, 2]
  Eigen::VectorXd q = Eigen::VectorXd::Constant(model.nq(), 0.3);
  q[j2] = 1.47;
  q[j4] = -1.99;
  struct Case {
    const char* what;
    std::vector<LimitContact> contacts;
    double distance;
    double j2;
    double j4;
  } cases[] = {
      {"off both limits", {{j2, true}, {j4, false}}, 0.2, 1.27, -1.79},
      {"one joint only", {{j4, false}}, 0.2, 1.47, -1.79},
      {"across the range: held inside the far band", {{j2, true}, {j4, false}}, 5.0, -1.45, 1.95},
      {"from the side opposite the limit it rested on", {{j2, false}}, 0.2, 1.45, -1.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Eigen::VectorXd target = escape_target(model, q, c.contacts, c.distance, 0.05);
    EXPECT_NEAR(target[j2], c.j2, 1e-12);
    EXPECT_NEAR(target[j4], c.j4, 1e-12);
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      if (i != j2 && i != j4) {
        EXPECT_EQ(target[i], q[i]) << i;
      }
    }
  }
}

// Step counts: 0.3 / 0.02 = 15 steps to 0.9. Going down, 0.6 − 17 × 0.02 = 0.26 is the last state
// before the margin. Unchecked, the full path takes 1.2 / 0.02 = 60 steps. A target of 1.2 is cut
// at the limit 1.0 after 20 steps, and a zero first rule gives no step.
TEST(LimitEscape, JointStepsKeepTheVelocityBoundAndStopBeforeACollision) {
  // The block collides with the sphere for |slide| < 0.2; velocity limit 1, so 0.02 per step.
  auto robot = testing::blocked_slider();
  const Eigen::VectorXd from = Eigen::VectorXd::Constant(1, 0.6);
  struct Case {
    const char* what;
    double to;
    StepRules rules;
    std::size_t steps;
    double last;
  } cases[] = {
      {"free path", 0.9, {0.02, 0.05, true, 0.0}, 15, 0.9},
      {"stops short of the margin", -0.6, {0.02, 0.05, true, 0.0}, 17, 0.26},
      {"collisions not avoided", -0.6, {0.02, 0.05, false, 0.0}, 60, -0.6},
      {"beyond the limit", 1.2, {0.02, 0.05, true, 0.0}, 20, 1.0},
      {"no way to move", 0.9, {0.0, 0.05, true, 0.0}, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<JointMap> path = joint_steps(*robot, from, Eigen::VectorXd::Constant(1, c.to), c.rules);
    ASSERT_EQ(path.size(), c.steps);
    if (path.empty()) continue;
    EXPECT_NEAR(path.back().at("slide"), c.last, 1e-9);
    double previous = from[0];
    for (const JointMap& q : path) {
      // No step may move farther than dt times the slider's velocity limit.
      EXPECT_LE(std::abs(q.at("slide") - previous), c.rules.dt * robot->model->velocity_limit[0] + 1e-12);
      previous = q.at("slide");
    }
  }
}

}  // namespace
}  // namespace plenix::plan
