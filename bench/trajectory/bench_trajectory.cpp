#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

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

topp::Toppra make_toppra(const Eigen::MatrixXd& waypoints, int grid_points) {
  const Eigen::Index dof = waypoints.cols();
  return topp::Toppra(topp::CubicSplinePath(waypoints), topp::JointVelocityConstraint(Eigen::VectorXd::Constant(dof, 2.0)),
                      topp::JointAccelerationConstraint(Eigen::VectorXd::Constant(dof, 10.472)),
                      {.grid_points = grid_points});
}

// Duration over the duration on a 4001-point grid, minus one, in percent: mean and worst over
// random 10-waypoint paths.
struct DurationGap {
  double mean = 0.0, worst = 0.0;
};

constexpr int kGapPaths = 100;
constexpr int kReferenceGridPoints = 4001;

DurationGap duration_gap(int dof, int grid_points) {
  DurationGap gap;
  for (int seed = 0; seed < kGapPaths; ++seed) {
    const Eigen::MatrixXd waypoints = random_waypoints(10, dof, 1000 + static_cast<unsigned>(seed));
    const auto reference = make_toppra(waypoints, kReferenceGridPoints).compute_trajectory();
    const auto trajectory = make_toppra(waypoints, grid_points).compute_trajectory();
    if (!reference || !trajectory) return {std::nan(""), std::nan("")};
    const double percent = 100.0 * (trajectory->duration() / reference->duration() - 1.0);
    gap.mean += percent / kGapPaths;
    gap.worst = std::max(gap.worst, percent);
  }
  return gap;
}

// Spline, backward and forward passes and the constant-acceleration parameteriser; the
// counters give the duration gap to the 4001-point reference (grid 0 = automatic).
void BM_TimeOptimal(benchmark::State& state) {
  const int dof = static_cast<int>(state.range(0));
  const int grid_points = static_cast<int>(state.range(1));
  const Eigen::MatrixXd waypoints = random_waypoints(10, dof, 42);
  Eigen::Index points = 0;
  for (auto _ : state) {
    const topp::Toppra toppra = make_toppra(waypoints, grid_points);
    auto trajectory = toppra.compute_trajectory();
    if (!trajectory) state.SkipWithError("parameterisation failed");
    points = toppra.grid().size();
    benchmark::DoNotOptimize(trajectory);
  }
  static std::map<std::pair<int, int>, DurationGap> gaps;
  auto found = gaps.find({dof, grid_points});
  if (found == gaps.end()) found = gaps.emplace(std::make_pair(dof, grid_points), duration_gap(dof, grid_points)).first;
  state.counters["grid_points"] = static_cast<double>(points);
  state.counters["gap_mean_pct"] = found->second.mean;
  state.counters["gap_worst_pct"] = found->second.worst;
}
BENCHMARK(BM_TimeOptimal)
    ->ArgNames({"dof", "grid"})
    ->Args({7, 0})
    ->Args({7, 100})
    ->Args({14, 0})
    ->Args({14, 100})
    ->Unit(benchmark::kMicrosecond);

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
