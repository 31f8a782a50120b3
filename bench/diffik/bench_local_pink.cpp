#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_loading.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace {

using Eigen::VectorXd;

// orun_1 with only its two arms free (14 joints); pairs whose objects ride on one joint
// are dropped, as the locked-joint SRDF does.
std::shared_ptr<plenix::utils::RobotWrapper> arms_only() {
  const std::string base = std::string(PLENIX_SOURCE_DIR) + "/data/robots/humanoid/orun_1/orun_1/orun_1";
  auto full = plenix::utils::load_robot(base + "_collision_spheres.urdf", base + ".srdf");
  std::vector<std::string> locked;
  for (std::size_t j = 1; j < full->model->njoints(); ++j) {
    if (full->model->names[j].find("_arm_") == std::string::npos) locked.push_back(full->model->names[j]);
  }
  auto robot = plenix::utils::build_reduced_order_robot(full, locked);
  auto& geometry = *robot->collision_model;
  std::erase_if(geometry.collision_pairs, [&](const auto& pair) {
    return geometry.geometry_objects[pair.first].parent_joint == geometry.geometry_objects[pair.second].parent_joint;
  });
  robot->collision_data = std::make_shared<plenix::utils::RobotWrapper::GeometryData>(geometry);
  return robot;
}

// One solve_ik call of the local solver: QP step with all barrier pairs, integration,
// collision check of every pair and limit check; the hands asked 5 cm towards each other.
void BM_LocalPinkSolveIk(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto robot = arms_only();
  VectorXd start = VectorXd::Zero(robot->nq());
  start(plenix::utils::get_q_idx_from_joint_name(*robot, "L_arm_j4")) = -1.2;
  start(plenix::utils::get_q_idx_from_joint_name(*robot, "R_arm_j4")) = -1.2;
  plenix::ik::LocalPinkIKSolver solver(robot, std::make_shared<plenix::configs::LocalPinkIKConfig>(), start);
  solver.add_target_frame("L_ee");
  solver.add_target_frame("R_ee");
  plenix::ik::TargetPoseMap targets;
  for (const auto& [frame, dy] : {std::pair{"L_ee", -0.05}, std::pair{"R_ee", 0.05}}) {
    const auto& configuration = solver.configuration();
    Eigen::Matrix4d pose = configuration.frame_placement(configuration.frame_id(frame)).to_homogeneous();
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
