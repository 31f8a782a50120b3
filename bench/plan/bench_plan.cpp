// The planning benchmark's query (test configuration 0 to 2) on the benchmark's handle
// (hands, base and head locked), for the sampling planner with its default record and for
// the interpolation planner on the local differential solver; and the sampling planner side
// by side with raw OMPL + FCL (fcl_reference.hpp) on that query and on seeded random
// start/goal pairs, the two interleaved plan by plan.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/interpolation_planner.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "fcl_reference.hpp"

namespace {

using plenix::JointMap;
namespace plan = plenix::plan;

// This is the per-robot-type handle that every benchmark here shares. The manager owns the robot.
// The robot pointer is what planners, solvers and collision checks are given, and start and goal
// are the benchmark query.
struct Query {
  std::unique_ptr<plenix::MotionManager> manager;
  std::shared_ptr<plenix::utils::RobotWrapper> robot;
  JointMap start;
  JointMap goal;
};

// Index 2 gives the goal values. Any other index gives zero arms, except that index 0 on
// upper-body types sets j1 of each arm to plus or minus 0.064. Only types that are not upper-body
// get torso entries, and those are 0.1 and 0.05 on j1 and j3 for index 2, otherwise 0.
JointMap benchmark_config(int index, bool upper_body) {
  const std::vector<std::string> arms{"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5", "L_arm_j6", "L_arm_j7",
                                      "R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"};
  std::vector<double> values(14, 0.0);
  if (index == 2) values = {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0, -0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0};
  // The comma operator makes both assignments part of the if body, so both happen only when the
  // condition holds.
  if (index == 0 && upper_body) values[0] = 0.064, values[7] = -0.064;
  JointMap map;
  for (std::size_t i = 0; i < arms.size(); ++i) map.insert_or_assign(arms[i], values[i]);
  if (!upper_body) {
    map.insert_or_assign("torso_j1", index == 2 ? 0.1 : 0.0);
    map.insert_or_assign("torso_j2", 0.0);
    map.insert_or_assign("torso_j3", index == 2 ? 0.05 : 0.0);
  }
  return map;
}

// Each type is built once and cached in a function-local static map, so later calls return the
// same Query object. A std::map insert does not move existing elements, so returned references
// stay valid. The logger is disabled and OMPL is seeded with 1 only when a type is first built,
// not on cache hits.
Query& query(const std::string& robot_type) {
  static std::map<std::string, Query> queries;
  auto it = queries.find(robot_type);
  if (it != queries.end()) return it->second;
  plenix::disable_logging("plenix");
  plenix::plan::seed_ompl(1);
  Query q;
  // Every subsystem is off, including local IK, and each benchmark builds its own planner or
  // solver on q.robot.
  q.manager = std::make_unique<plenix::MotionManager>(plenix::MotionManagerOptions{
      .robot_type = robot_type,
      .init_global_ik = false,
      .init_local_ik = false,
      .init_planner = false,
      .init_trajectory_generator = false,
      .init_trajectory_smoother = false,
      .init_visualizer = false,
      .joint_regions_to_lock = std::vector<std::string>{"RIGHT_HAND", "LEFT_HAND", "BASE", "HEAD"}});
  q.robot = q.manager->pin_robot();
  // rfind(prefix, 0) == 0 is a prefix test. orun_1u, orun_1u_k7m2 and orun_1u_gripper count as
  // upper body, but orun_1 does not.
  const bool upper_body = robot_type.rfind("orun_1u", 0) == 0;
  q.start = benchmark_config(0, upper_body);
  q.goal = benchmark_config(2, upper_body);
  // emplace moves q into the map and returns the stored element. The returned reference is to that
  // element, not to the moved-from local.
  return queries.emplace(robot_type, std::move(q)).first->second;
}

// One sampling plan per iteration, with the record's defaults (RRTConnect, 10 x 10 s).
void BM_OMPLPlan(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  // A new planner with a default-constructed config is built on each run of the benchmark.
  plan::OMPLPlanner planner(q.robot, std::make_shared<plenix::configs::OMPLPlannerConfig>());
  double checks = 0.0, waypoints = 0.0, failures = 0.0;
  for (auto _ : state) {
    const plan::Plan plan = planner.plan_to_configuration(q.start, q.goal);
    // validity_checks() is added after each plan. kAvgIterations divides the sum by the iteration
    // count, giving checks per plan.
    checks += static_cast<double>(planner.validity_checks());
    waypoints += static_cast<double>(plan.size());
    failures += plan.empty() ? 1.0 : 0.0;
  }
  state.counters["validity_checks"] = benchmark::Counter(checks, benchmark::Counter::kAvgIterations);
  state.counters["waypoints"] = benchmark::Counter(waypoints, benchmark::Counter::kAvgIterations);
  state.counters["failures"] = failures;
}

// One interpolation plan per iteration on a local differential solver.
void BM_InterpolationPlan(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  // The start configuration, as a full q vector, is the solver's initial state.
  const Eigen::VectorXd q_start = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.start);
  auto solver = std::make_shared<plenix::ik::LocalPinkIKSolver>(
      q.robot, std::make_shared<plenix::configs::LocalPinkIKConfig>(), q_start);
  const std::vector<std::string> frames{"L_ee", "R_ee"};
  // Both hand frames are registered on the solver before the planner is built, and the planner
  // gets the same frame list.
  for (const std::string& frame : frames) solver->add_target_frame(frame);
  plan::InterpolationPlanner planner(q.robot, std::make_shared<plenix::configs::InterpolationPlannerConfig>(), solver,
                                     frames);
  double waypoints = 0.0;
  // Only the waypoint count of each plan is kept.
  for (auto _ : state) waypoints += static_cast<double>(planner.plan_to_configuration(q.start, q.goal).size());
  state.counters["waypoints"] = benchmark::Counter(waypoints, benchmark::Counter::kAvgIterations);
}

// One self-collision query as the validity test makes it (margin 0.02 m, first hit ends it).
void BM_ValidityCheck(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  // Every iteration checks the same goal configuration, so the time does not depend on which
  // states are sampled.
  const Eigen::VectorXd qpos = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.goal);
  for (auto _ : state) {
    benchmark::DoNotOptimize(plenix::utils::check_collisions_at_state(*q.robot, qpos, 0.02, true));
  }
}

// --- Side by side with raw OMPL + FCL -------------------------------------------------

constexpr double kPadding = 0.02;     // the record's default margin, both sides
// This is the largest joint-space distance between checked points on a straight segment, both here
// and in the reference.
constexpr double kMotionStep = 0.01;  // the reference's motion checks, rad
// This is the total number of pairs random_pairs returns, half of them blocked and half open.
constexpr int kPairsPerType = 100;    // half of them with a colliding straight segment

Eigen::VectorXd lower_limits(const plenix::utils::RobotWrapper& robot) {
  // head(nq) keeps the first nq entries of the model's limit vectors.
  return robot.model->lower_position_limit.head(robot.nq());
}
Eigen::VectorXd upper_limits(const plenix::utils::RobotWrapper& robot) {
  return robot.model->upper_position_limit.head(robot.nq());
}

// The i-th name from get_joint_names is paired with q[i], so this relies on that list being in q
// order.
JointMap joint_map(const plenix::utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  const std::vector<std::string> names = plenix::utils::get_joint_names(robot);
  JointMap map;
  for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], q[static_cast<Eigen::Index>(i)]);
  return map;
}

bool collides(plenix::utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  // Each check uses the shared padding and stops at the first hit.
  return plenix::utils::check_collisions_at_state(robot, q, kPadding, true).is_collision_present;
}

bool segment_collides(plenix::utils::RobotWrapper& robot, const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  // n = ceil(length / step), at least 1, and only the interior points k/n are checked. For a
  // length of 0.035, n = 4, so the points at 0.25, 0.5 and 0.75 are tested. Identical endpoints
  // give n = 1 and no checks.
  const int n = std::max(1, static_cast<int>(std::ceil((b - a).norm() / kMotionStep)));
  for (int k = 1; k < n; ++k) {
    if (collides(robot, a + (static_cast<double>(k) / n) * (b - a))) return true;
  }
  return false;
}

struct Pair {
  Eigen::VectorXd start, goal;
  bool straight_collides = false;
};

// Collision-free start and goal drawn uniformly within the limits (seeded), 50 of them
// with a colliding straight segment and 50 without.
std::vector<Pair> random_pairs(plenix::utils::RobotWrapper& robot, std::uint32_t seed) {
  // The fixed seed gives the same pairs for a given robot and seed on every run.
  std::mt19937 rng(seed);
  const Eigen::VectorXd lo = lower_limits(robot), hi = upper_limits(robot);
  // This draws every joint uniformly within its limits until a collision-free configuration turns
  // up.
  auto draw_free = [&] {
    for (;;) {
      Eigen::VectorXd q(lo.size());
      for (Eigen::Index i = 0; i < q.size(); ++i) q[i] = std::uniform_real_distribution<double>(lo[i], hi[i])(rng);
      if (!collides(robot, q)) return q;
    }
  };
  std::vector<Pair> blocked, open;
  // Pairs are drawn until both buckets hold 50. Once a bucket is full, further pairs of its kind
  // are discarded.
  while (static_cast<int>(blocked.size() + open.size()) < kPairsPerType) {
    Pair p{draw_free(), draw_free()};
    p.straight_collides = segment_collides(robot, p.start, p.goal);
    auto& bucket = p.straight_collides ? blocked : open;
    if (static_cast<int>(bucket.size()) < kPairsPerType / 2) bucket.push_back(std::move(p));
  }
  // Blocked pairs come first, at indices 0 to 49, and open pairs follow.
  blocked.insert(blocked.end(), open.begin(), open.end());
  return blocked;
}

double median(std::vector<double> values) {
  // An empty input gives 0. An even count averages the two middle values, so {1, 3, 5, 9} gives 4.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

double now_ms() {
  // This is wall-clock time from the steady clock, so other load on the machine is included.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Plans every pair with the sampling planner (default record) and with the reference,
// alternating which of the two goes first, and reports medians, their ratio, collision
// queries per plan and failures.
void side_by_side(benchmark::State& state, Query& q, const std::vector<Pair>& pairs) {
  plenix::utils::RobotWrapper& robot = *q.robot;
  auto config = std::make_shared<plenix::configs::OMPLPlannerConfig>();
  plan::OMPLPlanner planner(q.robot, config);
  // The reference checker uses the same model, collision model and padding as the planner's
  // validity test.
  plenix::bench::FclSphereChecker checker(*robot.model, *robot.collision_model, kPadding);
  const Eigen::VectorXd lo = lower_limits(robot), hi = upper_limits(robot);
  std::vector<JointMap> starts, goals;
  // Joint maps are built once, outside the timed loop.
  for (const Pair& p : pairs) {
    starts.push_back(joint_map(robot, p.start));
    goals.push_back(joint_map(robot, p.goal));
  }
  std::vector<double> ours_ms, ref_ms, ours_blocked, ref_blocked, ours_queries, ref_queries;
  double ours_failures = 0.0, ref_failures = 0.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        // Even i runs ours first, and odd i runs the reference first. For i = 1, turn 0 gives
        // (true == false), which is false, so the reference goes first.
        const bool ours = (turn == 0) == (i % 2 == 0);
        const double t0 = now_ms();
        if (ours) {
          const plan::Plan plan = planner.plan_to_configuration(starts[i], goals[i]);
          const double t = now_ms() - t0;
          ours_ms.push_back(t);
          if (pairs[i].straight_collides) ours_blocked.push_back(t);
          ours_queries.push_back(static_cast<double>(planner.validity_checks()));
          ours_failures += plan.empty() ? 1.0 : 0.0;
        } else {
          // The reference gets the planner config's range and time limit, plus kMotionStep.
          const auto plan = plenix::bench::plan_reference(checker, lo, hi, pairs[i].start, pairs[i].goal,
                                                          config->planning_range, kMotionStep, config->planning_time);
          const double t = now_ms() - t0;
          ref_ms.push_back(t);
          if (pairs[i].straight_collides) ref_blocked.push_back(t);
          ref_queries.push_back(static_cast<double>(plan.queries));
          ref_failures += plan.solved ? 0.0 : 1.0;
        }
      }
    }
  }
  // The vectors collect every plan of every state iteration. The registrations fix Iterations(1),
  // so there is one pass over the pairs.
  state.counters["ours_ms"] = median(ours_ms);
  state.counters["ref_ms"] = median(ref_ms);
  // This is a ratio of medians, not a median of ratios. A value above 1 means our planner was
  // slower.
  state.counters["ratio"] = median(ours_ms) / median(ref_ms);
  // This reports 0 when no pair is marked blocked, as in BM_QueryVersusReference.
  state.counters["ratio_blocked"] = ours_blocked.empty() ? 0.0 : median(ours_blocked) / median(ref_blocked);
  state.counters["ours_queries"] = median(ours_queries);
  state.counters["ref_queries"] = median(ref_queries);
  state.counters["ours_fail"] = ours_failures;
  state.counters["ref_fail"] = ref_failures;
}

// The benchmark query, 31 times each.
void BM_QueryVersusReference(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  plenix::utils::RobotWrapper& robot = *q.robot;
  // The pair is marked as not blocked without being checked, so ratio_blocked comes out 0 for this
  // benchmark.
  const Pair pair{plenix::utils::get_qpos_from_joint_dict(robot, q.start),
                  plenix::utils::get_qpos_from_joint_dict(robot, q.goal), false};
  // There are 31 copies of the same pair. The order alternation still applies by index.
  side_by_side(state, q, std::vector<Pair>(31, pair));
}

// 100 seeded random pairs of the robot type.
void BM_RandomPairsVersusReference(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  const std::vector<Pair> pairs = random_pairs(*q.robot, 20260);
  side_by_side(state, q, pairs);
}

// One query of the planner's validity test and one of the reference's checker, at the goal.
void BM_PreparedValidityCheck(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  const Eigen::VectorXd qpos = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.goal);
  // The query object is built once, outside the loop, so each iteration times only collides().
  plenix::utils::SelfCollisionQuery check(*q.robot, kPadding);
  for (auto _ : state) benchmark::DoNotOptimize(check.collides(qpos));
}

void BM_ReferenceValidityCheck(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  const Eigen::VectorXd qpos = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.goal);
  // The checker is built once, and valid() takes a raw pointer to qpos's data.
  plenix::bench::FclSphereChecker checker(*q.robot->model, *q.robot->collision_model, kPadding);
  for (auto _ : state) benchmark::DoNotOptimize(checker.valid(qpos.data()));
}

}  // namespace

// Single plans, repeated, so that the median is the median plan.
BENCHMARK_CAPTURE(BM_OMPLPlan, orun_1, std::string("orun_1"))
    ->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OMPLPlan, orun_1u, std::string("orun_1u"))
    ->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// Each of the 11 repetitions is one interpolation plan.
BENCHMARK_CAPTURE(BM_InterpolationPlan, orun_1, std::string("orun_1"))
    ->Iterations(1)->Repetitions(11)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InterpolationPlan, orun_1u, std::string("orun_1u"))
    ->Iterations(1)->Repetitions(11)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// No iteration count is fixed here, so the library decides how many checks to time.
BENCHMARK_CAPTURE(BM_ValidityCheck, orun_1, std::string("orun_1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidityCheck, orun_1u, std::string("orun_1u"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PreparedValidityCheck, orun_1, std::string("orun_1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReferenceValidityCheck, orun_1, std::string("orun_1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PreparedValidityCheck, orun_1_k7m2, std::string("orun_1_k7m2"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReferenceValidityCheck, orun_1_k7m2, std::string("orun_1_k7m2"))->Unit(benchmark::kMicrosecond);

// Iterations(1) makes side_by_side's loop run once over the 31 copies.
BENCHMARK_CAPTURE(BM_QueryVersusReference, orun_1, std::string("orun_1"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QueryVersusReference, orun_1u, std::string("orun_1u"))->Iterations(1)->Unit(benchmark::kMillisecond);
// The macro stringizes the type, so it serves both as the benchmark name and as the robot type.
#define PLENIX_RANDOM_PAIRS(type) \
  BENCHMARK_CAPTURE(BM_RandomPairsVersusReference, type, std::string(#type))->Iterations(1)->Unit(benchmark::kMillisecond)
PLENIX_RANDOM_PAIRS(orun_1);
PLENIX_RANDOM_PAIRS(orun_1_k7m2);
PLENIX_RANDOM_PAIRS(orun_1_gripper);
PLENIX_RANDOM_PAIRS(orun_1u);
PLENIX_RANDOM_PAIRS(orun_1u_k7m2);
PLENIX_RANDOM_PAIRS(orun_1u_gripper);
PLENIX_RANDOM_PAIRS(orun_1p);
PLENIX_RANDOM_PAIRS(orun_1p_k7m2);
PLENIX_RANDOM_PAIRS(orun_1p_gripper);
