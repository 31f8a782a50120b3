/*
 * Times the whole-body IK stack on an arms-only robot with Google Benchmark, in three cases: a
 * full solve_ik through the placo-based solver, the engine's QP build and solve alone, and moving
 * an external obstacle through the pink-based solver. Each benchmark switches the library's
 * logging off before its loop and back on after it. Each one also records one size counter
 * (collision pairs or QP rows) once the loop has ended. The two placo benchmarks share
 * PlacoFixture, which builds the solver at a bent-arm start and takes its targets from the current
 * end-effector placements.
 */
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/placo_ik.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/arms_only.hpp"

namespace {

using Eigen::VectorXd;

// Every joint is at zero except both j4 joints, which are at -1.2 rad; every benchmark here starts
// from this configuration.
VectorXd bent_arms(const plenix::utils::RobotWrapper& robot) {
  VectorXd q = VectorXd::Zero(robot.nq());
  q(plenix::utils::get_q_idx_from_joint_name(robot, "L_arm_j4")) = -1.2;
  q(plenix::utils::get_q_idx_from_joint_name(robot, "R_arm_j4")) = -1.2;
  return q;
}

// Whole-body solver on orun_1's 14 arm joints with every task and constraint: both frame
// tasks, posture, regularisation, manipulability, joint and velocity limits, self-collision.
struct PlacoFixture {
  PlacoFixture() : robot(plenix::test_support::arms_only()), start(bent_arms(*robot)) {
    auto config = std::make_shared<plenix::configs::LocalPlacoIKConfig>();
    config->manipulability_weight = 1e-3;
    solver = std::make_unique<plenix::ik::LocalPlacoIKSolver>(robot, config, start);
    solver->add_posture_task();
    solver->add_target_frame("L_ee");
    solver->add_target_frame("R_ee");
    // Each target is the current end-effector placement with its y translation (row 1, column 3 of
    // the homogeneous matrix) shifted: -0.05 for L_ee and +0.05 for R_ee.
    for (const auto& [frame, dy] : {std::pair{"L_ee", -0.05}, std::pair{"R_ee", 0.05}}) {
      Eigen::Matrix4d pose = solver->engine().frame_placement(frame).to_homogeneous();
      pose(1, 3) += dy;
      targets.insert_or_assign(frame, pose);
    }
  }
  std::shared_ptr<plenix::utils::RobotWrapper> robot;
  VectorXd start;
  std::unique_ptr<plenix::ik::LocalPlacoIKSolver> solver;
  plenix::ik::TargetPoseMap targets;
};

// One solve_ik: engine solve, collision check of every pair, limit check (state reset each time).
void BM_PlacoSolveIk(benchmark::State& state) {
  plenix::disable_logging("plenix");
  PlacoFixture f;
  const plenix::ik::IKTargets request{.target_pose_dict = f.targets};
  for (auto _ : state) {
    // Putting the joints back at the start before each solve makes every iteration solve the same
    // problem; otherwise each solve would begin where the previous one ended.
    f.solver->set_joint_pos(f.start);
    const plenix::ik::IKResult result = f.solver->solve_ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
  // The counter is read once after the loop, so it does not add to the timed work.
  state.counters["constraint_pairs"] = static_cast<double>(f.solver->collision_constraint()->geometry().npairs());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_PlacoSolveIk)->Unit(benchmark::kMicrosecond);

// The engine's QP build and solve alone.
void BM_WholebodyEngineSolve(benchmark::State& state) {
  plenix::disable_logging("plenix");
  PlacoFixture f;
  // engine() is reached here only through a const reference, while solve() is called on it in the
  // loop; the const_cast makes that call possible.
  auto& engine = const_cast<plenix::platform::wholebody::KinematicsSolver&>(f.solver->engine());
  // One full solve_ik runs first, so the engine holds the tasks and targets. The joints then go
  // back to the start, so the timed solves begin from the bent-arm configuration.
  f.solver->solve_ik({.target_pose_dict = f.targets});
  f.solver->set_joint_pos(f.start);
  for (auto _ : state) {
    const VectorXd dq = engine.solve(false);
    benchmark::DoNotOptimize(dq.data());
  }
  state.counters["rows"] = static_cast<double>(engine.problem().G.rows());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_WholebodyEngineSolve)->Unit(benchmark::kMicrosecond);

// Moving an obstacle: placements, fresh collision data, collisions and distances of every
// pair, a new configuration and barrier.
void BM_ObstacleMove(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto robot = plenix::test_support::arms_only();
  plenix::ik::LocalPinkExtIKSolver solver(robot, std::make_shared<plenix::configs::LocalPinkExtIKConfig>(),
                                          bent_arms(*robot));
  solver.add_external_obstacle(plenix::test_support::fixture("obstacles/box.urdf"), Eigen::Vector3d(0.8, 0, 0.3),
                               std::nullopt, "box");
  double x = 0.8;
  for (auto _ : state) {
    // x climbs from 0.81 in steps of 0.01 until it passes 1.0, then wraps to 0.8. Every iteration
    // therefore gives the box a position different from the previous one.
    x = x > 1.0 ? 0.8 : x + 0.01;
    benchmark::DoNotOptimize(solver.update_obstacle_position("box", Eigen::Vector3d(x, 0, 0.3)));
  }
  state.counters["pairs"] = static_cast<double>(robot->collision_model->npairs());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_ObstacleMove)->Unit(benchmark::kMicrosecond);

}  // namespace
