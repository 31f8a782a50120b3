/*
 * Times the differential IK pieces on the two-arm model with Google Benchmark: a configuration
 * update that refreshes collision distances, a full QP step with two frame tasks and the
 * self-collision barrier, and the quadprog solve alone. Every case builds the same fixture over
 * one model, which is loaded through a function-local static. The QP-only case first runs one step
 * and copies the problem that step left, so its loop times the solver and nothing else.
 */
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plenix/platform/diffik/frame_task.hpp"
#include "plenix/platform/diffik/self_collision_barrier.hpp"
#include "plenix/platform/diffik/step.hpp"
#include "plenix/platform/qp/quadprog_solver.hpp"
#include "tests/support/arms_only.hpp"

namespace diffik = plenix::platform::diffik;
namespace rigid = plenix::platform::rigid;
using Eigen::VectorXd;

namespace {

// The two 7-joint arms of orun_1 with everything else locked at zero; pairs that the
// SRDF disables, and pairs whose objects ride on one joint, are left out.
struct ArmsModel {
  std::shared_ptr<const rigid::Model> model;
  std::shared_ptr<const rigid::GeometryModel> geometry;
};

const ArmsModel& arms_model() {
  // Function-local static, so the arms model is loaded once on first use and shared by every
  // benchmark.
  static const ArmsModel arms = [] {
    const auto robot = plenix::test_support::arms_only();
    return ArmsModel{robot->model, robot->collision_model};
  }();
  return arms;
}

// Both hands asked to move 5 cm towards each other from a bent-arm pose.
struct StepFixture {
  StepFixture()
      : configuration(arms_model().model, start_configuration(), 0.035, arms_model().geometry),
        left("L_ee", 50.0, 10.0),
        right("R_ee", 50.0, 10.0),
        barrier(300, 20.0, 1.0, 0.02),
        damping(VectorXd::Constant(configuration.model().nv(), 1e-12)) {
    // Targets are first copied from the current hand poses, so the only error the step sees is the
    // 5 cm y offset on each hand.
    left.set_target_from_configuration(configuration);
    right.set_target_from_configuration(configuration);
    rigid::SE3 l = *left.target(), r = *right.target();
    l.translation().y() -= 0.05;
    r.translation().y() += 0.05;
    left.set_target(l);
    right.set_target(r);
  }

  static VectorXd start_configuration() {
    const rigid::Model& model = *arms_model().model;
    VectorXd q = VectorXd::Zero(model.nq());
    for (const char* side : {"L", "R"}) {
      // Only each arm's j4 is set, to -1.2, and idx_q gives that joint's coordinate in q.
      q(model.joints[model.get_joint_id(std::string(side) + "_arm_j4")].idx_q) = -1.2;
    }
    return q;
  }

  diffik::Configuration configuration;
  diffik::FrameTask left;
  diffik::FrameTask right;
  diffik::SelfCollisionBarrier barrier;
  VectorXd damping;
  diffik::StepSolver step;
};

void BM_ConfigurationUpdate(benchmark::State& state) {
  StepFixture f;
  const VectorXd q = f.configuration.q();
  for (auto _ : state) {
    // Updating to the same q each time gives the per-call cost with identical work on every
    // iteration.
    f.configuration.update(q);
    // Touching the distance results keeps the update from being optimized away.
    benchmark::DoNotOptimize(f.configuration.collision_data().distance_results.data());
  }
  state.counters["pairs"] = static_cast<double>(f.configuration.num_collision_pairs());
}
BENCHMARK(BM_ConfigurationUpdate)->Unit(benchmark::kMicrosecond);

void BM_DifferentialStep(benchmark::State& state) {
  StepFixture f;
  for (auto _ : state) {
    // The returned velocity is never applied, so every iteration solves from the same
    // configuration.
    const VectorXd v = f.step.solve(f.configuration, {&f.left, &f.right}, 0.02, "quadprog", f.damping, {&f.barrier},
                                    false);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["barrier_rows"] = static_cast<double>(f.barrier.dimension(f.configuration));
}
BENCHMARK(BM_DifferentialStep)->Unit(benchmark::kMicrosecond);

void BM_DifferentialStepQpOnly(benchmark::State& state) {
  StepFixture f;
  // A warm-up solve fills the step's QP problem, and the loop then times quadprog on that one
  // problem.
  f.step.solve(f.configuration, {&f.left, &f.right}, 0.02, "quadprog", f.damping, {&f.barrier}, false);
  const plenix::platform::qp::Problem problem = f.step.problem();
  plenix::platform::qp::QuadprogSolver solver;
  plenix::platform::qp::Solution solution;
  for (auto _ : state) {
    solver.solve(problem, solution);
    benchmark::DoNotOptimize(solution.x.data());
  }
  // Every solve sees the same problem, so the last iteration count stands for all of them.
  state.counters["qp_iterations"] = solution.iterations;
}
BENCHMARK(BM_DifferentialStepQpOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
