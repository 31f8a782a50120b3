// One evaluation of the hybrid solver's objective (value and gradient, with the
// self-collision check) and one whole attempt, on the orun_1 arms.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/global_ik/hybrid_objective.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/robot_stage.hpp"

namespace {
using namespace plenix;
namespace rigid = platform::rigid;

// Shared inputs: the robot, one two-hand task with joint-limit bounds, and 64 collision-free start
// configurations.
struct Problem {
  std::shared_ptr<utils::RobotWrapper> robot;
  global_ik::HybridAttemptTask task;
  Eigen::MatrixXd starts;
};

const Problem& problem() {
  // Built once on first use, and seed 7 makes the goal and the starts repeat from run to run.
  static const Problem p = [] {
    disable_logging("plenix");
    MotionManager mm(test_support::robot_stage_only());
    Problem out;
    out.robot = mm.pin_robot();
    seed_random(7);
    // The goal configuration is collision-free, so its hand poses are reachable targets.
    const Eigen::VectorXd goal = utils::sample_states(*out.robot, {.collision_free = true}).row(0).transpose();
    for (const auto& [name, pose] : utils::compute_fk(*out.robot, goal, {"L_ee", "R_ee"}, false)) {
      out.task.target_poses.push_back(pose);
      out.task.target_frame_ids.push_back(out.robot->model->get_frame_id(name));
    }
    // One row per configuration coordinate, with the lower limit in column 0 and the upper limit
    // in column 1.
    out.task.bounds.resize(out.robot->nq(), 2);
    out.task.bounds.col(0) = out.robot->model->lower_position_limit;
    out.task.bounds.col(1) = out.robot->model->upper_position_limit;
    out.starts = utils::sample_states(*out.robot, {.collision_free = true, .num_of_samples = 64});
    enable_logging("plenix");
    return out;
  }();
  return p;
}

global_ik::HybridWorkspace workspace(const Problem& p) {
  global_ik::HybridWorkspace ws;
  ws.model = p.robot->model.get();
  ws.data = rigid::Data(*p.robot->model);
  ws.geometry = p.robot->collision_model.get();
  ws.geometry_data = *p.robot->collision_data;
  // Zero margins are set on the workspace's collision data, not on the robot's.
  ws.geometry_data.set_security_margins(0.0);
  return ws;
}

void BM_HybridObjective(benchmark::State& state) {
  const Problem& p = problem();
  global_ik::HybridWorkspace ws = workspace(p);
  global_ik::HybridObjective objective(*ws.model, ws.data, ws.geometry, &ws.geometry_data, p.task.target_poses,
                                       p.task.target_frame_ids, p.task.collision_penalty, state.range(0) != 0);
  Eigen::VectorXd gradient;
  Eigen::Index k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(objective(p.starts.row(k).transpose(), gradient));
    // k cycles through the 64 starts, so the timing averages over many points instead of one.
    k = (k + 1) % p.starts.rows();
  }
}
BENCHMARK(BM_HybridObjective)->Arg(0)->Arg(1);

void BM_HybridAttempt(benchmark::State& state) {
  const Problem& p = problem();
  global_ik::HybridWorkspace ws = workspace(p);
  // A local task copy lets initial_state change each iteration while the shared problem stays
  // fixed.
  global_ik::HybridAttemptTask task = p.task;
  Eigen::Index k = 0;
  for (auto _ : state) {
    task.initial_state = p.starts.row(k).transpose();
    // Each attempt runs from the next start in turn, wrapping after the last.
    benchmark::DoNotOptimize(global_ik::_optimize_state(task, ws));
    k = (k + 1) % p.starts.rows();
  }
}
BENCHMARK(BM_HybridAttempt)->Unit(benchmark::kMillisecond);

}  // namespace
