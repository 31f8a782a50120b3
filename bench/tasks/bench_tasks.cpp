#include <array>
#include <map>
#include <tuple>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/tasks/move_out_of_self_collision_task.hpp"
#include "plenix/tasks/move_to_pose_task.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "reachable_goals.hpp"

namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;

// orun_1 with its default locks (both arms free) and the stages a pose task uses; elbows bent.
std::shared_ptr<plenix::MotionManager> arms_manager() {
  auto mm = std::make_shared<plenix::MotionManager>(plenix::MotionManagerOptions{.robot_type = "orun_1",
                                                                                 .init_global_ik = true,
                                                                                 .init_planner = true,
                                                                                 .planner_type = "interpolation_planner",
                                                                                 .init_trajectory_smoother = false,
                                                                                 .init_visualizer = false});
  plenix::JointMap q = mm->get_joint_pos_dict();
  q.insert_or_assign("L_arm_j4", -1.2);
  q.insert_or_assign("R_arm_j4", -1.2);
  mm->set_joint_pos(q);
  return mm;
}

VectorXd qpos_of(plenix::MotionManager& mm, const plenix::JointMap& q) {
  return plenix::utils::get_qpos_from_joint_dict(*mm.pin_robot(), q);
}

// Building the pose task on a caller's manager: it renews the manager's global IK solver,
// interpolation planner and trajectory generator. Arg 1: the manager narrowed to L_ee, as an
// arm move leaves it; arg 2: both hands.
void BM_MoveToPoseTaskOnExistingManager(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  if (state.range(0) == 1) mm->set_target_frames({"L_ee"});
  for (auto _ : state) {
    plenix::tasks::MoveToPoseTask task({.motion_manager = mm, .visualize = false});
    benchmark::DoNotOptimize(&task);
  }
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_MoveToPoseTaskOnExistingManager)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The three stages that construction renews, one at a time (where the time goes).
void BM_RenewStage(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  mm->set_target_frames({"L_ee"});
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: mm->initialize_global_ik_solver(); break;
      case 1: mm->initialize_planner("interpolation_planner"); break;
      case 2: mm->initialize_trajectory_generator(); break;
      default: mm->initialize_local_ik_solver(); break;
    }
  }
  state.SetLabel(std::array{"global IK", "interpolation planner", "trajectory generator", "local IK"}[state.range(0)]);
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_RenewStage)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A 10 cm move of L_ee upwards, timed with toppra at 250 Hz: the pose task's run alone, and
// the whole arm move (narrowing, task construction, run, state update).
void BM_TenCentimetreMove(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = arms_manager();
  mm->set_target_frames({"L_ee"});
  const plenix::JointMap start = mm->get_joint_pos_dict();
  plenix::platform::rigid::SE3 goal = mm->fk({"L_ee"}, std::nullopt, false).at("L_ee");
  goal.translation() += Vector3d(0.0, 0.0, 0.1);
  plenix::tasks::MoveToPoseTask task({.motion_manager = mm, .visualize = false});
  double samples = 0.0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      const plenix::tasks::TaskTrajectory result = task.run({.goal_poses_dict = {{"L_ee", goal}},
                                                             .start_configuration_dict = start,
                                                             .control_frequency = 250.0,
                                                             .visualize_result = false});
      samples = static_cast<double>(result.qs_sample.rows());
    } else {
      state.PauseTiming();
      mm->set_joint_pos(start);
      state.ResumeTiming();
      const Eigen::MatrixXd qs = mm->left_arm().move_ee_xyz(Vector3d(0.0, 0.0, 0.1));
      samples = static_cast<double>(qs.rows());
    }
  }
  state.counters["samples"] = samples;
  if (state.range(0) == 1) {
    // How far the hand got (the plan reaches its goal within 1 mm, or there is none).
    const double z0 = mm->fk({"L_ee"}, qpos_of(*mm, start), false).at("L_ee").translation().z();
    state.counters["rise_cm"] = 100.0 * (mm->fk({"L_ee"}, std::nullopt, false).at("L_ee").translation().z() - z0);
  }
  state.SetLabel(state.range(0) == 0 ? "MoveToPoseTask::run" : "left_arm().move_ee_xyz");
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_TenCentimetreMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The robot types of the two-hand moves, and how they start: with bent elbows, from the
// initial configuration's straight arms towards goals in every direction (most of which a
// straight arm cannot reach), or from there towards reachable goals only.
constexpr std::array<const char*, 3> kMoveTypes = {"orun_1", "orun_1_k7m2", "orun_1u"};
constexpr std::array<const char*, 3> kMoveStarts = {"bent elbows", "initial configuration",
                                                    "initial configuration, reachable goals"};
constexpr std::size_t kMoves = 30;

struct MoveSet {
  std::shared_ptr<plenix::MotionManager> manager;
  std::vector<plenix::plan::PoseMap> goals;
  double reachable = 0.0;  // goals the independent reference reaches
};

// Thirty seeded two-hand moves of `millimetres` in random directions, hand orientations kept
// (built once per type, start and distance).
const MoveSet& move_set(std::size_t type, std::size_t start, long millimetres) {
  static std::map<std::tuple<std::size_t, std::size_t, long>, MoveSet> sets;
  const auto key = std::make_tuple(type, start, millimetres);
  if (const auto found = sets.find(key); found != sets.end()) return found->second;
  MoveSet set;
  set.manager = std::make_shared<plenix::MotionManager>(plenix::MotionManagerOptions{.robot_type = kMoveTypes[type],
                                                                                     .init_global_ik = false,
                                                                                     .init_planner = true,
                                                                                     .planner_type = "interpolation_planner",
                                                                                     .init_trajectory_smoother = false,
                                                                                     .init_visualizer = false});
  if (start == 0) {
    plenix::JointMap q = set.manager->get_joint_pos_dict();
    q.insert_or_assign("L_arm_j4", -1.2);
    q.insert_or_assign("R_arm_j4", -1.2);
    set.manager->set_joint_pos(q);
  }
  auto& robot = *set.manager->pin_robot();
  const VectorXd q0 = set.manager->get_joint_pos();
  const plenix::plan::PoseMap poses = set.manager->fk({"L_ee", "R_ee"}, q0, false);
  std::mt19937 rng(23);
  std::mt19937 reference_rng(5);
  std::normal_distribution<double> normal;
  // Reachable goals are drawn until there are enough of them (a bounded number of draws).
  for (int draw = 0; set.goals.size() < kMoves && draw < 100 * static_cast<int>(kMoves); ++draw) {
    plenix::plan::PoseMap goal;
    for (const auto& [frame, pose] : poses) {
      plenix::platform::rigid::SE3 moved = pose;
      moved.translation() += (millimetres / 1000.0) * Vector3d(normal(rng), normal(rng), normal(rng)).normalized();
      goal.insert_or_assign(frame, moved);
    }
    const bool reachable = plenix::bench::reachable(robot, goal, q0, reference_rng);
    if (start == 2 && !reachable) continue;
    set.reachable += reachable ? 1.0 : 0.0;
    set.goals.push_back(std::move(goal));
  }
  return sets.emplace(key, std::move(set)).first->second;
}

// Thirty seeded two-hand moves of arg 0 mm through the interpolation planner; arg 1 the start
// (kMoveStarts), arg 2 the type (kMoveTypes). Counters: goals the independent reference reaches,
// plans returned, plans that end within 1 mm / 0.01 rad of both goals, plans returned off target
// (must be 0), all in % of the moves but the last; the time is per move.
void BM_RandomTwoHandMoves(benchmark::State& state) {
  plenix::disable_logging("plenix");
  const auto start = static_cast<std::size_t>(state.range(1));
  const auto type = static_cast<std::size_t>(state.range(2));
  const MoveSet& set = move_set(type, start, state.range(0));
  plenix::MotionManager& mm = *set.manager;
  auto& robot = *mm.pin_robot();
  double planned = 0.0, reached = 0.0, off_target = 0.0, moves = 0.0;
  for (auto _ : state) {
    for (const auto& goal : set.goals) {
      const plenix::plan::Plan plan = mm.plan({.goal_pose = goal, .planner_type = "interpolation"});
      moves += 1.0;
      if (plan.empty()) continue;
      planned += 1.0;
      bool within = true;
      for (const auto& gap : plenix::plan::goal_gaps(robot, qpos_of(mm, plan.back()), goal)) within = within && gap.within_tolerance();
      (within ? reached : off_target) += 1.0;
    }
  }
  const double count = static_cast<double>(set.goals.size());
  state.counters["reachable_pct"] = count > 0.0 ? 100.0 * set.reachable / count : 0.0;
  state.counters["planned_pct"] = 100.0 * planned / moves;
  state.counters["reached_pct"] = 100.0 * reached / moves;
  state.counters["off_target"] = off_target;
  state.counters["s_per_move"] = benchmark::Counter(moves, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(kMoveTypes[type]) + ", " + kMoveStarts[start] + " (" + std::to_string(set.goals.size()) +
                 " moves)");
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_RandomTwoHandMoves)->ArgsProduct({{30, 50, 100}, {0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// Escape search with 1000 samples from a configuration just inside a self-collision.
void BM_EscapeSearch(benchmark::State& state) {
  plenix::disable_logging("plenix");
  auto mm = std::make_shared<plenix::MotionManager>(plenix::MotionManagerOptions{.robot_type = "orun_1",
                                                                                 .init_global_ik = false,
                                                                                 .init_local_ik = false,
                                                                                 .init_planner = false,
                                                                                 .init_trajectory_generator = false,
                                                                                 .init_trajectory_smoother = false,
                                                                                 .init_visualizer = false});
  plenix::tasks::MoveOutOfSelfCollisionTask task({.motion_manager = mm, .visualize = false, .num_samples = 1000});
  auto& robot = *mm->pin_robot();
  const auto limits = plenix::utils::get_joint_position_limits(robot);
  VectorXd low(static_cast<Eigen::Index>(limits.size())), high(low.size());
  Eigen::Index i = 0;
  for (const auto& [name, bounds] : limits) {
    low[i] = bounds.first;
    high[i++] = bounds.second;
  }
  const auto collides = [&](const VectorXd& q) { return task.check_self_collision(q).is_collision_present; };
  plenix::seed_random(11);
  VectorXd colliding = plenix::uniform_random(low, high);
  while (!collides(colliding)) colliding = plenix::uniform_random(low, high);
  VectorXd free = mm->get_joint_pos();
  for (int k = 0; k < 30; ++k) {
    const VectorXd mid = (colliding + free) / 2;
    (collides(mid) ? colliding : free) = mid;
  }
  mm->set_joint_pos(colliding);
  plenix::seed_random(3);
  double found = 0.0;
  for (auto _ : state) {
    const auto [in_collision, success, mapping] = task.run();
    found += success ? 1.0 : 0.0;
    benchmark::DoNotOptimize(mapping);
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
  state.counters["pairs"] = static_cast<double>(robot.collision_model->npairs());
  plenix::enable_logging("plenix");
}
BENCHMARK(BM_EscapeSearch)->Unit(benchmark::kMillisecond);

}  // namespace
