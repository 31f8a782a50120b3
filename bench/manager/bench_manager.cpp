/*
 * Times the motion manager's inverse-kinematics and planning entry points. The two IK benchmarks
 * share arms_manager and the same hand offsets. BM_ManagerIkRelativePink sends a relative request
 * through the manager. BM_ManagerSolverBareStep builds absolute poses from forward kinematics
 * once, outside the loop, and calls the solver directly, so the difference between the two is the
 * request path. BM_ManagerPlanOmpl builds a manager with the torso free and times sampling plans
 * between two fixed configurations, counting empty plans. Each benchmark turns the "plenix" logger
 * off before building and back on at its end.
 */
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;

// orun_1 with its default locks (both arms free, 14 joints) and the local solver only; the
// hands start bent as in bench_local_pink and are asked 5 cm towards each other.
std::unique_ptr<plenix::MotionManager> arms_manager() {
  // Global IK, planner, trajectory generator, smoother and visualizer are switched off, which
  // leaves the local solver that both IK benchmarks use.
  auto mm = std::make_unique<plenix::MotionManager>(plenix::MotionManagerOptions{.robot_type = "orun_1",
                                                                                 .init_global_ik = false,
                                                                                 .init_planner = false,
                                                                                 .init_trajectory_generator = false,
                                                                                 .init_trajectory_smoother = false,
                                                                                 .init_visualizer = false});
  // The start has nq zeros with only j4 of each arm at -1.2. The index is looked up by name, and
  // at() throws if the robot lacks that joint.
  VectorXd start = VectorXd::Zero(mm->pin_robot()->nq());
  start(mm->joint_name_to_q_idx_dict()->at("L_arm_j4")) = -1.2;
  start(mm->joint_name_to_q_idx_dict()->at("R_arm_j4")) = -1.2;
  // Setting the joints here fixes the hand poses that both the relative request and the fk() call
  // in BM_ManagerSolverBareStep start from.
  mm->set_joint_pos(start);
  return mm;
}

// Offsets are in metres along y only: the left hand gets -0.05 and the right hand +0.05.
const plenix::ik::TargetPositionMap kTowardsEachOther{{"L_ee", VectorXd(Vector3d(0.0, -0.05, 0.0))},
                                                      {"R_ee", VectorXd(Vector3d(0.0, 0.05, 0.0))}};

// The request: relative targets through FK, kind check, one solver step.
void BM_ManagerIkRelativePink(benchmark::State& state) {
  // Logging stays off for the whole benchmark so that log output is not part of the timed calls.
  // It is restored after the counters.
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  // relative = true adds the offsets to the current hand positions, and type "pink" names the
  // local solver.
  const plenix::IKRequest request{.target_pos = kTowardsEachOther, .relative = true, .type = "pink"};
  for (auto _ : state) {
    // Each iteration is one complete request. DoNotOptimize keeps the result from being discarded.
    const plenix::ik::IKResult result = mm->ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
  // The collision model's pair count is reported next to the time, so runs on different collision
  // models can be told apart.
  state.counters["pairs"] = static_cast<double>(mm->pin_robot()->collision_model->npairs());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_ManagerIkRelativePink)->Unit(benchmark::kMicrosecond);

// The same step straight on the manager's solver, with the targets the request builds.
void BM_ManagerSolverBareStep(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  plenix::ik::TargetPoseMap targets;
  for (const auto& [frame, offset] : kTowardsEachOther) {
    Eigen::Matrix4d pose = mm->fk({frame}).at(frame).to_homogeneous();
    // The offset is added to the translation column of the 4x4 pose. For example, a left hand at y
    // = 0.30 gets a target at y = 0.25.
    pose.topRightCorner<3, 1>() += offset;
    targets.insert_or_assign(frame, pose);
  }
  const plenix::ik::IKTargets request{.target_pose_dict = targets};
  for (auto _ : state) {
    // This calls the solver directly, so the FK and kind check of the request path are not timed.
    const plenix::ik::IKResult result = mm->solve_ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_ManagerSolverBareStep)->Unit(benchmark::kMicrosecond);

// The benchmark tool's manager for orun_1 (torso free, 17 joints) and its planning query:
// test configuration 0 to configuration 2 with the sampling planner.
void BM_ManagerPlanOmpl(benchmark::State& state) {
  plenix::disable_logging("plenix");
  // Hands, base and head are locked, which leaves both arms and the torso free. Only the
  // visualizer is turned off, so the planner is built.
  plenix::MotionManager mm({.robot_type = "orun_1",
                            .init_visualizer = false,
                            .joint_regions_to_lock = std::vector<std::string>{"RIGHT_HAND", "LEFT_HAND", "BASE", "HEAD"}});
  plenix::JointMap start, goal;
  // These are the same goal values as configuration 2 in bench_plan.cpp. The right arm mirrors the
  // signs of j1, j2, j3 and j5.
  const double l2[7] = {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0};
  const double r2[7] = {-0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0};
  for (int j = 0; j < 7; ++j) {
    // Names run from j1 to j7 through j + 1. Every start value is zero.
    start.insert_or_assign("L_arm_j" + std::to_string(j + 1), 0.0);
    goal.insert_or_assign("L_arm_j" + std::to_string(j + 1), l2[j]);
  }
  for (int j = 0; j < 7; ++j) {
    start.insert_or_assign("R_arm_j" + std::to_string(j + 1), 0.0);
    goal.insert_or_assign("R_arm_j" + std::to_string(j + 1), r2[j]);
  }
  // The torso goes from 0 to 0.1, 0 and 0.05 on j1 to j3.
  for (const auto& [joint, value] : {std::pair{"torso_j1", 0.1}, std::pair{"torso_j2", 0.0}, std::pair{"torso_j3", 0.05}}) {
    start.insert_or_assign(joint, 0.0);
    goal.insert_or_assign(joint, value);
  }
  const plenix::PlanRequest request{.goal_config = goal, .start_config = start, .planner_type = "ompl"};
  // This counts the plans that came back empty within one repetition. It is reported as "failed".
  std::size_t empty = 0;
  for (auto _ : state) {
    const plenix::plan::Plan plan = mm.plan(request);
    if (plan.empty()) ++empty;
    benchmark::DoNotOptimize(plan.data());
  }
  state.counters["failed"] = static_cast<double>(empty);
  plenix::enable_logging("plenix");
}
// There are five repetitions, and only the aggregates across them are printed.
BENCHMARK(BM_ManagerPlanOmpl)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
