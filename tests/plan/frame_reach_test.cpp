#include "plenix/plan/frame_reach.hpp"

#include <gtest/gtest.h>

#include <random>

#include "plan_test_support.hpp"
#include "plenix/fk/fk.hpp"

namespace plenix::plan {
namespace {

TEST(FrameReach, EveryConfigurationKeepsTheFrameInsideItsBall) {
  struct Case {
    const char* urdf;
    const char* frame;
    Eigen::Vector3d centre;
    double radius;
  } cases[] = {
      // Shoulder at (0, 0.2, 0.1); links 0.3 and 0.25 to the tip.
      {"two_arms.urdf", "left_tip", {0.0, 0.2, 0.1}, 0.55},
      // One slider of travel 1 carrying the tip 0.1 ahead.
      {"plan/blocked_slider.urdf", "tip", {0.0, 0.0, 0.0}, 1.1},
      // Fixed to the root: no reach at all.
      {"two_arms.urdf", "base", {0.0, 0.0, 0.0}, 0.0},
  };
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto robot = testing::fixture_robot(c.urdf);
    const auto& model = *robot->model;
    const ReachBall ball = frame_reach(model, model.get_frame_id(c.frame));
    EXPECT_LT((ball.centre - c.centre).norm(), 1e-12);
    EXPECT_NEAR(ball.radius, c.radius, 1e-12);
    double farthest = 0.0;
    for (int i = 0; i < 200; ++i) {
      Eigen::VectorXd q(model.nq());
      for (int j = 0; j < model.nq(); ++j)
        q[j] = std::uniform_real_distribution<double>(model.lower_position_limit[j], model.upper_position_limit[j])(rng);
      if (i == 0) q.setZero();
      if (i == 1) q = model.upper_position_limit;
      const double distance = (fk::compute_fk(*robot, q, {c.frame}, false).at(c.frame).translation() - ball.centre).norm();
      EXPECT_LE(distance, ball.radius + 1e-12);
      farthest = std::max(farthest, distance);
    }
    // The bound is met: the stretched arm and the slider at its end reach it.
    EXPECT_NEAR(farthest, ball.radius, 1e-9);
  }
}

}  // namespace
}  // namespace plenix::plan
