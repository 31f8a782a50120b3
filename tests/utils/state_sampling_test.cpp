/*
 * Exercises sample_states on a small slider-arm fixture. Plain draws must fall inside each joint's
 * position limits, repeat under the same seed and honour the requested count. Collision-free mode
 * must keep only draws that check_collisions_at_state finds free, and must fail with a logged
 * message once its time budget runs out. Each test reseeds the shared random source first, so the
 * draws and therefore the outcomes repeat from run to run.
 */
#include "plenix/utils/state_sampling.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/utils/collision_check.hpp"
#include "fixtures.hpp"

namespace plenix::utils {
namespace {

using ::testing::ElementsAre;
using testing::fixture_path;
using testing::slider_arm;

// Column c of samples is joint c. A draw must lie in [lower, upper), and a joint whose lower limit
// is not below its upper limit may only yield the lower limit.
void expect_within_limits(const RobotWrapper& robot, const Eigen::MatrixXd& samples) {
  const auto& model = *robot.model;
  for (Eigen::Index r = 0; r < samples.rows(); ++r) {
    for (Eigen::Index c = 0; c < samples.cols(); ++c) {
      EXPECT_GE(samples(r, c), model.lower_position_limit(c));
      if (model.lower_position_limit(c) < model.upper_position_limit(c)) {
        EXPECT_LT(samples(r, c), model.upper_position_limit(c));
      } else {
        EXPECT_EQ(samples(r, c), model.lower_position_limit(c));
      }
    }
  }
}

TEST(SampleStates, PlainModeDrawsWithinTheLimits) {
  seed_random(7);
  auto robot = slider_arm();
  const Eigen::MatrixXd one = sample_states(*robot);
  EXPECT_EQ(one.rows(), 1);
  EXPECT_EQ(one.cols(), 4);
  const Eigen::MatrixXd many = sample_states(*robot, {.num_of_samples = 200, .timeout = 0.0});
  ASSERT_EQ(many.rows(), 200);
  expect_within_limits(*robot, many);
  // draws spread over the range rather than repeating one value
  EXPECT_GT(many.col(0).maxCoeff() - many.col(0).minCoeff(), 0.5);

  // A count of zero still yields a matrix with one column per joint, 0 by 4 here, while a negative
  // count is refused.
  EXPECT_EQ(sample_states(*robot, {.num_of_samples = 0}).rows(), 0);
  EXPECT_EQ(sample_states(*robot, {.num_of_samples = 0}).cols(), 4);
  EXPECT_THROW(sample_states(*robot, {.num_of_samples = -1}), InvalidArgumentError);
}

TEST(SampleStates, SeedingRepeatsTheDraws) {
  auto robot = slider_arm();
  seed_random(11);
  const Eigen::MatrixXd first = sample_states(*robot, {.num_of_samples = 3});
  seed_random(11);
  // EXPECT_EQ compares every entry exactly, so the same seed and the same request must give
  // identical matrices.
  EXPECT_EQ(sample_states(*robot, {.num_of_samples = 3}), first);
}

TEST(SampleStates, CollisionFreeModeKeepsOnlyFreeDraws) {
  seed_random(3);
  auto robot = slider_arm();
  const Eigen::MatrixXd samples = sample_states(*robot, {.collision_free = true, .num_of_samples = 50});
  ASSERT_EQ(samples.rows(), 50);
  expect_within_limits(*robot, samples);
  for (Eigen::Index r = 0; r < samples.rows(); ++r) {
    EXPECT_FALSE(check_collisions_at_state(*robot, samples.row(r).transpose()).is_collision_present);
    EXPECT_GT(samples(r, 0), -0.1);  // the arm sphere reaches the torso below -0.1
  }
  // A zero count returns an empty result even with a negative timeout, so a request for nothing
  // never times out.
  const Eigen::MatrixXd none = sample_states(*robot, {.collision_free = true, .num_of_samples = 0, .timeout = -1.0});
  EXPECT_EQ(none.size(), 0);
}

TEST(SampleStates, TimeOutWarnsTwiceThenFails) {
  struct Case {
    const char* urdf;
    int count;
    double timeout;
    const char* timeout_text;
    const char* accepted_line;
  };
  const Case cases[] = {
      // the budget is tested after the draw that completes the set too
      {"slider_arm.urdf", 1, 0.0, "0.0", "Only 1 states were sampled out of 1"},
      {"always_colliding.urdf", 2, 0.05, "0.05", "Only 0 states were sampled out of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urdf);
    seed_random(5);
    auto robot = load_robot(fixture_path(c.urdf), std::string());
    // slide above -0.1 is always free, so the one draw of the first case joins the set
    if (std::string(c.urdf) == "slider_arm.urdf") robot->model->lower_position_limit(0) = 0.0;
    // Each run must log the timeout message first and then the line reporting how many states were
    // accepted, and must throw that same timeout message.
    ScopedLogCapture capture;
    // The seconds appear exactly as spelled in timeout_text, so 0.0 and 0.05 must show up as those
    // strings.
    const std::string message = std::string("Sampling states timed out after ") + c.timeout_text + " seconds";
    try {
      sample_states(*robot, {.collision_free = true, .num_of_samples = c.count, .timeout = c.timeout});
      FAIL();
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_THAT(capture.messages(), ElementsAre(message, c.accepted_line));
  }
}

TEST(SampleStates, CollisionFreeModeNeedsTheCollisionParts) {
  auto robot = slider_arm();
  // With the collision parts removed, collision-free mode must throw RuntimeError instead of
  // sampling.
  robot->collision_data.reset();
  EXPECT_THROW(sample_states(*robot, {.collision_free = true}), RuntimeError);
  EXPECT_EQ(sample_states(*robot).rows(), 1);  // the plain mode does not check collisions
}

}  // namespace
}  // namespace plenix::utils
