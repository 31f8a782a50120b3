/*
 * Benchmarks trajectory timing on seeded random joint-space paths. The time-optimal parameteriser
 * is timed at several joint counts and grid sizes, with counters comparing its durations to
 * solutions on a 4001-point grid. It is also timed against the reference engine in thread CPU
 * time. Separate benchmarks count the paths for which it returns no trajectory and time one
 * jerk-limited segment. Fixed seeds give every run the same waypoints.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "plenix/platform/otg/generator.hpp"
#include "plenix/platform/topp/toppra.hpp"
#include "reference/toppra.hpp"

namespace {

using namespace plenix::platform;

// One row per waypoint, each joint uniform in [−1.5, 1.5]. The same seed always yields the same
// matrix.
Eigen::MatrixXd random_waypoints(int count, int dof, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> joint(-1.5, 1.5);
  Eigen::MatrixXd w(count, dof);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < dof; ++j) w(i, j) = joint(rng);
  return w;
}

// Every joint gets the same limits: 2.0 on velocity and 10.472 on acceleration. grid_points is
// passed straight through to the engine.
topp::Toppra make_toppra(const Eigen::MatrixXd& waypoints, int grid_points) {
  const Eigen::Index dof = waypoints.cols();
  return topp::Toppra(topp::CubicSplinePath(waypoints), topp::JointVelocityConstraint(Eigen::VectorXd::Constant(dof, 2.0)),
                      topp::JointAccelerationConstraint(Eigen::VectorXd::Constant(dof, 10.472)),
                      {.grid_points = grid_points});
}

// Duration over the duration on a 4001-point grid, minus one, in percent: mean and worst over
// random 10-waypoint paths.
struct DurationGap {
  // Both fields are in percent. worst starts at 0, so if every gap is negative it reports 0.
  double mean = 0.0, worst = 0.0;
};

constexpr int kGapPaths = 100;
constexpr int kReferenceGridPoints = 4001;

// Solves 100 paths (seeds 1000 to 1099) twice each, on the 4001-point grid and at grid_points.
// Example: 10.1 s against 10.0 s adds 1% to worst and 0.01% to mean. A single failure on either
// grid returns NaN for both fields.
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
  // One fixed path (seed 42) is timed, so iterations differ only in timing noise.
  const Eigen::MatrixXd waypoints = random_waypoints(10, dof, 42);
  Eigen::Index points = 0;
  for (auto _ : state) {
    const topp::Toppra toppra = make_toppra(waypoints, grid_points);
    auto trajectory = toppra.compute_trajectory();
    if (!trajectory) state.SkipWithError("parameterisation failed");
    // Read from the grid the engine actually used, so grid 0 reports the automatically chosen
    // size.
    points = toppra.grid().size();
    benchmark::DoNotOptimize(trajectory);
  }
  // The cache runs duration_gap's 200 solves once per (dof, grid) across repetitions. Computing it
  // after the loop keeps it out of the timing.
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

// The engine against its frozen copy of commit 2190084 on the same random 10-waypoint paths,
// timed in turn (the order alternates) in thread CPU time, so the ratio holds on a loaded machine.
// CPU time of the calling thread, in seconds: other processes' load does not enter it.
double thread_seconds() {
  // CLOCK_THREAD_CPUTIME_ID counts only CPU time spent by this thread.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One template times both engines with identical code. The span covers construction as well as the
// solve, and `failed` latches any failure through the OR.
template <class Toppra, class Path, class Velocity, class Acceleration>
double timed_solve(const Eigen::MatrixXd& waypoints, int grid_points, bool& failed) {
  const Eigen::Index dof = waypoints.cols();
  const double start = thread_seconds();
  const Toppra toppra(Path(waypoints), Velocity(Eigen::VectorXd::Constant(dof, 2.0)),
                      Acceleration(Eigen::VectorXd::Constant(dof, 10.472)), {.grid_points = grid_points});
  const auto trajectory = toppra.compute_trajectory();
  benchmark::DoNotOptimize(trajectory);
  const double stop = thread_seconds();
  failed = failed || !trajectory;
  return stop - start;
}

void BM_TimeOptimalVsReference(benchmark::State& state) {
  namespace ref = plenix::bench::topp_reference;
  const int dof = static_cast<int>(state.range(0));
  const int grid_points = static_cast<int>(state.range(1));
  constexpr int kPaths = 20;
  std::vector<Eigen::MatrixXd> paths;
  // Twenty fixed paths (seeds 500 to 519) are built outside the timing loop.
  for (int k = 0; k < kPaths; ++k) paths.push_back(random_waypoints(10, dof, 500 + static_cast<unsigned>(k)));
  double current = 0.0, reference = 0.0;
  bool failed = false, reference_failed = false;
  bool current_first = true;
  for (auto _ : state) {
    for (const Eigen::MatrixXd& waypoints : paths) {
      const auto run_current = [&] {
        current += timed_solve<topp::Toppra, topp::CubicSplinePath, topp::JointVelocityConstraint,
                               topp::JointAccelerationConstraint>(waypoints, grid_points, failed);
      };
      const auto run_reference = [&] {
        reference += timed_solve<ref::Toppra, ref::CubicSplinePath, ref::JointVelocityConstraint,
                                 ref::JointAccelerationConstraint>(waypoints, grid_points, reference_failed);
      };
      if (current_first) {
        run_current();
        run_reference();
      } else {
        run_reference();
        run_current();
      }
      // The order flips after each path. Over 20 paths each engine runs first 10 times per
      // iteration.
      current_first = !current_first;
    }
  }
  if (failed) state.SkipWithError("parameterisation failed");
  // Per-solve averages: iterations × 20 solves per engine. A ratio below 1 means the current
  // engine used less CPU time.
  const double solves = static_cast<double>(state.iterations()) * kPaths;
  state.counters["current_us"] = 1e6 * current / solves;
  state.counters["reference_us"] = 1e6 * reference / solves;
  state.counters["ratio"] = current / reference;
  // Reference failures are only reported, while current failures mark the run as an error.
  state.counters["reference_failures"] = reference_failed ? 1.0 : 0.0;
}
BENCHMARK(BM_TimeOptimalVsReference)
    ->ArgNames({"dof", "grid"})
    ->Args({7, 100})
    ->Args({14, 100})
    ->Args({7, 0})
    ->Args({14, 0})
    ->Unit(benchmark::kMillisecond);

// Paths the engine finds no timing for, out of 100 random 7-joint paths of the given number of
// waypoints (every one of them is feasible: the limits are finite and positive).
void BM_TimeOptimalFailures(benchmark::State& state) {
  const int waypoints = static_cast<int>(state.range(0));
  const int grid_points = static_cast<int>(state.range(1));
  constexpr int kPaths = 100;
  int failures = 0;
  for (auto _ : state) {
    // Reset on each iteration, so the counter holds one pass over the 100 paths (seeds 7000 to
    // 7099). Iterations(1) makes that the only pass.
    failures = 0;
    for (int seed = 0; seed < kPaths; ++seed) {
      const auto trajectory =
          make_toppra(random_waypoints(waypoints, 7, 7000 + static_cast<unsigned>(seed)), grid_points).compute_trajectory();
      if (!trajectory) ++failures;
      benchmark::DoNotOptimize(trajectory);
    }
  }
  state.counters["paths"] = kPaths;
  state.counters["failures"] = failures;
}
BENCHMARK(BM_TimeOptimalFailures)
    ->ArgNames({"waypoints", "grid"})
    ->ArgsProduct({{20, 40, 80, 160}, {0, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One time-synchronised rest-to-rest segment for 7 joints.
void BM_JerkLimitedSegment(benchmark::State& state) {
  const int dof = 7;
  const Eigen::MatrixXd waypoints = random_waypoints(2, dof, 7);
  // The input and the trajectory object are reused, so each iteration recomputes the same segment.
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
