// Success rate and solve times of the global IK solvers on the two-arm models.
//
// Targets are the hand poses at seeded collision-free configurations. Counters:
// - success_%: both hands within 1 mm and 0.01 rad of their targets by forward kinematics of
//   the answer, collision-free and within the joint limits;
// - threshold_%: collision-free answers within the limits whose pose error is below the
//   solver's own threshold;
// - median_ms, p95_ms: solve time; failed: solves that raised; above_threshold: answers
//   returned with a pose error not below the threshold;
// - cpu_ms: mean processor time of a solve over all threads (less sensitive to other load
//   than the wall-clock times); threads: processors the pool may use.
// PLENIX_GLOBAL_IK_PAIRS overrides the number of pairs (1000 for the hybrid solver, 200 for
// the differential one).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace {
using namespace plenix;
namespace rigid = platform::rigid;

const std::vector<std::string> kHands = {"L_ee", "R_ee"};

int pair_count(int fallback) {
  const char* text = std::getenv("PLENIX_GLOBAL_IK_PAIRS");
  return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

double pose_error(utils::RobotWrapper& robot, const Eigen::VectorXd& q, const std::vector<rigid::SE3>& targets) {
  double error = 0.0;
  std::size_t i = 0;
  for (const auto& entry : utils::compute_fk(robot, q, kHands, false)) {
    error += rigid::log6(targets[i++].act_inv(entry.second)).squaredNorm();
  }
  return error;
}

double threshold_of(const configs::IKConfig& config) {
  if (const auto* hybrid = dynamic_cast<const configs::GlobalHybridIKConfig*>(&config))
    return hybrid->pose_error_threshold;
  if (const auto* pink = dynamic_cast<const configs::GlobalPinkIKConfig*>(&config)) return pink->pose_error_threshold;
  return 0.0;
}

void BM_GlobalIK(benchmark::State& state, const std::string& robot_type, const std::string& solver_name,
                 int default_pairs, double threshold_override = 0.0) {
  if (!configs::is_solver_available(solver_name)) {
    state.SkipWithError(("IK solver " + solver_name + " is not registered").c_str());
    for (auto _ : state) {
    }
    return;
  }
  disable_logging("plenix");
  MotionManager mm({.robot_type = robot_type,
                    .init_global_ik = false,
                    .init_local_ik = false,
                    .init_planner = false,
                    .init_trajectory_generator = false,
                    .init_trajectory_smoother = false,
                    .init_visualizer = false});
  const auto robot = mm.pin_robot();
  auto config = configs::get_ik_config(solver_name)->clone();
  if (threshold_override > 0.0) {
    if (auto* hybrid = dynamic_cast<configs::GlobalHybridIKConfig*>(config.get()))
      hybrid->pose_error_threshold = threshold_override;
    if (auto* pink = dynamic_cast<configs::GlobalPinkIKConfig*>(config.get()))
      pink->pose_error_threshold = threshold_override;
  }
  auto solver = configs::get_ik_solver(solver_name)(robot, config, mm.get_joint_pos());
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  const double threshold = threshold_of(*config);

  const int pairs = pair_count(default_pairs);
  seed_random(2026);
  const Eigen::MatrixXd goals = utils::sample_states(*robot, {.collision_free = true, .num_of_samples = pairs});

  std::vector<double> times_ms;
  double cpu_ms = 0.0;
  int successes = 0, within_threshold = 0, above_threshold = 0, failures = 0;
  for (auto _ : state) {
    for (Eigen::Index k = 0; k < goals.rows(); ++k) {
      ik::TargetPoseMap targets;
      std::vector<rigid::SE3> target_se3;
      for (const auto& [name, pose] : utils::compute_fk(*robot, goals.row(k).transpose(), kHands, false)) {
        targets.insert_or_assign(name, pose.to_homogeneous());
        target_se3.push_back(pose);
      }
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      std::optional<ik::IKResult> result;
      try {
        result = solver->solve_ik({.target_pose_dict = targets});
      } catch (const std::exception&) {
        ++failures;
      }
      times_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu_ms += 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      if (!result || !result->joint_positions) continue;
      const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(*robot, *result->joint_positions);
      const bool below = pose_error(*robot, q, target_se3) < threshold;
      if (!below) ++above_threshold;
      bool reached = true;
      std::size_t i = 0;
      for (const auto& entry : utils::compute_fk(*robot, q, kHands, false)) {
        const rigid::SE3& target = target_se3[i++];
        reached = reached && (entry.second.translation() - target.translation()).norm() < 1e-3 &&
                  rigid::log3(target.rotation().transpose() * entry.second.rotation()).norm() < 0.01;
      }
      const bool free = !utils::check_collisions_at_state(*robot, q).is_collision_present;
      const bool within_limits = utils::is_joints_within_limits(*robot, *result->joint_positions);
      if (reached && free && within_limits) ++successes;
      if (below && free && within_limits) ++within_threshold;
    }
  }
  std::sort(times_ms.begin(), times_ms.end());
  const auto at = [&](double fraction) {
    return times_ms[std::min(times_ms.size() - 1, static_cast<std::size_t>(fraction * times_ms.size()))];
  };
  state.counters["pairs"] = static_cast<double>(times_ms.size());
  state.counters["success_%"] = 100.0 * successes / static_cast<double>(times_ms.size());
  state.counters["threshold_%"] = 100.0 * within_threshold / static_cast<double>(times_ms.size());
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["cpu_ms"] = cpu_ms / static_cast<double>(times_ms.size());
  state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
  state.counters["failed"] = failures;
  state.counters["above_threshold"] = above_threshold;
  enable_logging("plenix");
}

BENCHMARK_CAPTURE(BM_GlobalIK, hybrid_orun_1, std::string("orun_1"), std::string("global_hybrid"), 1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GlobalIK, hybrid_orun_1_k7m2, std::string("orun_1_k7m2"), std::string("global_hybrid"), 1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// The record's threshold (0.001 on the squared sum) admits answers up to about 3 cm off; at
// 1e-7 (about 0.3 mm) only answers that meet the 1 mm criterion are accepted.
BENCHMARK_CAPTURE(BM_GlobalIK, hybrid_tight_orun_1, std::string("orun_1"), std::string("global_hybrid"), 1000, 1e-7)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GlobalIK, hybrid_tight_orun_1_k7m2, std::string("orun_1_k7m2"), std::string("global_hybrid"), 1000,
                  1e-7)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GlobalIK, pink_orun_1, std::string("orun_1"), std::string("global_pink"), 200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GlobalIK, pink_orun_1_k7m2, std::string("orun_1_k7m2"), std::string("global_pink"), 200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
