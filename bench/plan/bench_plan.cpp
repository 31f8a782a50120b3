// The planning benchmark's query (test configuration 0 to 2) on the benchmark's handle
// (hands, base and head locked), for the sampling planner with its default record and for
// the interpolation planner on the local differential solver.

#include <map>
#include <memory>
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

namespace {

using plenix::JointMap;
namespace plan = plenix::plan;

struct Query {
  std::unique_ptr<plenix::MotionManager> manager;
  std::shared_ptr<plenix::utils::RobotWrapper> robot;
  JointMap start;
  JointMap goal;
};

JointMap benchmark_config(int index, bool upper_body) {
  const std::vector<std::string> arms{"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5", "L_arm_j6", "L_arm_j7",
                                      "R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"};
  std::vector<double> values(14, 0.0);
  if (index == 2) values = {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0, -0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0};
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

Query& query(const std::string& robot_type) {
  static std::map<std::string, Query> queries;
  auto it = queries.find(robot_type);
  if (it != queries.end()) return it->second;
  plenix::disable_logging("plenix");
  plenix::plan::seed_ompl(1);
  Query q;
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
  const bool upper_body = robot_type.rfind("orun_1u", 0) == 0;
  q.start = benchmark_config(0, upper_body);
  q.goal = benchmark_config(2, upper_body);
  return queries.emplace(robot_type, std::move(q)).first->second;
}

// One sampling plan per iteration, with the record's defaults (RRTConnect, 10 x 10 s).
void BM_OMPLPlan(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  plan::OMPLPlanner planner(q.robot, std::make_shared<plenix::configs::OMPLPlannerConfig>());
  double checks = 0.0, waypoints = 0.0, failures = 0.0;
  for (auto _ : state) {
    const plan::Plan plan = planner.plan_to_configuration(q.start, q.goal);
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
  const Eigen::VectorXd q_start = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.start);
  auto solver = std::make_shared<plenix::ik::LocalPinkIKSolver>(
      q.robot, std::make_shared<plenix::configs::LocalPinkIKConfig>(), q_start);
  const std::vector<std::string> frames{"L_ee", "R_ee"};
  for (const std::string& frame : frames) solver->add_target_frame(frame);
  plan::InterpolationPlanner planner(q.robot, std::make_shared<plenix::configs::InterpolationPlannerConfig>(), solver,
                                     frames);
  double waypoints = 0.0;
  for (auto _ : state) waypoints += static_cast<double>(planner.plan_to_configuration(q.start, q.goal).size());
  state.counters["waypoints"] = benchmark::Counter(waypoints, benchmark::Counter::kAvgIterations);
}

// One self-collision query as the validity test makes it (margin 0.02 m, first hit ends it).
void BM_ValidityCheck(benchmark::State& state, const std::string& robot_type) {
  Query& q = query(robot_type);
  const Eigen::VectorXd qpos = plenix::utils::get_qpos_from_joint_dict(*q.robot, q.goal);
  for (auto _ : state) {
    benchmark::DoNotOptimize(plenix::utils::check_collisions_at_state(*q.robot, qpos, 0.02, true));
  }
}

}  // namespace

// Single plans, repeated, so that the median is the median plan.
BENCHMARK_CAPTURE(BM_OMPLPlan, orun_1, std::string("orun_1"))
    ->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OMPLPlan, orun_1u, std::string("orun_1u"))
    ->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InterpolationPlan, orun_1, std::string("orun_1"))
    ->Iterations(1)->Repetitions(11)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InterpolationPlan, orun_1u, std::string("orun_1u"))
    ->Iterations(1)->Repetitions(11)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidityCheck, orun_1, std::string("orun_1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidityCheck, orun_1u, std::string("orun_1u"))->Unit(benchmark::kMicrosecond);
