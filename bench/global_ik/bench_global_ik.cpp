// Success rate and solve times of the global IK solvers on reachable two-hand targets.
//
// Targets are the hand poses at seeded random configurations that are free of self-collision
// at the sampling planner's padding (0.02 m), so each has an answer the planner accepts.
// Every answer is checked independently: both hands by forward kinematics (ours, and the KDL
// chains' when built with KDL), the joint limits, and self-collision. Counters:
// - success_%: answers within 1 mm and 0.01 rad of both targets, within the limits and free
//   at the row's padding (the solver's clearance; 0.02 for the differential solver, whose
//   collision margin it is, and for the reference);
// - planner_goal_%: successes that are also free at the planner's padding;
// - off_target: answers returned that miss 1 mm / 0.01 rad (must be 0);
// - refused: answers on target that leave the limits or collide at the row's padding;
// - failed: solves that raised; median_ms, p95_ms: wall-clock time per solve; cpu_ms: mean
//   processor time per solve over all threads; threads: processors the pool may use.
// Rows, per type:
// - kdl_reference: ChainIkSolverPos_LMA per arm from random starts inside the limits,
//   restarted until both arms are on target within the limits and the pair is free at the
//   planner's padding (with KDL only); ratio_to_kdl in later rows is their median over its;
// - hybrid/{single,pool}/clearance_{0,0.02}: the default record sequential and with its pool,
//   as the manager's global IK (clearance 0) and for sampling-planner goals (0.02);
// - hybrid_pool_vs_single: both modes of the default record on each target in turn (order
//   alternating), their medians and p95, the ratio of medians and how often they gave the
//   same answer;
// - hybrid_without_<part>: the default record at clearance 0, single-threaded, with one part
//   of its search switched off (all: every part);
// - hybrid_near_contact: clearance 0.02 on targets whose answer at clearance 0 lies within
//   0.02 of contact (the goals the sampling planner refused before the clearance existed);
// - pink: the differential solver's default record.
// PLENIX_GLOBAL_IK_TARGETS (300) and PLENIX_GLOBAL_IK_NEAR_TARGETS (40) set the numbers of
// targets, for a quick run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/optim/multistart.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/robot_stage.hpp"

#ifdef PLENIX_WITH_KDL
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#endif

namespace {
using namespace plenix;
namespace rigid = platform::rigid;

const std::vector<std::string> kHands = {"L_ee", "R_ee"};
constexpr double kPlannerPadding = 0.02;

int count_from(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

std::shared_ptr<utils::RobotWrapper> load_robot(const std::string& robot_type) {
  MotionManager mm(test_support::robot_stage_only(robot_type));
  return mm.pin_robot();
}

struct Targets {
  std::shared_ptr<utils::RobotWrapper> robot;
  Eigen::MatrixXd goals;                        // generating configurations, one per row
  std::vector<std::vector<rigid::SE3>> poses;   // hand poses per goal, in kHands order
};

std::vector<rigid::SE3> hands_at(utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  std::vector<rigid::SE3> hands;
  for (const auto& entry : utils::compute_fk(robot, q, kHands, false)) hands.push_back(entry.second);
  return hands;
}

ik::TargetPoseMap as_map(const std::vector<rigid::SE3>& poses) {
  ik::TargetPoseMap map;
  for (std::size_t i = 0; i < kHands.size(); ++i) map.insert_or_assign(kHands[i], poses[i].to_homogeneous());
  return map;
}

// Seeded and shared by every row of a type, so that all rows solve the same targets.
const Targets& targets_of(const std::string& robot_type) {
  static std::map<std::string, Targets> cache;
  auto found = cache.find(robot_type);
  if (found != cache.end()) return found->second;
  Targets t;
  t.robot = load_robot(robot_type);
  seed_random(2026);
  t.goals = utils::sample_states(*t.robot, {.collision_free = true,
                                            .distance_padding = kPlannerPadding,
                                            .num_of_samples = count_from("PLENIX_GLOBAL_IK_TARGETS", 300)});
  for (Eigen::Index k = 0; k < t.goals.rows(); ++k) t.poses.push_back(hands_at(*t.robot, t.goals.row(k).transpose()));
  return cache.emplace(robot_type, std::move(t)).first->second;
}

// Reachable targets (as above) whose answer by the default record at clearance 0 lies within
// the planner's padding of contact.
const Targets& near_contact_targets_of(const std::string& robot_type) {
  static std::map<std::string, Targets> cache;
  auto found = cache.find(robot_type);
  if (found != cache.end()) return found->second;
  Targets t;
  t.robot = targets_of(robot_type).robot;
  auto config = std::make_shared<configs::GlobalHybridIKConfig>();
  config->enable_parallel_optimization = false;
  global_ik::GlobalHybridIKSolver plain(t.robot, config, t.robot->q0);
  for (const auto& hand : kHands) plain.add_target_frame(hand);
  const int wanted = count_from("PLENIX_GLOBAL_IK_NEAR_TARGETS", 40);
  std::vector<Eigen::VectorXd> goals;
  seed_random(2027);
  for (int solves = 0; static_cast<int>(goals.size()) < wanted && solves < 1000 * wanted; ++solves) {
    const Eigen::VectorXd q = utils::sample_states(*t.robot, {.collision_free = true, .distance_padding = kPlannerPadding})
                                  .row(0)
                                  .transpose();
    const std::vector<rigid::SE3> hands = hands_at(*t.robot, q);
    try {
      const ik::IKResult answer = plain.solve_ik({.target_pose_dict = as_map(hands)});
      const Eigen::VectorXd a = utils::get_qpos_from_joint_dict(*t.robot, *answer.joint_positions);
      if (!utils::check_collisions_at_state(*t.robot, a, kPlannerPadding).is_collision_present) continue;
    } catch (const std::exception&) {
      continue;
    }
    goals.push_back(q);
    t.poses.push_back(hands);
  }
  t.goals.resize(static_cast<Eigen::Index>(goals.size()), t.robot->nq());
  for (std::size_t k = 0; k < goals.size(); ++k) t.goals.row(static_cast<Eigen::Index>(k)) = goals[k].transpose();
  return cache.emplace(robot_type, std::move(t)).first->second;
}

bool on_target(const std::vector<rigid::SE3>& reached, const std::vector<rigid::SE3>& targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if ((reached[i].translation() - targets[i].translation()).norm() > 1e-3) return false;
    if (rigid::log3(targets[i].rotation().transpose() * reached[i].rotation()).norm() > 0.01) return false;
  }
  return true;
}

#ifdef PLENIX_WITH_KDL
// One arm as a KDL chain built from the model's joint placements and axes, with the
// configuration coordinates of its joints.
struct KdlArm {
  KDL::Chain chain;
  std::vector<Eigen::Index> coordinates;
  Eigen::VectorXd lower, upper;
};

KDL::Frame to_kdl(const rigid::SE3& m) {
  const Eigen::Matrix3d& r = m.rotation();
  const Eigen::Vector3d& p = m.translation();
  return KDL::Frame(KDL::Rotation(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)),
                    KDL::Vector(p(0), p(1), p(2)));
}

rigid::SE3 from_kdl(const KDL::Frame& f) {
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = f.M(i, j);
  return rigid::SE3(r, Eigen::Vector3d(f.p.x(), f.p.y(), f.p.z()));
}

KdlArm kdl_arm(const rigid::Model& model, const std::string& frame_name) {
  const rigid::Frame& frame = model.frames[model.get_frame_id(frame_name)];
  std::vector<rigid::JointIndex> joints;
  for (rigid::JointIndex j = frame.parent_joint; j != 0; j = model.parents[j]) joints.push_back(j);
  std::reverse(joints.begin(), joints.end());
  KdlArm arm;
  // Root to the first joint: the placements of the joints between (none move here).
  arm.chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::Fixed), to_kdl(model.joint_placements[joints.front()])));
  for (std::size_t k = 0; k < joints.size(); ++k) {
    const rigid::JointModel& joint = model.joints[joints[k]];
    const Eigen::Vector3d& a = joint.axis;
    const KDL::Joint::JointType type =
        joint.type == rigid::JointType::PRISMATIC ? KDL::Joint::TransAxis : KDL::Joint::RotAxis;
    const rigid::SE3 tip = k + 1 < joints.size() ? model.joint_placements[joints[k + 1]] : frame.placement;
    arm.chain.addSegment(
        KDL::Segment(KDL::Joint(KDL::Vector::Zero(), KDL::Vector(a(0), a(1), a(2)), type), to_kdl(tip)));
    arm.coordinates.push_back(joint.idx_q);
  }
  arm.lower.resize(static_cast<Eigen::Index>(arm.coordinates.size()));
  arm.upper.resize(arm.lower.size());
  for (std::size_t k = 0; k < arm.coordinates.size(); ++k) {
    arm.lower(static_cast<Eigen::Index>(k)) = model.lower_position_limit(arm.coordinates[k]);
    arm.upper(static_cast<Eigen::Index>(k)) = model.upper_position_limit(arm.coordinates[k]);
  }
  return arm;
}

// Hand poses by the KDL chains: an FK independent of the library's own.
std::vector<rigid::SE3> kdl_hands(const std::vector<KdlArm>& arms, const Eigen::VectorXd& q) {
  std::vector<rigid::SE3> out;
  for (const KdlArm& arm : arms) {
    KDL::ChainFkSolverPos_recursive fk(arm.chain);
    KDL::JntArray joints(static_cast<unsigned>(arm.coordinates.size()));
    for (std::size_t k = 0; k < arm.coordinates.size(); ++k) joints(static_cast<unsigned>(k)) = q(arm.coordinates[k]);
    KDL::Frame frame;
    fk.JntToCart(joints, frame);
    out.push_back(from_kdl(frame));
  }
  return out;
}

const std::vector<KdlArm>& arms_of(const std::string& robot_type) {
  static std::map<std::string, std::vector<KdlArm>> cache;
  auto found = cache.find(robot_type);
  if (found != cache.end()) return found->second;
  const Targets& t = targets_of(robot_type);
  std::vector<KdlArm> arms;
  for (const auto& hand : kHands) arms.push_back(kdl_arm(*t.robot->model, hand));
  return cache.emplace(robot_type, std::move(arms)).first->second;
}
#endif

struct Tally {
  std::vector<double> times_ms;
  double cpu_ms = 0.0;
  int successes = 0, planner_goals = 0, off_target = 0, refused = 0, failures = 0;
};

// Times one answer per target and checks it; `solve` returns the configuration or nothing.
Tally run_targets(const std::string& robot_type, const Targets& t, double padding,
                  const std::function<std::optional<Eigen::VectorXd>(const std::vector<rigid::SE3>&)>& solve) {
  Tally tally;
  for (std::size_t k = 0; k < t.poses.size(); ++k) {
    seed_random(1000 + k);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    std::optional<Eigen::VectorXd> q;
    try {
      q = solve(t.poses[k]);
    } catch (const std::exception&) {
    }
    tally.times_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    tally.cpu_ms += 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    if (!q) {
      ++tally.failures;
      continue;
    }
    bool hit = on_target(hands_at(*t.robot, *q), t.poses[k]);
#ifdef PLENIX_WITH_KDL
    hit = hit && on_target(kdl_hands(arms_of(robot_type), *q), t.poses[k]);
#endif
    if (!hit) {
      ++tally.off_target;
      continue;
    }
    const bool within = ((q->array() >= t.robot->model->lower_position_limit.array()) &&
                         (q->array() <= t.robot->model->upper_position_limit.array()))
                            .all();
    if (!within || utils::check_collisions_at_state(*t.robot, *q, padding).is_collision_present) {
      ++tally.refused;
      continue;
    }
    ++tally.successes;
    if (!utils::check_collisions_at_state(*t.robot, *q, kPlannerPadding).is_collision_present) ++tally.planner_goals;
  }
  return tally;
}

std::map<std::string, double> reference_median_ms;

void report(benchmark::State& state, Tally tally, const std::string& robot_type, bool reference = false) {
  std::sort(tally.times_ms.begin(), tally.times_ms.end());
  const auto at = [&](double fraction) {
    return tally.times_ms[std::min(tally.times_ms.size() - 1, static_cast<std::size_t>(fraction * tally.times_ms.size()))];
  };
  const double n = static_cast<double>(tally.times_ms.size());
  state.counters["targets"] = n;
  state.counters["success_%"] = 100.0 * tally.successes / n;
  state.counters["planner_goal_%"] = 100.0 * tally.planner_goals / n;
  state.counters["off_target"] = tally.off_target;
  state.counters["refused"] = tally.refused;
  state.counters["failed"] = tally.failures;
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["cpu_ms"] = tally.cpu_ms / n;
  if (reference) {
    reference_median_ms[robot_type] = at(0.5);
  } else if (reference_median_ms.count(robot_type) != 0) {
    state.counters["ratio_to_kdl"] = at(0.5) / reference_median_ms[robot_type];
  }
}

std::shared_ptr<ik::BaseIKSolver> make_solver(const Targets& t, const std::string& solver_name,
                                              const std::function<void(configs::IKConfig&)>& edit) {
  auto config = configs::get_ik_config(solver_name)->clone();
  edit(*config);
  auto solver = configs::get_ik_solver(solver_name)(t.robot, config, t.robot->q0);
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  return solver;
}

std::optional<Eigen::VectorXd> solve_with(ik::BaseIKSolver& solver, utils::RobotWrapper& robot,
                                          const std::vector<rigid::SE3>& poses) {
  const ik::IKResult result = solver.solve_ik({.target_pose_dict = as_map(poses)});
  if (!result.joint_positions) return std::nullopt;
  return utils::get_qpos_from_joint_dict(robot, *result.joint_positions);
}

// The hybrid solver on `targets` ("reachable" or "near_contact"); `lever` switches one part of
// its search off ("" keeps all).
void BM_Hybrid(benchmark::State& state, const std::string& robot_type, const std::string& targets, bool parallel,
               double clearance, const std::string& lever) {
  disable_logging("plenix");
  const Targets& t = targets == "near_contact" ? near_contact_targets_of(robot_type) : targets_of(robot_type);
  auto solver = make_solver(t, "global_hybrid", [&](configs::IKConfig& config) {
    dynamic_cast<configs::GlobalHybridIKConfig&>(config).enable_parallel_optimization = parallel;
  });
  auto& hybrid = dynamic_cast<global_ik::GlobalHybridIKSolver&>(*solver);
  hybrid.set_collision_clearance(clearance);
  global_ik::HybridSearchSettings settings;
  if (lever == "polish" || lever == "all") settings.polish_steps = 0;
  if (lever == "draws" || lever == "all") settings.draws_per_start = 1;
  if (lever == "seeding" || lever == "all") settings.seed_reached_groups = false;
  if (lever == "line_search" || lever == "all") settings.line_search = platform::optim::LineSearch::more_thuente;
  if (lever == "value_tolerance" || lever == "all") settings.value_tolerance = 2.22e-9;
  hybrid.set_search_settings(settings);
  Tally tally;
  for (auto _ : state) {
    tally = run_targets(robot_type, t, clearance, [&](const auto& poses) { return solve_with(*solver, *t.robot, poses); });
  }
  report(state, std::move(tally), robot_type);
  state.counters["threads"] = parallel ? static_cast<double>(platform::optim::usable_processors()) : 1.0;
  enable_logging("plenix");
}

// The default record sequential and with its pool on the same targets, interleaved (the order
// alternates per target) so that the ratio of their medians holds on a loaded machine.
void BM_PoolVsSingle(benchmark::State& state, const std::string& robot_type, double clearance) {
  disable_logging("plenix");
  const Targets& t = targets_of(robot_type);
  std::vector<std::shared_ptr<ik::BaseIKSolver>> solvers;
  for (bool parallel : {false, true}) {
    solvers.push_back(make_solver(t, "global_hybrid", [&](configs::IKConfig& config) {
      dynamic_cast<configs::GlobalHybridIKConfig&>(config).enable_parallel_optimization = parallel;
    }));
    solvers.back()->set_collision_clearance(clearance);
  }
  std::vector<std::vector<double>> times(2);
  int same = 0;
  for (auto _ : state) {
    for (auto& row : times) row.clear();
    same = 0;
    for (std::size_t k = 0; k < t.poses.size(); ++k) {
      std::vector<std::optional<Eigen::VectorXd>> answers(2);
      for (std::size_t turn = 0; turn < 2; ++turn) {
        const std::size_t s = (k + turn) % 2;
        seed_random(1000 + k);
        const auto start = std::chrono::steady_clock::now();
        try {
          answers[s] = solve_with(*solvers[s], *t.robot, t.poses[k]);
        } catch (const std::exception&) {
        }
        times[s].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      if (answers[0].has_value() == answers[1].has_value() &&
          (!answers[0] || (*answers[0] - *answers[1]).norm() == 0.0)) {
        ++same;
      }
    }
  }
  const auto at = [](std::vector<double> v, double fraction) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(fraction * v.size()))];
  };
  state.counters["targets"] = static_cast<double>(t.poses.size());
  state.counters["single_median_ms"] = at(times[0], 0.5);
  state.counters["pool_median_ms"] = at(times[1], 0.5);
  state.counters["pool_over_single"] = at(times[1], 0.5) / at(times[0], 0.5);
  state.counters["single_p95_ms"] = at(times[0], 0.95);
  state.counters["pool_p95_ms"] = at(times[1], 0.95);
  state.counters["same_answer_%"] = 100.0 * same / static_cast<double>(t.poses.size());
  state.counters["threads"] = static_cast<double>(platform::optim::usable_processors());
  enable_logging("plenix");
}

void BM_Pink(benchmark::State& state, const std::string& robot_type) {
  disable_logging("plenix");
  const Targets& t = targets_of(robot_type);
  auto solver = make_solver(t, "global_pink", [](configs::IKConfig&) {});
  Tally tally;
  for (auto _ : state) {
    tally = run_targets(robot_type, t, kPlannerPadding,
                        [&](const auto& poses) { return solve_with(*solver, *t.robot, poses); });
  }
  report(state, std::move(tally), robot_type);
  enable_logging("plenix");
}

#ifdef PLENIX_WITH_KDL
// Per arm: LMA from random starts inside the limits until on target within the limits; the
// pair is re-solved until it is collision-free at the planner's padding.
void BM_KdlReference(benchmark::State& state, const std::string& robot_type) {
  disable_logging("plenix");
  const Targets& t = targets_of(robot_type);
  const std::vector<KdlArm>& arms = arms_of(robot_type);
  const Eigen::Matrix<double, 6, 1> weights = Eigen::Matrix<double, 6, 1>::Ones();
  std::vector<std::unique_ptr<KDL::ChainIkSolverPos_LMA>> lma;
  for (const KdlArm& arm : arms) lma.push_back(std::make_unique<KDL::ChainIkSolverPos_LMA>(arm.chain, weights, 1e-10, 500));
  constexpr int kMostRestarts = 200;
  const auto solve = [&](const std::vector<rigid::SE3>& poses) -> std::optional<Eigen::VectorXd> {
    Eigen::VectorXd q = t.robot->q0;
    for (int restart = 0; restart < kMostRestarts;) {
      for (std::size_t a = 0; a < arms.size(); ++a) {
        const KdlArm& arm = arms[a];
        const auto n = static_cast<unsigned>(arm.coordinates.size());
        KDL::JntArray start(n), out(n);
        bool solved = false;
        while (!solved && restart < kMostRestarts) {
          ++restart;
          const Eigen::VectorXd draw = uniform_random(arm.lower, arm.upper);
          for (unsigned k = 0; k < n; ++k) start(k) = draw(k);
          lma[a]->CartToJnt(start, to_kdl(poses[a]), out);
          Eigen::VectorXd joints(n);
          for (unsigned k = 0; k < n; ++k) joints(k) = out(k);
          if ((joints.array() < arm.lower.array()).any() || (joints.array() > arm.upper.array()).any()) continue;
          KDL::ChainFkSolverPos_recursive fk(arm.chain);
          KDL::Frame frame;
          fk.JntToCart(out, frame);
          if (!on_target({from_kdl(frame)}, {poses[a]})) continue;
          for (unsigned k = 0; k < n; ++k) q(arm.coordinates[k]) = joints(k);
          solved = true;
        }
        if (!solved) return std::nullopt;
      }
      if (!utils::check_collisions_at_state(*t.robot, q, kPlannerPadding).is_collision_present) return q;
    }
    return std::nullopt;
  };
  Tally tally;
  for (auto _ : state) tally = run_targets(robot_type, t, kPlannerPadding, solve);
  report(state, std::move(tally), robot_type, true);
  enable_logging("plenix");
}
#endif

void register_rows() {
  for (const std::string type : {"orun_1", "orun_1_k7m2"}) {
#ifdef PLENIX_WITH_KDL
    benchmark::RegisterBenchmark(("kdl_reference/" + type).c_str(), BM_KdlReference, type)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
#endif
    for (double clearance : {0.0, kPlannerPadding}) {
      for (bool parallel : {false, true}) {
        const std::string name = std::string("hybrid/") + type + (parallel ? "/pool" : "/single") +
                                 (clearance > 0.0 ? "/clearance_0.02" : "/clearance_0");
        benchmark::RegisterBenchmark(name.c_str(), BM_Hybrid, type, std::string("reachable"), parallel, clearance,
                                     std::string())
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
      }
    }
    for (double clearance : {0.0, kPlannerPadding}) {
      benchmark::RegisterBenchmark(
          (std::string("hybrid_pool_vs_single/") + type + (clearance > 0.0 ? "/clearance_0.02" : "/clearance_0")).c_str(),
          BM_PoolVsSingle, type, clearance)
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
    }
    for (const std::string lever : {"polish", "draws", "seeding", "line_search", "value_tolerance", "all"}) {
      benchmark::RegisterBenchmark(("hybrid_without_" + lever + "/" + type + "/single").c_str(), BM_Hybrid, type,
                                   std::string("reachable"), false, 0.0, lever)
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark(("hybrid_near_contact/" + type + "/single/clearance_0.02").c_str(), BM_Hybrid, type,
                                 std::string("near_contact"), false, kPlannerPadding, std::string())
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("pink/" + type).c_str(), BM_Pink, type)->Iterations(1)->Unit(benchmark::kSecond);
  }
}

const int registered = (register_rows(), 0);

}  // namespace
