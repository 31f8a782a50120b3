/*
 * Tests the otg Generator, which turns an InputParameter into a time-synchronised, jerk-limited
 * Trajectory. The input holds the current and target state with per-joint velocity, acceleration
 * and jerk limits. update fills an OutputParameter with the next control-cycle sample and returns
 * a Result, and pass_to_input feeds that sample back as the new current state. calculate plans a
 * whole Trajectory at once. The tests check multi-segment runs against the limits by finite
 * differences, the duration set by the slowest joint, and the rejection of states and limits the
 * generator cannot plan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "plenix/platform/otg/generator.hpp"

namespace plenix::platform::otg {
namespace {

InputParameter make_input(const Eigen::VectorXd& start, const Eigen::VectorXd& target, const Eigen::VectorXd& v,
                          const Eigen::VectorXd& a, const Eigen::VectorXd& j) {
  // Fields not set here keep their defaults for the given size; the reject test treats those
  // defaults as an accepted state and spoils one of them per case.
  InputParameter input(static_cast<size_t>(start.size()));
  input.current_position = start;
  input.target_position = target;
  input.max_velocity = v;
  input.max_acceleration = a;
  input.max_jerk = j;
  return input;
}

// Steps one segment to its end; returns the samples (one row per control cycle).
Eigen::MatrixXd run_segment(Generator& generator, InputParameter& input, OutputParameter& output, int& calculations) {
  std::vector<Eigen::VectorXd> rows;
  Result result = Result::Working;
  // Steps until update stops returning Working; breaking on an error keeps a rejected input from
  // looping forever.
  while (result == Result::Working) {
    result = generator.update(input, output);
    EXPECT_FALSE(is_error(result)) << output.error_message;
    if (is_error(result)) break;
    // new_calculation marks the cycle on which a fresh trajectory was planned; each moving segment
    // is expected to plan once.
    calculations += output.new_calculation ? 1 : 0;
    rows.push_back(output.new_position);
    // Without feeding the output back, every update would start again from the same state.
    output.pass_to_input(input);
  }
  Eigen::MatrixXd samples(static_cast<Eigen::Index>(rows.size()), input.current_position.size());
  for (size_t k = 0; k < rows.size(); ++k) samples.row(static_cast<Eigen::Index>(k)) = rows[k].transpose();
  return samples;
}

TEST(Generator, SegmentsAreJerkLimitedSynchronisedAndExact) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(-2.0, 2.0), scale(0.5, 1.5);
  const int dof = 7;
  const double dt = 0.01;
  Eigen::VectorXd v(dof), a(dof), j(dof);
  for (int k = 0; k < dof; ++k) {
    // Limits are drawn per joint from a fixed seed, so every run of the test uses the same values.
    v[k] = 1.9 * scale(rng);
    a[k] = 5.2 * scale(rng);
    j[k] = 52.0 * scale(rng);
  }
  Eigen::MatrixXd waypoints(5, dof);
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < dof; ++k) waypoints(r, k) = pos(rng);
  // Row 3 copies row 2, so segment 3 starts at its own target.
  waypoints.row(3) = waypoints.row(2);  // a segment that does not move

  Generator generator(dof, dt);
  OutputParameter output(dof);
  InputParameter input = make_input(waypoints.row(0).transpose(), waypoints.row(0).transpose(), v, a, j);
  std::vector<Eigen::VectorXd> all{waypoints.row(0).transpose()};
  for (int segment = 1; segment < 5; ++segment) {
    input.current_position = waypoints.row(segment - 1).transpose();
    input.target_position = waypoints.row(segment).transpose();
    int calculations = 0;
    const Eigen::MatrixXd samples = run_segment(generator, input, output, calculations);
    const double duration = output.trajectory.duration();
    if (segment == 3) {
      // Already at the target: the generator reports it reached at once, without planning.
      EXPECT_EQ(calculations, 0);
      EXPECT_EQ(samples.rows(), 1);
    } else {
      EXPECT_EQ(calculations, 1);
      // There is one sample per cycle up to the end. The -1e-9 keeps a duration that is an exact
      // multiple of dt, such as 0.5 with dt 0.01, from rounding up one extra sample through
      // floating-point error.
      EXPECT_EQ(samples.rows(), static_cast<Eigen::Index>(std::ceil(duration / dt - 1e-9)));
    }
    // Every waypoint is reached exactly, at rest.
    EXPECT_EQ(samples.row(samples.rows() - 1), waypoints.row(segment));
    EXPECT_TRUE(output.new_velocity.isZero(0.0));
    // All joints finish together: one duration for every profile.
    for (const Profile& p : output.trajectory.profiles()) EXPECT_NEAR(p.duration(), duration, 1e-12);
    for (Eigen::Index r = 0; r < samples.rows(); ++r) all.push_back(samples.row(r).transpose());
  }
  // Finite differences over the whole run, across segment boundaries.
  const double tol = 1e-6;
  // Starts at 3 because the third difference needs four consecutive samples. all begins with the
  // first waypoint, so the checks also span segment joins.
  for (size_t k = 3; k < all.size(); ++k) {
    const Eigen::ArrayXd vel = (all[k] - all[k - 1]).array() / dt;
    const Eigen::ArrayXd acc = (all[k] - 2 * all[k - 1] + all[k - 2]).array() / (dt * dt);
    const Eigen::ArrayXd jerk = (all[k] - 3 * all[k - 1] + 3 * all[k - 2] - all[k - 3]).array() / (dt * dt * dt);
    // tol allows a relative 1e-6 above each limit for rounding in the differences.
    EXPECT_TRUE((vel.abs() <= v.array() * (1 + tol)).all()) << "sample " << k;
    EXPECT_TRUE((acc.abs() <= a.array() * (1 + tol)).all()) << "sample " << k;
    EXPECT_TRUE((jerk.abs() <= j.array() * (1 + tol)).all()) << "sample " << k;
  }
}

TEST(Generator, TheSlowestJointSetsTheDurationAndFinalStateIsPrecise) {
  const Eigen::Vector3d start(0.0, 0.0, 1.0), target(1.0, 0.1, -1.0);
  const Eigen::Vector3d v(1.0, 1.0, 4.0), a(2.0, 2.0, 8.0), j(10.0, 10.0, 40.0);
  Generator generator(3, 0.001);
  Trajectory trajectory;
  // Working from calculate means that a plan was made, not that the motion has finished.
  ASSERT_EQ(generator.calculate(make_input(start, target, v, a, j), trajectory), Result::Working);
  EXPECT_NEAR(trajectory.duration(), 1.7, 1e-12);  // joint 0: 1/1 + 1/2 + 2/10
  Eigen::VectorXd q, qd, qdd;
  // Sampling a hair before the end checks that the profile itself arrives at the target at rest.
  trajectory.at_time(trajectory.duration() * (1 - 1e-13), q, qd, qdd);
  EXPECT_LT((q - target).cwiseAbs().maxCoeff(), 1e-8);
  EXPECT_LT(qd.cwiseAbs().maxCoeff(), 1e-8);
  EXPECT_LT(qdd.cwiseAbs().maxCoeff(), 1e-8);
}

TEST(Generator, RejectsInputsItCannotPlan) {
  const Eigen::Vector2d zero(0.0, 0.0), one(1.0, 1.0);
  struct Case {
    const char* label;
    std::function<void(InputParameter&)> spoil;
    Result expected;
    const char* mentions;
  };
  const std::vector<Case> cases{
      {"start acceleration", [](InputParameter& in) { in.current_acceleration[1] = 0.5; },
       Result::ErrorUnsupportedState, "current_acceleration[1]"},
      {"target acceleration", [](InputParameter& in) { in.target_acceleration[0] = -1.0; },
       Result::ErrorUnsupportedState, "target_acceleration[0]"},
      {"start velocity", [](InputParameter& in) { in.current_velocity[0] = 0.1; }, Result::ErrorUnsupportedState,
       "current_velocity[0]"},
      {"unset limit", [](InputParameter& in) { in.max_jerk[1] = std::nan(""); }, Result::ErrorInvalidInput,
       "max_jerk[1]"},
      {"zero limit", [](InputParameter& in) { in.max_velocity[0] = 0.0; }, Result::ErrorInvalidInput,
       "max_velocity[0]"},
      {"infinite target", [](InputParameter& in) { in.target_position[1] = INFINITY; }, Result::ErrorInvalidInput,
       "target_position[1]"},
      {"wrong size", [](InputParameter& in) { in.max_acceleration = Eigen::Vector3d::Ones(); },
       Result::ErrorInvalidInput, "max_acceleration has 3 entries"},
  };
  for (const auto& c : cases) {
    Generator generator(2, 0.01);
    InputParameter input = make_input(zero, one, one, one, one);
    c.spoil(input);
    OutputParameter output(2);
    // A sentinel position that update must leave untouched when it rejects the input.
    output.new_position = Eigen::Vector2d(0.25, 0.5);
    EXPECT_EQ(generator.update(input, output), c.expected) << c.label;
    // The error message must name the offending field and its index.
    EXPECT_NE(output.error_message.find(c.mentions), std::string::npos) << c.label << ": " << output.error_message;
    EXPECT_EQ(output.new_position, Eigen::Vector2d(0.25, 0.5)) << c.label;
  }
  // A zero cycle time is rejected at construction.
  EXPECT_THROW(Generator(2, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace plenix::platform::otg
