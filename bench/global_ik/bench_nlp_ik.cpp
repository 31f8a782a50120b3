// Success rate and solve times of the nonlinear-programme IK solver ("global_casadi_joint")
// on managers of orun_1 and orun_1_k7m2 (default locking: 14 arm joints, viewer off), with
// Newton steps on the exact Hessian ("exact_") and with the earlier limited-memory
// quasi-Newton steps and no time limit ("lm_", the solver as it was before), solving the
// same targets in turn so that both see the same machine load.
//
// Protocol: targets are the forward kinematics of both hands at seeded collision-free
// samples; every solve starts from the manager's initial configuration. A solve succeeds
// when independent forward kinematics puts both hands within the solver's own thresholds
// (position_error_threshold, orientation_error_threshold), the answer is collision-free and
// within limits. "strict_rate" uses 1 mm and 0.01 rad instead. Also reported per mode: the
// median, 95th percentile and largest solve time, the median and 95th percentile of IPOPT
// iterations, the median time per iteration, and how many solves ended with each IPOPT
// status ("status:<name>").
//
// Run: build/test/bench/global_ik/bench_nlp_ik [--benchmark_filter=orun_1_k7m2]

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/global_ik/global_casadi_joint_ik.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/robot_stage.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace {

constexpr int kTargets = 60;
const std::vector<std::string> kHands = {"L_ee", "R_ee"};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[k];
}

// Status and iteration count of the last solve, from the solver's debug line.
struct SolveStop {
  std::string status = "none";
  int iterations = 0;
};

SolveStop read_stop(const plenix::ScopedLogCapture& capture) {
  static const std::regex line("IPOPT stopped with (\\w+) after (\\d+) iterations");
  SolveStop stop;
  for (const std::string& message : capture.messages()) {
    std::smatch match;
    if (std::regex_search(message, match, line)) {
      stop.status = match[1];
      stop.iterations = std::stoi(match[2]);
    }
  }
  return stop;
}

// Figures of one mode over the protocol.
struct Tally {
  std::vector<double> times_ms, iterations, ms_per_iteration;
  std::map<std::string, int> statuses;
  int success = 0, strict = 0, answered = 0;

  void report(benchmark::State& state, const std::string& prefix) const {
    state.counters[prefix + "success_rate"] = static_cast<double>(success) / kTargets;
    state.counters[prefix + "strict_rate"] = static_cast<double>(strict) / kTargets;
    state.counters[prefix + "answered_rate"] = static_cast<double>(answered) / kTargets;
    state.counters[prefix + "median_ms"] = percentile(times_ms, 0.5);
    state.counters[prefix + "p95_ms"] = percentile(times_ms, 0.95);
    state.counters[prefix + "max_ms"] = percentile(times_ms, 1.0);
    state.counters[prefix + "median_iterations"] = percentile(iterations, 0.5);
    state.counters[prefix + "p95_iterations"] = percentile(iterations, 0.95);
    state.counters[prefix + "ms_per_iteration"] = percentile(ms_per_iteration, 0.5);
    for (const auto& [status, count] : statuses) state.counters[prefix + "status:" + status] = count;
  }
};

void BM_NlpProtocol(benchmark::State& state, const std::string& robot_type) {
  // Log records are captured (for the solver's status line) but not printed.
  const auto console = plenix::logger()->sinks();
  const auto console_level = console.front()->level();
  const auto logger_level = plenix::logger()->level();
  for (const auto& sink : console) sink->set_level(spdlog::level::off);
  plenix::logger()->set_level(spdlog::level::debug);
  plenix::MotionManager mm(plenix::test_support::robot_stage_only(robot_type));
  auto robot = mm.pin_robot();
  const Eigen::VectorXd start = mm.get_joint_pos();
  auto config = std::make_shared<plenix::configs::GlobalCasadiJointIKConfig>();
  auto exact = plenix::configs::get_ik_solver("global_casadi_joint")(robot, config, start);
  auto limited_memory = plenix::configs::get_ik_solver("global_casadi_joint")(robot, config, start);
  auto& lm = dynamic_cast<plenix::global_ik::GlobalCasadiJointIKSolver&>(*limited_memory);
  // The earlier steps, without a time limit, as they ran before.
  lm.set_solve_settings({.time_limit = std::numeric_limits<double>::infinity(), .exact_hessian = false});

  plenix::seed_random(2024);
  const Eigen::MatrixXd samples =
      plenix::utils::sample_states(*robot, {.collision_free = true, .num_of_samples = kTargets});

  auto solve = [&](plenix::ik::BaseIKSolver& solver, const plenix::ik::TargetPoseMap& targets, Tally& tally) {
    plenix::ScopedLogCapture capture;
    const auto t0 = std::chrono::steady_clock::now();
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = targets});
    tally.times_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    const SolveStop stop = read_stop(capture);
    ++tally.statuses[stop.status];
    tally.iterations.push_back(stop.iterations);
    if (stop.iterations > 0) tally.ms_per_iteration.push_back(tally.times_ms.back() / stop.iterations);
    if (!result.joint_positions) return;
    ++tally.answered;
    const Eigen::VectorXd q = plenix::utils::get_qpos_from_joint_dict(*robot, *result.joint_positions);
    double worst_position = 0.0, worst_angle = 0.0;
    for (const auto& [name, pose] : plenix::utils::compute_fk(*robot, q, kHands, false)) {
      const Eigen::Matrix4d target = targets.at(name);
      worst_position = std::max(worst_position, (pose.translation() - target.block<3, 1>(0, 3)).norm());
      worst_angle = std::max(
          worst_angle, plenix::platform::rigid::log3(target.block<3, 3>(0, 0).transpose() * pose.rotation()).norm());
    }
    const bool clean = !plenix::utils::check_collisions_at_state(*robot, q).is_collision_present &&
                       plenix::utils::is_joints_within_limits(*robot, *result.joint_positions);
    if (clean && worst_position <= config->position_error_threshold + 1e-6 &&
        worst_angle <= config->orientation_error_threshold + 1e-6) {
      ++tally.success;
    }
    if (clean && worst_position <= 1e-3 && worst_angle <= 0.01) ++tally.strict;
  };

  Tally exact_tally, lm_tally;
  for (auto _ : state) {
    for (int k = 0; k < kTargets; ++k) {
      plenix::ik::TargetPoseMap targets;
      for (const auto& [name, pose] : plenix::utils::compute_fk(*robot, samples.row(k).transpose(), kHands, false)) {
        targets.insert_or_assign(name, Eigen::MatrixXd(pose.to_homogeneous()));
      }
      solve(*exact, targets, exact_tally);
      solve(lm, targets, lm_tally);
    }
  }
  state.counters["targets"] = kTargets;
  exact_tally.report(state, "exact_");
  lm_tally.report(state, "lm_");
  for (const auto& sink : console) sink->set_level(console_level);
  plenix::logger()->set_level(logger_level);
}

BENCHMARK_CAPTURE(BM_NlpProtocol, orun_1, std::string("orun_1"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_NlpProtocol, orun_1_k7m2, std::string("orun_1_k7m2"))->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
