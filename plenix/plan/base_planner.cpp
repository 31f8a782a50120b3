/*
 * Holds the shared input checks and default bodies of the planner interface. The constructor
 * stores the robot handle and the record and reads the degrees of freedom once. Subclasses call
 * the protected checks before planning: pose goals must name the same frames as the start, and
 * configuration goals must name exactly the robot's joints. Joint limits only give a warning.
 */
#include "plenix/plan/base_planner.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::plan {
namespace {

template <typename Map>
bool same_key_set(const Map& a, const Map& b) {
  // Map keys are unique, so equal sizes plus every key of `a` being found in `b` means the key
  // sets are equal.
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const auto& item) { return b.contains(item.first); });
}

// Order-free comparison of the map's keys with `names`. Duplicates in `names` are dropped first,
// so names {a, b, a} match a map with keys {b, a}.
bool names_exactly(const JointMap& map, const std::vector<std::string>& names) {
  std::vector<std::string> keys = map.keys();
  std::vector<std::string> sorted_names = names;
  std::sort(keys.begin(), keys.end());
  std::sort(sorted_names.begin(), sorted_names.end());
  sorted_names.erase(std::unique(sorted_names.begin(), sorted_names.end()), sorted_names.end());
  return keys == sorted_names;
}

}  // namespace

BasePlanner::BasePlanner(std::shared_ptr<utils::RobotWrapper> robot,
                         std::shared_ptr<const configs::BasePlannerConfig> config)
    : robot_(std::move(robot)), config_(std::move(config)) {
  initialize();
  if (!robot_) throw InvalidArgumentError("A planner needs a robot");
  dof_ = utils::get_robot_dof(*robot_);
}

// Definition of a pure virtual function; it runs only when a subclass calls it by qualified name.
Plan BasePlanner::plan_to_pose(const JointMap& /*start_configuration_dict*/, const PoseMap& /*goal_pose_dict*/) {
  throw NotImplementedError("Subclasses must implement this method");
}

Plan BasePlanner::plan_to_configuration(const JointMap& /*start_configuration_dict*/,
                                        const JointMap& /*goal_configuration_dict*/) {
  throw NotImplementedError("Subclasses must implement this method");
}

void BasePlanner::_validate_plan_to_pose_inputs(const PoseMap& start_pose_dict, const PoseMap& goal_pose_dict) const {
  if (!same_key_set(start_pose_dict, goal_pose_dict)) {
    throw FailedPreconditionError("Start and goal pose dictionaries must have the same frame names as keys");
  }
}

void BasePlanner::_validate_plan_to_configuration_inputs(const JointMap& start_qpos_dict,
                                                         const JointMap& goal_qpos_dict) const {
  const std::vector<std::string> robot_joint_names = utils::get_joint_names(*robot_);
  // Both mappings must have the same keys, and the start's keys must equal the robot's joint
  // names; together this ties the goal to those names too.
  if (!same_key_set(start_qpos_dict, goal_qpos_dict) || !names_exactly(start_qpos_dict, robot_joint_names)) {
    // The indent lines up the key listings under the first line of the message.
    const std::string indent(13, ' ');
    throw FailedPreconditionError("Start and goal dictionaries must have the same keys\n" + indent +
                                  "start_qpos_dict keys: " + format_names(start_qpos_dict.keys()) + "\n" + indent +
                                  "goal_qpos_dict keys: " + format_names(goal_qpos_dict.keys()) + "\n" + indent +
                                  "robot joint names: " + format_names(robot_joint_names));
  }
  // This check also rejects a mapping whose joint count differs from the degrees of freedom.
  if (static_cast<int>(start_qpos_dict.size()) != dof_ || static_cast<int>(goal_qpos_dict.size()) != dof_) {
    throw FailedPreconditionError("Start and goal dictionaries must have the same length as the robot's dof");
  }
  // At most one warning is logged: when the start is out of limits, the goal is not checked.
  if (!utils::is_joints_within_limits(*robot_, start_qpos_dict)) {
    log_warning("Start state is out of joint limits");
    return;
  }
  if (!utils::is_joints_within_limits(*robot_, goal_qpos_dict)) log_warning("Goal state is out of joint limits");
}

}  // namespace plenix::plan
