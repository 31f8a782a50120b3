/*
 * Builds name-keyed views of a handle's joints: name lists, name-to-configuration-index tables,
 * configuration vectors built from name-to-position maps, and position-limit checks and clamping.
 * Every loop walks model joints from index 1, which leaves out the root at index 0. Most functions
 * start with initialize and require_model, so an absent model is a RuntimeError. The limit check
 * and the clamp rebuild the limit table on each call and look up each input name with at.
 */
#include "plenix/utils/joint_tables.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {
namespace {

/// Position rounded to 3 decimals, halfway cases to the even neighbour.
double round_to_millis(double position) { return std::nearbyint(position * 1000.0) / 1000.0; }

bool within(double position, const std::pair<double, double>& limits) {
  // Only the position is rounded, not the limits: 1.5704 rounds to 1.570 and lies inside an upper
  // limit of 1.5708, but 1.5706 rounds to 1.571 and lies outside.
  const double rounded = round_to_millis(position);
  return rounded >= limits.first && rounded <= limits.second;  // false for NaN
}

}  // namespace

std::vector<std::string> get_joint_names(const RobotWrapper& robot) {
  initialize();
  const auto& names = require_model(robot).names;
  // Skipping the first name drops the root, so element k of the result is model joint k + 1.
  return std::vector<std::string>(names.begin() + 1, names.end());
}

int get_q_idx_from_joint_name(const RobotWrapper& robot, const std::string& joint_name) {
  initialize();
  const auto& model = require_model(robot);
  const auto joint = model.get_joint_id(joint_name);
  // The root id 0 is rejected along with any id at or past njoints, and both count as a name that
  // was not found.
  if (joint == 0 || joint >= model.njoints())
    throw InvalidArgumentError("Joint " + joint_name + " not found in the robot model. Available joints: " +
                               format_names(get_joint_names(robot)));
  return model.joints[joint].idx_q;
}

JointIndexMap get_joint_name_to_q_idx_dict(const RobotWrapper& robot, const std::vector<std::string>& joint_names) {
  JointIndexMap table;
  // A repeated name maps to the same index again, so the table has one entry per distinct name.
  for (const auto& name : joint_names) table.insert_or_assign(name, get_q_idx_from_joint_name(robot, name));
  return table;
}

Eigen::VectorXd get_qpos_from_joint_dict(const RobotWrapper& robot, const JointMap& joint_dict) {
  const auto names = get_joint_names(robot);
  // Map keys are distinct, so equal sizes plus every model name being present mean the key sets
  // match: a 6-key map that holds all 6 model names has no room for an extra name.
  const bool same_keys = joint_dict.size() == names.size() &&
                         std::all_of(names.begin(), names.end(), [&](const auto& n) { return joint_dict.contains(n); });
  if (!same_keys)
    throw FailedPreconditionError("All joint names in joint_dict must be in the robot model and vice versa");
  // get_joint_names has already run require_model, so the model is known to be present here.
  const auto& model = *robot.model;
  Eigen::VectorXd qpos(model.nq());
  // Each value goes to its joint's idx_q, not its loop position, so the order of joint_dict has no
  // effect on qpos.
  for (std::size_t i = 1; i < model.njoints(); ++i) qpos(model.joints[i].idx_q) = joint_dict.at(model.names[i]);
  return qpos;
}

JointLimits get_joint_position_limits(const RobotWrapper& robot) {
  initialize();
  const auto& model = require_model(robot);
  JointLimits limits;
  for (std::size_t i = 1; i < model.njoints(); ++i) {
    const int q = model.joints[i].idx_q;
    limits.insert_or_assign(model.names[i], {model.lower_position_limit(q), model.upper_position_limit(q)});
  }
  return limits;
}

bool is_joints_within_limits(const RobotWrapper& robot, const JointMap& joint_positions_dict) {
  const JointLimits limits = get_joint_position_limits(robot);
  bool all_within = true;
  for (const auto& [name, position] : joint_positions_dict) {
    const auto& range = limits.at(name);
    if (within(position, range)) continue;
    all_within = false;
    // Every joint outside its limits is logged and the loop goes on; the printed position is the
    // unrounded input.
    log_warning("Joint " + markup_escape(name) + " is outside the limits: " + format_number(range.first) + " < " +
                format_number(position) + " < " + format_number(range.second));
  }
  return all_within;
}

JointMap clip_joint_positions_to_limits(const RobotWrapper& robot, const JointMap& joint_positions_dict,
                                        double buffer) {
  const JointLimits limits = get_joint_position_limits(robot);
  JointMap clipped;
  for (const auto& [name, position] : joint_positions_dict) {
    const auto& [lower, upper] = limits.at(name);
    // The lower bound is applied first and the upper bound second, so the upper one wins when they
    // cross: limits (0, 1) with buffer 0.6 give bounds 0.6 and 0.4, and any position ends at 0.4.
    // A NaN fails the comparison and becomes lower + buffer before the upper bound is applied.
    const double raised = position > lower + buffer ? position : lower + buffer;
    clipped.insert_or_assign(name, raised < upper - buffer ? raised : upper - buffer);
  }
  return clipped;
}

Eigen::VectorXd get_joint_velocity_limits(const RobotWrapper& robot) {
  initialize();
  // Returns a copy of the model's velocity_limit vector.
  return require_model(robot).velocity_limit;
}

int get_robot_dof(const RobotWrapper& robot) {
  initialize();
  return require_model(robot).nv();
}

}  // namespace plenix::utils
