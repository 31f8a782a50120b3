/*
 * Drives the jerk-limited generator through each waypoint-to-waypoint segment in turn and collects
 * one position row and one velocity row per control cycle. The constructor checks the record,
 * copies dt and safety_factor, and sizes the generator and its input and output buffers to the
 * robot's dof. It then fills the per-joint limits by matching joint names against the default
 * limit table. process_trajectory first estimates the total row count on a copy of the input, so
 * an oversized request is refused before anything is generated, then runs every segment and copies
 * the collected rows into the result.
 */
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"

#include <algorithm>
#include <cmath>

#include "plenix/configs/smooth_trajectory/smooth_trajectory_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::smooth_trajectory {

namespace otg = platform::otg;

namespace {

const configs::RuckigTrajectorySmoothingConfig& checked(
    const std::shared_ptr<configs::RuckigTrajectorySmoothingConfig>& config) {
  if (!config) throw InvalidArgumentError("RuckigTrajectorySmoothing needs a RuckigTrajectorySmoothingConfig");
  configs::check_ruckig_trajectory_smoothing_config(*config);
  return *config;
}

// Nineteen names in a fixed order: seven left arm, seven right arm, three torso and two head.
std::vector<std::string> generic_joint_names() {
  std::vector<std::string> names;
  for (int k = 1; k <= 7; ++k) names.push_back("L_arm_j" + std::to_string(k));
  for (int k = 1; k <= 7; ++k) names.push_back("R_arm_j" + std::to_string(k));
  for (int k = 1; k <= 3; ++k) names.push_back("torso_j" + std::to_string(k));
  for (int k = 1; k <= 2; ++k) names.push_back("head_j" + std::to_string(k));
  return names;
}

}  // namespace

const OrderedMap<std::string, JointMotionLimits>& DEFAULT_JOINT_LIMITS() {
  // The table is built once, on the first call, under the language's guarded static
  // initialisation, and is kept for the life of the process.
  static const OrderedMap<std::string, JointMotionLimits> table = [] {
    OrderedMap<std::string, JointMotionLimits> t;
    for (int k = 1; k <= 7; ++k) t.insert_or_assign("L_arm_j" + std::to_string(k), {k <= 2 ? 180 : 220, 600, 6000});
    for (int k = 1; k <= 7; ++k) t.insert_or_assign("R_arm_j" + std::to_string(k), {k <= 2 ? 180 : 220, 600, 6000});
    for (int k = 1; k <= 3; ++k) t.insert_or_assign("torso_j" + std::to_string(k), {120, 400, 4000});
    for (int k = 1; k <= 2; ++k) t.insert_or_assign("head_j" + std::to_string(k), {180, 600, 6000});
    for (const char* side : {"L", "R"})
      for (const char* finger : {"th_j0", "th_j1", "ff_j0", "mf_j0", "rf_j0", "lf_j0"})
        t.insert_or_assign(std::string(side) + "_" + finger, {300, 800, 8000});
    for (const char* gripper : {"L_gripper_j1", "L_gripper_j2", "R_gripper_j1", "R_gripper_j2"})
      t.insert_or_assign(gripper, {300, 800, 8000});
    return t;
  }();
  return table;
}

// config goes to the base by copy because checked(config) still reads it. dt_ is declared before
// otg_, so the generator is built with the checked period.
RuckigTrajectorySmoothing::RuckigTrajectorySmoothing(
    RobotPtr robot, std::shared_ptr<configs::RuckigTrajectorySmoothingConfig> config)
    : BaseTrajectory(std::move(robot), config, "ruckig"),
      dt_(checked(config).dt),
      safety_factor_(config->safety_factor),
      otg_(static_cast<std::size_t>(dof_), dt_),
      inp_(static_cast<std::size_t>(dof_)),
      out_(static_cast<std::size_t>(dof_)) {
  // This needs inp_ sized and dof_ set, which the initialisers above provide.
  set_motion_limits();
}

std::vector<std::string> RuckigTrajectorySmoothing::get_joint_names() const {
  const auto dof = static_cast<std::size_t>(dof_);
  if (robot_->model) {
    std::vector<std::string> names;
    // rfind(name, 0) == 0 is a prefix test, so every model name starting with "universe" is
    // dropped.
    for (const auto& name : robot_->model->names)
      if (name.rfind("universe", 0) != 0) names.push_back(name);
    if (names.size() >= dof) return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(dof)};
  }
  std::vector<std::string> names = generic_joint_names();
  while (names.size() < dof) names.push_back("joint_" + std::to_string(names.size()));
  names.resize(dof);
  return names;
}

void RuckigTrajectorySmoothing::set_motion_limits() {
  const std::vector<std::string> names = get_joint_names();
  const double to_radians = M_PI / 180.0;
  const auto& table = DEFAULT_JOINT_LIMITS();
  for (std::size_t k = 0; k < names.size(); ++k) {
    // A name missing from the table, such as any joint_ padding name, gets DEFAULT_LIMITS.
    const JointMotionLimits limits = table.contains(names[k]) ? table.at(names[k]) : DEFAULT_LIMITS;
    const auto i = static_cast<Eigen::Index>(k);
    // Degrees are converted to radians, then divided by the safety factor: 180 deg/s with a safety
    // factor of 2 gives about 1.571 rad/s.
    inp_.max_velocity[i] = limits.velocity * to_radians / safety_factor_;
    inp_.max_acceleration[i] = limits.acceleration * to_radians / safety_factor_;
    inp_.max_jerk[i] = limits.jerk * to_radians / safety_factor_;
    // A safety factor small enough to make the division overflow gives an infinite limit, which is
    // refused here.
    if (!std::isfinite(inp_.max_jerk[i]) || !std::isfinite(inp_.max_acceleration[i]) ||
        !std::isfinite(inp_.max_velocity[i]))
      throw InvalidArgumentError("RuckigTrajectorySmoothingConfig.safety_factor " + format_number(safety_factor_) +
                                 " makes the limits of joint '" + names[k] + "' infinite");
  }
}

void RuckigTrajectorySmoothing::check_row_count(const Eigen::MatrixXd& waypoints) const {
  // Each segment runs from rest to rest and gives one row per control cycle, the last cycle
  // reaching its end: max(1, ceil(duration / dt)) rows.
  otg::InputParameter input = inp_;
  // These are zeroed so that every segment is estimated as a move from rest.
  input.current_velocity.setZero();
  input.current_acceleration.setZero();
  input.target_velocity.setZero();
  double rows = 0.0, duration = 0.0;
  otg::Trajectory trajectory;
  for (Eigen::Index segment = 1; segment < waypoints.rows(); ++segment) {
    input.current_position = waypoints.row(segment - 1).transpose();
    input.target_position = waypoints.row(segment).transpose();
    // A segment the generator refuses fails with its own error when it is run.
    if (otg::is_error(otg_.calculate(input, trajectory))) return;
    duration += trajectory.duration();
    // A segment of 0.253 s at dt 0.01 counts ceil(25.3) = 26 rows; a zero-length segment still
    // counts one row.
    rows += std::max(1.0, std::ceil(trajectory.duration() / dt_));
    // The comparison is negated so that a NaN count is refused too. The check runs after each
    // segment, so the estimate stops at the first segment that passes the cap.
    if (!(rows <= kMaxTrajectorySamples))
      throw InvalidArgumentError("Jerk-limited smoothing at RuckigTrajectorySmoothingConfig.dt " + format_number(dt_) +
                                 " s with RuckigTrajectorySmoothingConfig.safety_factor " +
                                 format_number(safety_factor_) + " gives more than " +
                                 format_number(kMaxTrajectorySamples) + " rows (" + format_number(duration) +
                                 " s of motion by waypoint " + std::to_string(segment) + ")");
  }
}

TrajectoryResult RuckigTrajectorySmoothing::process_trajectory(const Eigen::MatrixXd& waypoints,
                                                               const ProcessOptions& /*options*/) {
  validate_waypoints(waypoints);
  // This runs before any row is generated, so an oversized request throws without building up
  // rows.
  check_row_count(waypoints);
  std::vector<Eigen::VectorXd> positions, velocities;
  for (Eigen::Index segment = 1; segment < waypoints.rows(); ++segment) {
    // Velocity and acceleration are not reset here: they carry over through pass_to_input from the
    // last cycle, so each segment starts in the state where the previous one ended.
    inp_.current_position = waypoints.row(segment - 1).transpose();
    inp_.target_position = waypoints.row(segment).transpose();
    // A zero target velocity makes every segment end at rest.
    inp_.target_velocity.setZero();
    otg::Result status = otg::Result::Working;
    // update advances one control cycle per call and returns Working until the segment is done.
    // The row from the final call is still pushed, because the error check and the push come
    // before the loop test.
    while (status == otg::Result::Working) {
      status = otg_.update(inp_, out_);
      if (otg::is_error(status))
        throw RuntimeError("Jerk-limited trajectory generation failed on segment " + std::to_string(segment) +
                           " (waypoint " + std::to_string(segment - 1) + " to " + std::to_string(segment) +
                           "): " + out_.error_message);
      positions.push_back(out_.new_position);
      velocities.push_back(out_.new_velocity);
      // This feeds the new state back as the next cycle's current state.
      out_.pass_to_input(inp_);
    }
  }
  TrajectoryResult result;
  result.method = "ruckig";
  // Rows are collected as vectors while the segments run because their count is known only once
  // generation ends.
  result.positions.resize(static_cast<Eigen::Index>(positions.size()), dof_);
  result.velocities.resize(static_cast<Eigen::Index>(velocities.size()), dof_);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    result.positions.row(static_cast<Eigen::Index>(k)) = positions[k].transpose();
    result.velocities.row(static_cast<Eigen::Index>(k)) = velocities[k].transpose();
  }
  return result;
}

}  // namespace plenix::smooth_trajectory
