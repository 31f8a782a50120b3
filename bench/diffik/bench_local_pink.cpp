/*
 * Times one solve_ik call of the local Pink solver on the two arms. It starts with both j4 joints
 * at -1.2 and shifts the hand targets by 5 cm in y. Logging is switched off for the run and
 * restored afterwards.
 */
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "tests/support/arms_only.hpp"

namespace {

using Eigen::VectorXd;

// One solve_ik call of the local solver: QP step with all barrier pairs, integration,
// collision check of every pair and limit check; the hands asked 5 cm towards each other.
void BM_LocalPinkSolveIk(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto robot = plenix::test_support::arms_only();
  VectorXd start = VectorXd::Zero(robot->nq());
  start(plenix::utils::get_q_idx_from_joint_name(*robot, "L_arm_j4")) = -1.2;
  start(plenix::utils::get_q_idx_from_joint_name(*robot, "R_arm_j4")) = -1.2;
  // Uses the default local config and starts from the bent pose.
  plenix::ik::LocalPinkIKSolver solver(robot, std::make_shared<plenix::configs::LocalPinkIKConfig>(), start);
  solver.add_target_frame("L_ee");
  solver.add_target_frame("R_ee");
  plenix::ik::TargetPoseMap targets;
  for (const auto& [frame, dy] : {std::pair{"L_ee", -0.05}, std::pair{"R_ee", 0.05}}) {
    const auto& configuration = solver.configuration();
    // Targets come from the solver's own configuration, so before the offset they match the start
    // pose exactly.
    Eigen::Matrix4d pose = configuration.frame_placement(configuration.frame_id(frame)).to_homogeneous();
    // Row 1, column 3 of the homogeneous matrix is the y translation.
    pose(1, 3) += dy;
    targets.insert_or_assign(frame, pose);
  }
  const plenix::ik::IKTargets request{.target_pose_dict = targets};
  for (auto _ : state) {
    const plenix::ik::IKResult result = solver.solve_ik(request);
    benchmark::DoNotOptimize(result.joint_positions);
  }
  state.counters["pairs"] = static_cast<double>(robot->collision_model->npairs());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_LocalPinkSolveIk)->Unit(benchmark::kMicrosecond);

}  // namespace
