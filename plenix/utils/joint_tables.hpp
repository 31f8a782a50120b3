#pragma once

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::utils {

/// Joint name to (lower, upper) position limit, in model joint order.
using JointLimits = OrderedMap<std::string, std::pair<double, double>>;
/// Joint name to configuration index.
using JointIndexMap = OrderedMap<std::string, int>;

// Every joint but the root has exactly one coordinate here: the joint with model index i
// has configuration index i - 1, and nq, nv and the number of joints coincide.

/// Joint names in model joint order (the root "universe" left out).
std::vector<std::string> get_joint_names(const RobotWrapper& robot);

/// Configuration index of a joint; InvalidArgumentError for a name that is not a model joint.
int get_q_idx_from_joint_name(const RobotWrapper& robot, const std::string& joint_name);

/// Name-to-index table in the order of `joint_names` (a repeat keeps its first place).
JointIndexMap get_joint_name_to_q_idx_dict(const RobotWrapper& robot, const std::vector<std::string>& joint_names);

/// Configuration vector in model joint order; `joint_dict` must name every model joint
/// and nothing else (FailedPreconditionError).
Eigen::VectorXd get_qpos_from_joint_dict(const RobotWrapper& robot, const JointMap& joint_dict);

/// A new position-limit table on every call.
JointLimits get_joint_position_limits(const RobotWrapper& robot);

/// True when every named position, rounded to 3 decimals (ties to even), lies within its
/// unrounded limits; logs one warning per joint outside. A NaN position is outside.
/// KeyError for a name that is not a model joint.
bool is_joints_within_limits(const RobotWrapper& robot, const JointMap& joint_positions_dict);

/// New mapping with each position clamped into [lower + buffer, upper - buffer]
/// (the upper bound wins when the two cross). KeyError for a name that is not a model joint.
JointMap clip_joint_positions_to_limits(const RobotWrapper& robot, const JointMap& joint_positions_dict,
                                        double buffer = 0.0);

/// The model's velocity limits (nv entries).
Eigen::VectorXd get_joint_velocity_limits(const RobotWrapper& robot);

/// Degrees of freedom (nv).
int get_robot_dof(const RobotWrapper& robot);

}  // namespace plenix::utils
