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
  auto mm = std::make_unique<plenix::MotionManager>(plenix::MotionManagerOptions{.robot_type = "orun_1",
                                                                                 .init_global_ik = false,
                                                                                 .init_planner = false,
                                                                                 .init_trajectory_generator = false,
                                                                                 .init_trajectory_smoother = false,
                                                                                 .init_visualizer = false});
  VectorXd start = VectorXd::Zero(mm->pin_robot()->nq());
  start(mm->joint_name_to_q_idx_dict()->at("L_arm_j4")) = -1.2;
  start(mm->joint_name_to_q_idx_dict()->at("R_arm_j4")) = -1.2;
  mm->set_joint_pos(start);
  return mm;
}

const plenix::ik::TargetPositionMap kTowardsEachOther{{"L_ee", VectorXd(Vector3d(0.0, -0.05, 0.0))},
                                                      {"R_ee", VectorXd(Vector3d(0.0, 0.05, 0.0))}};

// The request: relative targets through FK, kind check, one solver step.
void BM_ManagerIkRelativePink(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  const plenix::IKRequest request{.target_pos = kTowardsEachOther, .relative = true, .type = "pink"};
  for (auto _ : state) {
    const plenix::ik::IKResult result = mm->ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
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
    pose.topRightCorner<3, 1>() += offset;
    targets.insert_or_assign(frame, pose);
  }
  const plenix::ik::IKTargets request{.target_pose_dict = targets};
  for (auto _ : state) {
    const plenix::ik::IKResult result = mm->solve_ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_ManagerSolverBareStep)->Unit(benchmark::kMicrosecond);

}  // namespace
