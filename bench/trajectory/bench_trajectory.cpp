#include <benchmark/benchmark.h>

#include <random>

#include "plenix/platform/otg/generator.hpp"
#include "plenix/platform/topp/toppra.hpp"

namespace {

using namespace plenix::platform;

Eigen::MatrixXd random_waypoints(int count, int dof, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> joint(-1.5, 1.5);
  Eigen::MatrixXd w(count, dof);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < dof; ++j) w(i, j) = joint(rng);
  return w;
}

// Spline, backward and forward passes and the constant-acceleration parameteriser.
void BM_TimeOptimal(benchmark::State& state) {
  const int dof = static_cast<int>(state.range(0));
  const Eigen::MatrixXd waypoints = random_waypoints(10, dof, 42);
  const Eigen::VectorXd v = Eigen::VectorXd::Constant(dof, 2.0);
  const Eigen::VectorXd a = Eigen::VectorXd::Constant(dof, 10.472);
  for (auto _ : state) {
    topp::Toppra toppra(topp::CubicSplinePath(waypoints), topp::JointVelocityConstraint(v),
                        topp::JointAccelerationConstraint(a), {.grid_points = 100});
    auto trajectory = toppra.compute_trajectory();
    if (!trajectory) state.SkipWithError("parameterisation failed");
    benchmark::DoNotOptimize(trajectory);
  }
}
BENCHMARK(BM_TimeOptimal)->Arg(7)->Arg(14)->Unit(benchmark::kMicrosecond);

// One time-synchronised rest-to-rest segment for 7 joints.
void BM_JerkLimitedSegment(benchmark::State& state) {
  const int dof = 7;
  const Eigen::MatrixXd waypoints = random_waypoints(2, dof, 7);
  otg::Generator generator(dof, 0.01);
  otg::InputParameter input(dof);
  input.current_position = waypoints.row(0).transpose();
  input.target_position = waypoints.row(1).transpose();
  input.max_velocity = Eigen::VectorXd::Constant(dof, 1.92);
  input.max_acceleration = Eigen::VectorXd::Constant(dof, 5.24);
  input.max_jerk = Eigen::VectorXd::Constant(dof, 52.4);
  otg::Trajectory trajectory;
  for (auto _ : state) {
    const auto result = generator.calculate(input, trajectory);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(trajectory);
  }
}
BENCHMARK(BM_JerkLimitedSegment)->Unit(benchmark::kMicrosecond);

}  // namespace
