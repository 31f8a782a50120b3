#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "plenix/platform/otg/profile.hpp"

namespace plenix::platform::otg {
namespace {

struct DurationCase {
  double distance, v, a, j, expected;
};

class MinDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(MinDuration, MatchesTheTextbookFormula) {
  const auto& c = GetParam();
  EXPECT_NEAR(Profile::min_duration(c.distance, c.v, c.a, c.j), c.expected, 1e-12);
}

// Cruise: D/v + v/a + a/j. Plateau, no cruise: a/j + sqrt(a^2/j^2 + 4D/a). Neither: (32 D / j)^(1/3).
INSTANTIATE_TEST_SUITE_P(
    Cases, MinDuration,
    testing::Values(DurationCase{1.0, 1.0, 2.0, 10.0, 1.0 + 0.5 + 0.2},
                    DurationCase{0.5, 1.0, 2.0, 10.0, 0.2 + std::sqrt(0.04 + 1.0)},
                    DurationCase{0.1, 1.0, 2.0, 10.0, std::cbrt(32.0 * 0.1 / 10.0)},
                    // Velocity limit below a^2/j: the acceleration limit is never reached.
                    DurationCase{2.0, 0.5, 5.0, 10.0, 2.0 / 0.5 + 2.0 * std::sqrt(0.5 / 10.0)},
                    DurationCase{0.0, 1.0, 1.0, 1.0, 0.0}));

// Samples a profile densely and checks limits, the end state and the duration.
void expect_valid(const Profile& p, double start, double target, double v, double a, double j, double duration) {
  EXPECT_NEAR(p.duration(), duration, 1e-12 * std::max(1.0, duration));
  const double tol = 1e-9;
  for (int k = 0; k <= 4000; ++k) {
    const JointState s = p.at_time(duration * k / 4000.0);
    EXPECT_LE(std::abs(s.velocity), v * (1 + tol));
    EXPECT_LE(std::abs(s.acceleration), a * (1 + tol));
    EXPECT_LE(std::abs(s.jerk), j * (1 + tol));
  }
  const JointState end = p.at_time(duration * (1.0 - 1e-12));
  EXPECT_NEAR(end.position, target, 1e-8);
  EXPECT_NEAR(end.velocity, 0.0, 1e-8);
  EXPECT_NEAR(end.acceleration, 0.0, 1e-8);
  EXPECT_EQ(p.at_time(duration + 1.0).position, target);
  EXPECT_EQ(p.at_time(-1.0).position, start);
}

TEST(Profile, ReachesTheTargetWithinTheLimitsForMinimalAndLongerDurations) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(-3.0, 3.0), lim(0.2, 3.0), stretch(1.0, 4.0);
  for (int trial = 0; trial < 200; ++trial) {
    const double start = pos(rng), target = pos(rng);
    const double v = lim(rng), a = 3.0 * lim(rng), j = 30.0 * lim(rng);
    const double fastest = Profile::min_duration(std::abs(target - start), v, a, j);
    const double duration = trial % 2 == 0 ? fastest : fastest * stretch(rng);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " duration " << duration);
    expect_valid(Profile::rest_to_rest(start, target, v, a, j, duration), start, target, v, a, j, duration);
  }
}

TEST(Profile, ShortMovesStretchedFarBeyondTheirMinimum) {
  // Tiny distance over a long time: no acceleration plateau, long cruise at a low peak velocity.
  const Profile p = Profile::rest_to_rest(0.0, 1e-4, 2.0, 5.0, 50.0, 3.0);
  expect_valid(p, 0.0, 1e-4, 2.0, 5.0, 50.0, 3.0);
  EXPECT_LT(p.peak_velocity(), 1e-4);
}

}  // namespace
}  // namespace plenix::platform::otg
