/*
 * Implements the benchmark groups that run against one motion manager: basic (forward kinematics
 * and collision checking), local IK, global IK, planning and trajectory smoothing. run_group maps
 * a group name to a member function, and that function builds the group's named tests. Each test
 * reaches run_test_iterations through _run_test as a callable that returns a bool. Inside a test,
 * only the core call is wrapped in timed, which writes its duration into last_core_operation_time,
 * so setup and checks are left out of that figure. Every test catches all exceptions and returns
 * false, and some tests set the manager's joint positions without putting them back.
 */
#include "plenix/benchmarks/benchmark_suite.hpp"

#include <chrono>
#include <cstdio>

#include "plenix/benchmarks/smoothing_checks.hpp"
#include "plenix/benchmarks/test_iterations.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::benchmarks {
namespace {

// These are the frames checked by the forward-kinematics and global-IK tests; the FK test expects
// exactly these two.
const std::vector<std::string> kEndEffectors = {"L_ee", "R_ee"};

// steady_clock is monotonic, so differences between two readings are valid durations even if the
// system clock is changed.
double now_seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Formats with four decimals; used for errors in metres and in radians.
std::string fixed4(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return buf;
}

// Copies the first three components of each target into a Vector3d; if a frame appears twice, the
// later entry wins.
ik::TargetPositionMap position_targets(const PositionTargets& targets) {
  ik::TargetPositionMap out;
  for (const auto& [frame, p] : targets) out.insert_or_assign(frame, Eigen::Vector3d(p[0], p[1], p[2]));
  return out;
}

// Passes the four stored components in the order they are stored.
ik::TargetRotationMap rotation_targets(const RotationTargets& targets) {
  ik::TargetRotationMap out;
  for (const auto& [frame, q] : targets)
    out.insert_or_assign(frame, utils::RotationInput(Eigen::Vector4d(q[0], q[1], q[2], q[3])));
  return out;
}

// Plan rows in the model's joint order; joints a waypoint lacks stay 0.0.
Eigen::MatrixXd waypoint_matrix(const plan::Plan& path, const std::vector<std::string>& joint_names) {
  Eigen::MatrixXd waypoints = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(path.size()),
                                                    static_cast<Eigen::Index>(joint_names.size()));
  // Any joint in a waypoint that joint_names does not list is dropped; for example, 3 waypoints
  // over 14 names give a 3 x 14 matrix.
  for (std::size_t r = 0; r < path.size(); ++r)
    for (std::size_t c = 0; c < joint_names.size(); ++c)
      if (path[r].contains(joint_names[c]))
        waypoints(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = path[r].at(joint_names[c]);
  return waypoints;
}

using SuiteGroup = GroupResults (BenchmarkSuite::*)();

// Searches five names in turn. Any other name throws InvalidArgumentError, which run_robot_groups
// catches and stores as a group failure.
SuiteGroup group_operation(const std::string& group) {
  static const std::vector<std::pair<std::string, SuiteGroup>> table = {
      {"basic", &BenchmarkSuite::run_basic},
      {"ik", &BenchmarkSuite::run_ik},
      {"global_ik", &BenchmarkSuite::run_global_ik},
      {"plan", &BenchmarkSuite::run_plan},
      {"smooth_trajectory", &BenchmarkSuite::run_smooth_trajectory}};
  for (const auto& [name, operation] : table)
    if (name == group) return operation;
  throw InvalidArgumentError("Unknown benchmark group '" + group + "'");
}

}  // namespace

// test_data is chosen by the manager's robot type. The manager is kept as a reference, so it must
// outlive the suite.
BenchmarkSuite::BenchmarkSuite(MotionManager& motion_manager, int iterations_, bool verbose_, std::ostream& out)
    : mm(motion_manager), iterations(iterations_), verbose(verbose_), test_data(motion_manager.robot_type()),
      out_(out) {}

// Times only call(). Each call overwrites last_core_operation_time, so a test that called timed
// twice would keep only the later duration.
template <typename Call>
auto BenchmarkSuite::timed(Call&& call) {
  const double start = now_seconds();
  auto result = call();
  last_core_operation_time = now_seconds() - start;
  return result;
}

// Every test goes through this method with the suite's shared last_core_operation_time, which
// timed updates while the test runs.
TestResult BenchmarkSuite::_run_test(const std::string& test_name, const std::function<bool()>& test) {
  return run_test_iterations(test_name, iterations, verbose, out_, last_core_operation_time, test);
}

// Looks up the member function pointer for the group and calls it on this suite; an unknown group
// throws before anything runs.
GroupResults BenchmarkSuite::run_group(const std::string& group) { return (this->*group_operation(group))(); }

GroupResults BenchmarkSuite::run_basic() {
  GroupResults results;
  results.insert_or_assign("forward_kinematics", _run_test("forward_kinematics", [this] { return _test_forward_kinematics(); }));
  results.insert_or_assign("collision_checking", _run_test("collision_checking", [this] { return _test_collision_checking(); }));
  return results;
}

GroupResults BenchmarkSuite::run_ik() {
  GroupResults results;
  results.insert_or_assign("pink_ik_local", _run_test("pink_ik_local", [this] { return _test_local_ik("pink"); }));
  return results;
}

GroupResults BenchmarkSuite::run_global_ik() {
  GroupResults results;
  // The solver check does not look at kind, so all three kinds run when the manager has a global
  // solver and none run otherwise.
  for (const std::string kind : {"hybrid", "pink", "casadi"}) {
    if (!_has_global_ik_solver(kind)) continue;
    const std::string name = "global_ik_" + kind;
    results.insert_or_assign(name, _run_test(name, [this, kind] { return _test_global_ik(kind); }));
  }
  return results;
}

GroupResults BenchmarkSuite::run_plan() {
  GroupResults results;
  // Both planners use the same start and goal configurations from test_data.
  for (const std::string type : {"ompl", "interpolation"}) {
    const std::string name = "plan_" + type;
    results.insert_or_assign(name, _run_test(name, [this, type] { return _test_planning(type); }));
  }
  return results;
}

GroupResults BenchmarkSuite::run_smooth_trajectory() {
  GroupResults results;
  for (const std::string method : {"ruckig", "toppra", "gaussian"}) {
    const std::string name = "smooth_" + method;
    results.insert_or_assign(name, _run_test(name, [this, method] { return _test_trajectory_smoothing(method); }));
  }
  return results;
}

bool BenchmarkSuite::_test_forward_kinematics() {
  try {
    // Configuration 0 is set outside the timed call, so only fk is measured. The manager stays at
    // this configuration afterwards.
    mm.set_joint_pos(test_data.get_test_joint_config(0));
    const auto poses = timed([&] { return mm.fk(kEndEffectors); });
    const bool success = poses.size() == 2;
    if (!success && verbose)
      out_ << "    FK test failed: poses=" << format_name_set(poses.keys()) << ", len=" << poses.size() << std::endl;
    return success;
  } catch (...) {
    if (verbose) out_ << "    FK test exception: " << current_error_text() << std::endl;
    return false;
  }
}

bool BenchmarkSuite::_test_collision_checking() {
  try {
    auto& robot = *mm.pin_robot();
    const Eigen::VectorXd qpos = utils::get_qpos_from_joint_dict(robot, test_data.get_test_joint_config(1));
    // The test passes whenever no exception is thrown; whether a collision was found only affects
    // the verbose output.
    const auto result = timed([&] { return utils::check_collisions_at_state(robot, qpos, 0.0, true); });
    if (verbose)
      out_ << "    Collision check completed: is_collision=" << (result.is_collision_present ? "True" : "False") << std::endl;
    return true;
  } catch (...) {
    if (verbose) out_ << "    Collision check exception: " << current_error_text() << std::endl;
    return false;
  }
}

bool BenchmarkSuite::_test_local_ik(const std::string& ik_type) {
  try {
    const auto targets = position_targets(test_data.get_local_ik_targets());
    // The targets are relative. Success needs a solution within joint limits; the collision flag
    // of the result is not checked.
    const auto result = timed([&] { return mm.ik({.target_pos = targets, .relative = true, .type = ik_type}); });
    return result.joint_positions.has_value() && result.within_limits;
  } catch (...) {
    return false;
  }
}

bool BenchmarkSuite::_test_global_ik(const std::string& ik_type) {
  try {
    const auto [positions, rotations] = test_data.get_global_ik_targets();
    const auto result = timed([&] {
      return mm.global_ik(
          {.target_pos = position_targets(positions), .target_rot = rotation_targets(rotations), .type = ik_type});
    });
    if (!result.joint_positions || !result.within_limits) return false;
    // The solution is applied to the manager so that FK can check it, and the manager keeps that
    // configuration for the later tests.
    mm.set_joint_pos(*result.joint_positions);
    const auto poses = mm.fk(kEndEffectors);
    for (const auto& [frame, target] : positions) {
      // A target frame that FK did not return is skipped rather than counted as a failure.
      if (!poses.contains(frame)) continue;
      const double error = (poses.at(frame).translation() - Eigen::Vector3d(target[0], target[1], target[2])).norm();
      out_ << "    " << frame << " error: " << fixed4(error) << "m for test " << ik_type << std::endl;
      // The first frame whose error exceeds POSITION_ERROR_THRESHOLD fails the test; frames after
      // it are not printed.
      if (error > POSITION_ERROR_THRESHOLD) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool BenchmarkSuite::_has_global_ik_solver(const std::string&) const {
  try {
    return mm.global_ik_solver() != nullptr;
  } catch (...) {
    return false;
  }
}

bool BenchmarkSuite::judge_interpolation_plan(const std::vector<JointConfig>& waypoints,
                                              const JointConfig& goal_config) {
  // Judges the plan in task space: for each target frame it measures the distance between the FK
  // position at the last waypoint and at the goal, then averages. For example, errors of 0.002 m
  // and 0.004 m average to 0.003 m. The joint state read right after the last waypoint was applied
  // is the state set back at the end.
  const auto& frames = mm.target_frames();
  mm.set_joint_pos(waypoints.back());
  const auto final_poses = mm.fk(frames);
  const JointConfig current_config = mm.get_joint_pos_dict();
  mm.set_joint_pos(goal_config);
  const auto goal_poses = mm.fk(frames);
  mm.set_joint_pos(current_config);
  double total_error = 0.0;
  for (const auto& frame : frames)
    if (final_poses.contains(frame) && goal_poses.contains(frame))
      total_error += (final_poses.at(frame).translation() - goal_poses.at(frame).translation()).norm();
  // With no target frames the average is 0.0, so the plan passes.
  const double avg_error = frames.empty() ? 0.0 : total_error / static_cast<double>(frames.size());
  const bool success = avg_error < POSITION_ERROR_THRESHOLD;
  if (verbose)
    out_ << "interpolation success: " << waypoints.size() << " waypoints, avg pose error: " << fixed4(avg_error)
         << "m (" << (success ? "PASS" : "FAIL") << ")" << std::endl;
  return success;
}

bool BenchmarkSuite::_test_planning(const std::string& planner_type) {
  try {
    const JointConfig start_config = test_data.get_test_joint_config(0);
    const JointConfig goal_config = test_data.get_test_joint_config(2);
    const auto waypoints = timed([&] {
      return mm.plan({.goal_config = goal_config, .start_config = start_config, .planner_type = planner_type});
    });
    // Fewer than two waypoints means no path, so the test fails before any error is measured.
    if (waypoints.size() < 2) {
      if (verbose) out_ << "    " << planner_type << " failed: no waypoints generated" << std::endl;
      return false;
    }
    // Interpolation plans are checked in task space; every other planner is checked in joint space
    // against CONFIG_ERROR_THRESHOLD.
    if (planner_type == "interpolation") return judge_interpolation_plan(waypoints, goal_config);
    const auto& robot = *mm.pin_robot();
    const Eigen::VectorXd final_qpos = utils::get_qpos_from_joint_dict(robot, waypoints.back());
    const Eigen::VectorXd goal_qpos = utils::get_qpos_from_joint_dict(robot, goal_config);
    // This is the Euclidean norm over the whole configuration vector; for example, two joints off
    // by 0.03 and 0.04 rad give 0.05.
    const double error = (final_qpos - goal_qpos).norm();
    const bool success = error < CONFIG_ERROR_THRESHOLD;
    if (verbose)
      out_ << planner_type << " success: " << waypoints.size() << " waypoints, goal error: " << fixed4(error)
           << " rad (" << (success ? "PASS" : "FAIL") << ")" << std::endl;
    return success;
  } catch (...) {
    if (verbose) out_ << "    " << planner_type << " exception: " << current_error_text() << std::endl;
    return false;
  }
}

bool BenchmarkSuite::_test_trajectory_smoothing(const std::string& method) {
  try {
    // Smoothing plans its own OMPL path from configuration 0 to 1 without timing it, so a planning
    // failure counts as a smoothing failure.
    const auto path = mm.plan({.goal_config = test_data.get_test_joint_config(1),
                               .start_config = test_data.get_test_joint_config(0),
                               .planner_type = "ompl"});
    // At least five waypoints are needed to grade the smoothing; a shorter path fails the test.
    if (path.size() < 5) {
      if (verbose) out_ << method << " failed: OMPL planning failed or too few waypoints" << std::endl;
      return false;
    }
    const Eigen::MatrixXd waypoints = waypoint_matrix(path, utils::get_joint_names(*mm.pin_robot()));
    if (verbose)
      out_ << method << " using " << waypoints.rows() << " waypoints (" << waypoints.cols()
           << " DOF) from OMPL trajectory" << std::endl;
    // Only the smoothing call is timed.
    const auto trajectory = timed([&] { return mm.smooth_trajectory(waypoints, method, 100.0); });
    if (verbose) out_ << method << " returned data keys: " << format_names(trajectory.keys()) << std::endl;
    // An empty position matrix fails the test before grading.
    if (trajectory.positions.rows() == 0) {
      if (verbose) out_ << "    " << method << " failed: empty positions array" << std::endl;
      return false;
    }
    if (verbose) out_ << "    " << method << " returned " << trajectory.positions.rows() << " trajectory points" << std::endl;
    // The final verdict comes from grade_smoothing, which compares the trajectory with the
    // waypoints it was made from.
    return grade_smoothing(trajectory, waypoints, method, verbose, out_).passed();
  } catch (...) {
    if (verbose) out_ << "    " << method << " exception: " << current_error_text() << std::endl;
    return false;
  }
}

}  // namespace plenix::benchmarks
