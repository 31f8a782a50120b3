/*
 * Times QuadprogSolver on one seeded problem shaped like a differential-IK step, with 0, 100 or
 * 300 inequality rows. It reports microseconds per solve and the iteration count of the last
 * solve, and marks the run as an error if that solve fails.
 */
#include <random>

#include <benchmark/benchmark.h>

#include "plenix/platform/qp/quadprog_solver.hpp"

namespace qp = plenix::platform::qp;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// A problem shaped like one differential-IK step: 14 velocities, two 6-D frame
// tasks, tiny damping, box bounds and `rows` linear barrier rows of which a few bind.
qp::Problem ik_shaped_problem(int rows) {
  const int n = 14;
  // The Jacobian and the error are drawn first from seed 3, so they are identical for every row
  // count.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const auto random = [&](int r, int c) {
    return MatrixXd::NullaryExpr(r, c, [&] { return uniform(rng); }).eval();
  };
  const MatrixXd jacobian = random(12, n);
  const VectorXd error = 0.05 * random(12, 1);
  qp::Problem p;
  p.H = 50.0 * jacobian.transpose() * jacobian + 1e-12 * MatrixXd::Identity(n, n);
  p.c = -50.0 * jacobian.transpose() * error;
  p.G = random(rows, n);
  // Every h entry is at least 0.02, and the bounds bracket zero, so x = 0 meets every row and the
  // problem is always feasible.
  p.h = 0.02 + 0.2 * random(rows, 1).array().abs();
  p.lb = VectorXd::Constant(n, -0.05);
  p.ub = VectorXd::Constant(n, 0.05);
  return p;
}

void BM_QuadprogIkShaped(benchmark::State& state) {
  const qp::Problem problem = ik_shaped_problem(static_cast<int>(state.range(0)));
  qp::QuadprogSolver solver;
  qp::Solution solution;
  for (auto _ : state) {
    solver.solve(problem, solution);
    benchmark::DoNotOptimize(solution.x.data());
  }
  // The iteration count comes from the last solve of the loop.
  state.counters["iterations"] = solution.iterations;
  if (!solution.solved()) state.SkipWithError("not solved");
}
BENCHMARK(BM_QuadprogIkShaped)->Arg(0)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
