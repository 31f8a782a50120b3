/*
 * Implements damped least-squares closed-loop IK for two end effectors at once. The constructor
 * stores names and gains and sets the robot to the start configuration, or to neutral if none is
 * given. solve_CLIK iterates from that start, stacking both frames' 6-D log errors and LOCAL
 * Jacobians into a 12-row system and taking a damped step each iteration. It clips only the final
 * configuration to the limits. solve_CLIK is const and never changes start_qpos, so every call
 * begins from the same configuration, though it writes robot->data.
 */
#include "plenix/global_ik/global_closed_loop_ik.hpp"

#include <vector>

#include <Eigen/Cholesky>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

void check_start(const rigid::Model& model, const Eigen::VectorXd& start) {
  if (start.size() != model.nq()) {
    throw InvalidArgumentError("Start configuration must have " + std::to_string(model.nq()) + " entries, got " +
                               std::to_string(start.size()));
  }
}

// Only the top 3x4 block is read, so a 3x4 matrix or a 4x4 with any bottom row is accepted.
rigid::SE3 goal_placement(const Eigen::MatrixXd& goal, const std::string& side) {
  if (goal.rows() < 3 || goal.cols() < 4) {
    throw InvalidArgumentError("The " + side + " goal pose must be a 4x4 matrix, got " + std::to_string(goal.rows()) +
                               "x" + std::to_string(goal.cols()));
  }
  return rigid::SE3(Eigen::Matrix3d(goal.topLeftCorner<3, 3>()), Eigen::Vector3d(goal.block<3, 1>(0, 3)));
}

rigid::FrameIndex frame_id(const rigid::Model& model, const std::string& name) {
  if (!model.exist_frame(name)) throw InvalidArgumentError("Frame " + name + " is not in the robot model");
  return model.get_frame_id(name);
}

std::string plain_list(const Eigen::VectorXd& values) {
  return format_numbers(std::vector<double>(values.data(), values.data() + values.size()));
}

}  // namespace

GlobalClosedLoopIKSolver::GlobalClosedLoopIKSolver(std::shared_ptr<utils::RobotWrapper> robot_handle,
                                                   std::string left_ee, std::string right_ee, double threshold,
                                                   int iterations, double step, double damping,
                                                   std::optional<Eigen::VectorXd> start, std::ostream& console)
    : robot(std::move(robot_handle)),
      left_ee_name(std::move(left_ee)),
      right_ee_name(std::move(right_ee)),
      error_threshold(threshold),
      max_iterations(iterations),
      dt(step),
      damping_factor(damping),
      start_qpos(std::move(start)) {
  if (!robot) throw InvalidArgumentError("GlobalClosedLoopIKSolver needs a robot handle");
  if (!robot->model) throw RuntimeError("Model is not initialized.");
  // With no start given, the model's neutral configuration is used and announced on console.
  if (!start_qpos) {
    start_qpos = robot->model->neutral();
    console << "Start qpos not provided, setting robot to neutral configuration: " << format_array(*start_qpos)
            << "\n";
  }
  check_start(*robot->model, *start_qpos);
  // The robot is set to the start once here. solve_CLIK later starts from start_qpos, not from the
  // robot's state.
  utils::set_robot_qpos(*robot, *start_qpos);
}

Eigen::VectorXd GlobalClosedLoopIKSolver::solve_CLIK(const Eigen::MatrixXd& left_ee_goal_pose,
                                                     const Eigen::MatrixXd& right_ee_goal_pose,
                                                     std::ostream& console) const {
  if (!robot || !robot->model) throw RuntimeError("Model is not initialized.");
  const rigid::Model& model = *robot->model;
  const rigid::SE3 left_goal = goal_placement(left_ee_goal_pose, "left");
  const rigid::SE3 right_goal = goal_placement(right_ee_goal_pose, "right");
  const rigid::FrameIndex left_id = frame_id(model, left_ee_name);
  const rigid::FrameIndex right_id = frame_id(model, right_ee_name);
  if (!start_qpos) throw RuntimeError("Current qpos is not initialized");
  if (!robot->data) throw RuntimeError("Robot data is not initialized");
  check_start(model, *start_qpos);
  rigid::Data& data = *robot->data;

  Eigen::VectorXd q = *start_qpos;
  Eigen::Matrix<double, 12, 1> error;
  Eigen::MatrixXd jacobian(12, model.nv());
  const Eigen::Matrix<double, 12, 12> damping = damping_factor * Eigen::Matrix<double, 12, 12>::Identity();
  bool converged = false;
  // Convergence is tested before the iteration cap. With max_iterations N, at most N steps are
  // taken and the error after the last step is still checked; N = 0 only evaluates the start.
  for (int i = 0;; ++i) {
    rigid::frames_forward_kinematics(model, data, q);
    // act_inv gives goal^-1 * current, and log6 of that is the local twist from goal to current.
    // This matches the LOCAL Jacobians below.
    error.head<6>() = rigid::log6(left_goal.act_inv(data.oMf[left_id]));
    error.tail<6>() = rigid::log6(right_goal.act_inv(data.oMf[right_id]));
    if (error.norm() <= error_threshold) {
      converged = true;
      break;
    }
    if (i >= max_iterations) break;
    rigid::get_frame_jacobian(model, data, left_id, rigid::ReferenceFrame::LOCAL, jacobian.topRows<6>());
    rigid::get_frame_jacobian(model, data, right_id, rigid::ReferenceFrame::LOCAL, jacobian.bottomRows<6>());
    // The 12x12 system J J^T + damping stays small whatever nv is. The damping keeps it solvable
    // near singular poses.
    const Eigen::Matrix<double, 12, 12> system = jacobian * jacobian.transpose() + damping;
    // The step is -J^T (J J^T + lambda I)^-1 e. The minus sign drives the current pose back
    // towards the goal.
    const Eigen::VectorXd velocity = -jacobian.transpose() * system.ldlt().solve(error);
    // The step is taken on the model's configuration space, scaled by dt: dt 0.1 takes a tenth of
    // the full correction.
    q = rigid::integrate(model, q, velocity * dt);
    // Progress prints at i = 0, 10, 20, and so on. The printed error is the one measured before
    // this step.
    if (i % 10 == 0) console << i << ": error = " << format_array(error) << "\n";
  }

  if (converged) {
    console << "Convergence achieved!\n";
  } else {
    console << "\nWarning: The iterative algorithm did not converge to the desired precision.\n";
  }
  console << "\nResulting joint configuration before clipping: " << plain_list(q) << "\n";
  // Clipping happens only here, so the printed "Final error" belongs to the unclipped q.
  const Eigen::VectorXd result = q.cwiseMax(model.lower_position_limit).cwiseMin(model.upper_position_limit);
  console << "\nResulting joint configuration: " << plain_list(result) << "\n";
  console << "\nFinal error: " << format_array(error) << "\n";
  return result;
}

}  // namespace plenix::global_ik
