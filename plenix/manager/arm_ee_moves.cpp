// End-effector moves of the arm components.
#include <memory>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/manager/components.hpp"
#include "plenix/manager/frame_narrowing.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/tasks/move_to_relative_pose_task.hpp"
#include "plenix/utils/poses.hpp"

namespace plenix::manager {
namespace {

// Fixed column order of the rows that set_ee_pose returns: fourteen columns, left arm joints 1 to
// 7 then right arm joints 1 to 7, whichever frame was moved.
const std::vector<std::string> kJointOrder = {"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5",
                                              "L_arm_j6", "L_arm_j7", "R_arm_j1", "R_arm_j2", "R_arm_j3",
                                              "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"};

}  // namespace

// Narrows the manager to the frame, plans with the interpolation planner, applies the last
// waypoint and turns every waypoint into a fourteen-column row. An empty plan throws RuntimeError
// after the narrowing, with the joint positions left as they were.
std::vector<std::vector<double>> ArmComponent::set_ee_pose(const Eigen::VectorXd& pos,
                                                           const std::optional<utils::RotationInput>& rot,
                                                           bool relative,
                                                           const std::optional<std::string>& target_frame) {
  const std::string frame = target_frame.value_or(frame_name);
  narrow_to_frame(motion_manager, frame);
  // The planner is initialised again on every call, after the narrowing.
  motion_manager.initialize_planner("interpolation_planner");

  ik::TargetPositionMap goal_pos{{frame, pos}};
  // An absent rotation becomes a zero three-vector, which the header documents as the identity.
  ik::TargetRotationMap target_rot{{frame, rot.value_or(utils::RotationInput(Eigen::Vector3d::Zero().eval()))}};
  // Relative mode replaces both goals with an absolute pose. For example, pos (0, 0, 0.1) with no
  // rotation and the frame now at (0.3, 0.2, 0.5) gives the goal (0.3, 0.2, 0.6), keeping the
  // current orientation.
  if (relative) {
    // Forward kinematics of every target frame at the current state, read for this frame only.
    const auto current = motion_manager.fk(motion_manager.target_frames(), std::nullopt, false);
    const Eigen::Matrix4d target = utils::apply_relative_pose(
        current.at(frame).to_homogeneous(),
        {.relative_position = Eigen::MatrixXd(pos), .relative_rotation = rot});
    goal_pos.insert_or_assign(frame, Eigen::VectorXd(target.topRightCorner<3, 1>()));
    target_rot.insert_or_assign(frame, utils::RotationInput(Eigen::Matrix3d(target.topLeftCorner<3, 3>())));
  }

  const plan::Plan waypoints =
      motion_manager.plan({.goal_pos = goal_pos, .target_rot = target_rot, .planner_type = "interpolation"});
  if (waypoints.empty())
    throw RuntimeError(std::string("Failed to plan motion to target pose for ") + side_name() + " end-effector");
  // The manager is moved to the final waypoint before any visualisation, so it is left there even
  // without a visualizer.
  motion_manager.set_joint_pos(waypoints.back());
  if (motion_manager.visualizer()) motion_manager.visualize_motion_plan(waypoints, 2.0);

  // A locked arm joint keeps its locked value in every row, so a row replays as a configuration.
  const JointMap all = motion_manager.get_all_qpos_dict();
  std::vector<std::vector<double>> rows;
  rows.reserve(waypoints.size());
  // Each column takes the waypoint's value first, then the manager's value for all joints, then
  // 0.0. So with L_arm_j3 locked at 0.5 and missing from the waypoints, column 3 of every row is
  // 0.5.
  for (const JointMap& waypoint : waypoints) {
    std::vector<double> row;
    row.reserve(kJointOrder.size());
    for (const auto& name : kJointOrder)
      row.push_back(waypoint.contains(name) ? waypoint.at(name) : all.contains(name) ? all.at(name) : 0.0);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The list is copied into a vector, so {x, y, z} gives a three-element position.
std::vector<std::vector<double>> ArmComponent::set_ee_pose(std::initializer_list<double> pos,
                                                           const std::optional<utils::RotationInput>& rot,
                                                           bool relative,
                                                           const std::optional<std::string>& target_frame) {
  return set_ee_pose(vector_of(pos), rot, relative, target_frame);
}

Eigen::MatrixXd ArmComponent::move_ee_xyz(std::initializer_list<double> delta_xyz,
                                          const std::optional<std::string>& target_frame) {
  return move_ee_xyz(vector_of(delta_xyz), target_frame);
}

Eigen::MatrixXd ArmComponent::move_ee_rpy(std::initializer_list<double> delta_rpy,
                                          const std::optional<std::string>& target_frame) {
  return move_ee_rpy(vector_of(delta_rpy), target_frame);
}

Eigen::MatrixXd ArmComponent::move_ee_xyz(const Eigen::VectorXd& delta_xyz, const std::optional<std::string>& target_frame) {
  // The failure text is built before the move, from the requested delta.
  return move_ee_relative(delta_xyz, Eigen::Vector3d::Zero(), target_frame,
                          std::string("Failed to move ") + side_name() + " end-effector by " + format_array(delta_xyz));
}

Eigen::MatrixXd ArmComponent::move_ee_rpy(const Eigen::VectorXd& delta_rpy, const std::optional<std::string>& target_frame) {
  return move_ee_relative(Eigen::Vector3d::Zero(), delta_rpy, target_frame,
                          std::string("Failed to rotate ") + side_name() + " end-effector by " + format_array(delta_rpy));
}

// Starts from the current joint positions, runs MoveToRelativePoseTask at 250 Hz, and applies the
// last sampled row as the new configuration.
Eigen::MatrixXd ArmComponent::move_ee_relative(const Eigen::VectorXd& delta_xyz, const Eigen::VectorXd& delta_rpy,
                                               const std::optional<std::string>& target_frame,
                                               const std::string& failure) {
  const std::string frame = target_frame.value_or(frame_name);
  narrow_to_frame(motion_manager, frame);
  const JointMap start_config = motion_manager.get_joint_pos_dict();
  // The task shares the manager without owning it.
  const std::shared_ptr<MotionManager> shared(&motion_manager, [](MotionManager*) {});
  tasks::MoveToRelativePoseTask task({.motion_manager = shared, .visualize = false});
  const tasks::TaskTrajectory result =
      task.run({.relative_poses_dict = {{frame, {delta_xyz, delta_rpy}}},
                .start_configuration_dict = start_config,
                .control_frequency = 250.0});
  // No samples means the move failed. The manager is left narrowed but not moved.
  if (result.qs_sample.rows() == 0) throw RuntimeError(failure);
  // The last sample row is transposed into a column vector of joint values.
  motion_manager.set_joint_pos(Eigen::VectorXd(result.qs_sample.bottomRows(1).transpose()));
  if (motion_manager.visualizer()) motion_manager.visualize_motion_plan(result.qs_sample, 1.5);
  return result.qs_sample;
}

}  // namespace plenix::manager
