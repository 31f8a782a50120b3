// Iteration counts, success rates and solve times of the nonlinear-programme IK solver
// ("global_casadi_joint") on managers of orun_1 and orun_1_k7m2 (default locking: 14 arm
// joints, viewer off).
//
// Protocol: reachable targets are the forward kinematics of both hands at 200 seeded
// collision-free samples; unreachable ones are 20 of them with one or both hand positions
// moved 1-2 m away from the robot's origin. Every solve starts from the manager's initial
// configuration. Modes:
//   default      the solver's default settings (its iteration limit, no time limit)
//   unbounded    no iteration limit but the record's max_iterations, no time limit: the
//                iterations each target needs, from which the default limit is chosen
//   lm           the earlier limited-memory quasi-Newton steps, unbounded likewise
// A solve succeeds when independent forward kinematics puts both hands within the solver's
// own thresholds (position_error_threshold, orientation_error_threshold), the answer is
// collision-free and within limits. "strict_rate" uses 1 mm and 0.01 rad instead.
//
// Reported: rates; IPOPT iterations (median, 90th, 99th percentile, largest); processor time
// of the solving thread per solve (median, 95th percentile, largest) and per iteration
// (median, largest); the iterations, time and status of the slowest solve ("slowest_") and
// of the solve with the most iterations ("longest_"); how many solves ended with each IPOPT
// status ("status:<name>"). The default and unreachable modes solve every target three
// times, in three passes: a solve's time is the least of its three (the one least disturbed
// by the rest of the machine), and "repeat_mismatches" counts repeats that differed from the
// first pass in iterations or answer (0 when the outcome depends on the input only). Times
// are only comparable when the process is pinned to one quiet CPU:
//
//   taskset -c 3 build/release/bench/global_ik/bench_nlp_ik --benchmark_filter='/default|/unreachable'

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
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

constexpr int kReachable = 200;
constexpr int kUnreachable = 20;
const std::vector<std::string> kHands = {"L_ee", "R_ee"};

enum class Mode { Default, Unbounded, LimitedMemory };

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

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

struct Solve {
  SolveStop stop;
  double cpu_ms = 0.0;
};

bool same_outcome(const plenix::ik::IKResult& a, const plenix::ik::IKResult& b) {
  if (a.joint_positions.has_value() != b.joint_positions.has_value() || a.in_collision != b.in_collision) return false;
  return !a.joint_positions || a.joint_positions->values() == b.joint_positions->values();
}

// Figures of one mode over one target set.
struct Tally {
  std::vector<Solve> solves;
  int repeat_mismatches = 0;
  int success = 0, strict = 0, answered = 0;

  void report(benchmark::State& state) const {
    const double count = static_cast<double>(solves.size());
    std::vector<double> iterations, cpu_ms, ms_per_iteration;
    std::map<std::string, int> statuses;
    const Solve* slowest = nullptr;
    const Solve* longest = nullptr;
    for (const Solve& s : solves) {
      iterations.push_back(s.stop.iterations);
      cpu_ms.push_back(s.cpu_ms);
      if (s.stop.iterations > 0) ms_per_iteration.push_back(s.cpu_ms / s.stop.iterations);
      ++statuses[s.stop.status];
      if (!slowest || s.cpu_ms > slowest->cpu_ms) slowest = &s;
      if (!longest || s.stop.iterations > longest->stop.iterations) longest = &s;
    }
    state.counters["targets"] = count;
    state.counters["success_rate"] = success / count;
    state.counters["strict_rate"] = strict / count;
    state.counters["answered_rate"] = answered / count;
    state.counters["repeat_mismatches"] = repeat_mismatches;
    state.counters["median_iterations"] = percentile(iterations, 0.5);
    state.counters["p90_iterations"] = percentile(iterations, 0.9);
    state.counters["p99_iterations"] = percentile(iterations, 0.99);
    state.counters["max_iterations"] = percentile(iterations, 1.0);
    state.counters["median_ms"] = percentile(cpu_ms, 0.5);
    state.counters["p95_ms"] = percentile(cpu_ms, 0.95);
    state.counters["max_ms"] = percentile(cpu_ms, 1.0);
    state.counters["median_ms_per_iteration"] = percentile(ms_per_iteration, 0.5);
    state.counters["max_ms_per_iteration"] = percentile(ms_per_iteration, 1.0);
    for (const auto& [prefix, solve] : {std::pair{"slowest_", slowest}, std::pair{"longest_", longest}}) {
      if (!solve) continue;
      state.counters[std::string(prefix) + "iterations"] = solve->stop.iterations;
      state.counters[std::string(prefix) + "ms"] = solve->cpu_ms;
      state.counters[std::string(prefix) + "status:" + solve->stop.status] = 1;
    }
    for (const auto& [status, n] : statuses) state.counters["status:" + status] = n;
  }
};

plenix::ik::TargetPoseMap hand_targets(plenix::utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  plenix::ik::TargetPoseMap targets;
  for (const auto& [name, pose] : plenix::utils::compute_fk(robot, q, kHands, false)) {
    targets.insert_or_assign(name, Eigen::MatrixXd(pose.to_homogeneous()));
  }
  return targets;
}

// Even k: both hands moved away; odd k: the right hand only, the left one stays reachable.
std::vector<plenix::ik::TargetPoseMap> unreachable_targets(std::vector<plenix::ik::TargetPoseMap> reachable) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> push(1.0, 2.0);
  std::vector<plenix::ik::TargetPoseMap> out;
  for (int k = 0; k < kUnreachable; ++k) {
    plenix::ik::TargetPoseMap targets = reachable[static_cast<std::size_t>(k)];
    for (const std::string& hand : kHands) {
      if (hand == "L_ee" && k % 2 == 1) continue;
      Eigen::Matrix4d pose = targets.at(hand);
      const Eigen::Vector3d p = pose.block<3, 1>(0, 3);
      pose.block<3, 1>(0, 3) = p + push(rng) * p.normalized();
      targets.insert_or_assign(hand, Eigen::MatrixXd(pose));
    }
    out.push_back(std::move(targets));
  }
  return out;
}

void BM_NlpProtocol(benchmark::State& state, const std::string& robot_type, Mode mode, bool reachable, int repeats) {
  // Log records are captured (for the solver's status line) but not printed.
  const auto console = plenix::logger()->sinks();
  const auto console_level = console.front()->level();
  const auto logger_level = plenix::logger()->level();
  for (const auto& sink : console) sink->set_level(spdlog::level::off);
  plenix::logger()->set_level(spdlog::level::debug);
  plenix::MotionManager mm(plenix::test_support::robot_stage_only(robot_type));
  auto robot = mm.pin_robot();
  auto config = std::make_shared<plenix::configs::GlobalCasadiJointIKConfig>();
  auto built = plenix::configs::get_ik_solver("global_casadi_joint")(robot, config, mm.get_joint_pos());
  auto& solver = dynamic_cast<plenix::global_ik::GlobalCasadiJointIKSolver&>(*built);
  if (mode != Mode::Default) {
    solver.set_solve_settings({.iteration_limit = config->max_iterations,
                               .exact_hessian = mode != Mode::LimitedMemory});
  }

  plenix::seed_random(2024);
  const Eigen::MatrixXd samples =
      plenix::utils::sample_states(*robot, {.collision_free = true, .num_of_samples = kReachable});
  std::vector<plenix::ik::TargetPoseMap> target_sets;
  for (Eigen::Index k = 0; k < samples.rows(); ++k) target_sets.push_back(hand_targets(*robot, samples.row(k).transpose()));
  if (!reachable) target_sets = unreachable_targets(std::move(target_sets));

  // Repeats run as whole passes over the targets, so that one disturbance of the machine
  // does not reach every repeat of a target.
  const std::size_t count = target_sets.size();
  std::vector<Solve> solves(count);
  std::vector<plenix::ik::IKResult> results(count);
  int repeat_mismatches = 0;
  for (auto _ : state) {
    for (int r = 0; r < repeats; ++r) {
      for (std::size_t k = 0; k < count; ++k) {
        plenix::ScopedLogCapture capture;
        const double t0 = thread_cpu_ms();
        plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = target_sets[k]});
        const Solve solve{read_stop(capture), thread_cpu_ms() - t0};
        if (r == 0) {
          solves[k] = solve;
          results[k] = std::move(result);
          continue;
        }
        if (solve.stop.iterations != solves[k].stop.iterations || !same_outcome(result, results[k])) {
          ++repeat_mismatches;
        }
        solves[k].cpu_ms = std::min(solves[k].cpu_ms, solve.cpu_ms);
      }
    }
  }

  Tally tally{.solves = solves, .repeat_mismatches = repeat_mismatches};
  for (std::size_t k = 0; k < count; ++k) {
    const plenix::ik::IKResult& result = results[k];
    if (!result.joint_positions) continue;
    ++tally.answered;
    const Eigen::VectorXd q = plenix::utils::get_qpos_from_joint_dict(*robot, *result.joint_positions);
    double worst_position = 0.0, worst_angle = 0.0;
    for (const auto& [name, pose] : plenix::utils::compute_fk(*robot, q, kHands, false)) {
      const Eigen::Matrix4d target = target_sets[k].at(name);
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
  }
  state.counters["iteration_limit"] = std::min(config->max_iterations, solver.solve_settings().iteration_limit);
  tally.report(state);
  for (const auto& sink : console) sink->set_level(console_level);
  plenix::logger()->set_level(logger_level);
}

#define PLENIX_NLP_BENCH(name, robot, mode, reachable, repeats)                                           \
  BENCHMARK_CAPTURE(BM_NlpProtocol, name, std::string(robot), mode, reachable, repeats)                  \
      ->Iterations(1)                                                                                     \
      ->Unit(benchmark::kSecond)

PLENIX_NLP_BENCH(default_orun_1, "orun_1", Mode::Default, true, 3);
PLENIX_NLP_BENCH(default_orun_1_k7m2, "orun_1_k7m2", Mode::Default, true, 3);
PLENIX_NLP_BENCH(unreachable_orun_1, "orun_1", Mode::Default, false, 3);
PLENIX_NLP_BENCH(unreachable_orun_1_k7m2, "orun_1_k7m2", Mode::Default, false, 3);
PLENIX_NLP_BENCH(unbounded_orun_1, "orun_1", Mode::Unbounded, true, 1);
PLENIX_NLP_BENCH(unbounded_orun_1_k7m2, "orun_1_k7m2", Mode::Unbounded, true, 1);
PLENIX_NLP_BENCH(unbounded_unreachable_orun_1, "orun_1", Mode::Unbounded, false, 1);
PLENIX_NLP_BENCH(lm_orun_1, "orun_1", Mode::LimitedMemory, true, 1);
PLENIX_NLP_BENCH(lm_orun_1_k7m2, "orun_1_k7m2", Mode::LimitedMemory, true, 1);

}  // namespace
