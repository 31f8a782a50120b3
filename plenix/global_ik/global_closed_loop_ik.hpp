#pragma once

#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <Eigen/Core>

#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::global_ik {

/// Two-arm closed-loop IK: both end-effector goals are reached together by damped least
/// squares in task space (12 x 12, whatever the number of joints) from `start_qpos`, with
/// progress on a console stream. Outside the common solver interface; see
/// GlobalClosedLoopIKAdapter for the registry's road.
///
/// Construction and every iteration write into the robot handle's kinematic buffer.
class GlobalClosedLoopIKSolver {
 public:
  /// Stores the fields, then: an absent start becomes the model's neutral configuration
  /// (announced on `console`); the start's forward kinematics go into the robot's buffer.
  /// InvalidArgumentError for no robot or a start whose length is not nq.
  GlobalClosedLoopIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::string left_ee_name,
                           std::string right_ee_name, double error_threshold = 0.0001, int max_iterations = 1000,
                           double dt = 0.1, double damping_factor = 0.00001,
                           std::optional<Eigen::VectorXd> start_qpos = std::nullopt, std::ostream& console = std::cout);

  /// Iterates from `start_qpos` towards the two goal poses (4 x 4; only the rotation block
  /// and the translation column are read) and returns the last configuration clipped to the
  /// position limits. Not meeting the goals is no error: the console tells. Unknown frames, a
  /// goal smaller than 3 x 4 or a start of the wrong length fail before the loop.
  Eigen::VectorXd solve_CLIK(const Eigen::MatrixXd& left_ee_goal_pose, const Eigen::MatrixXd& right_ee_goal_pose,
                             std::ostream& console = std::cout) const;

  std::shared_ptr<utils::RobotWrapper> robot;
  std::string left_ee_name;
  std::string right_ee_name;
  double error_threshold = 0.0001;
  int max_iterations = 1000;
  double dt = 0.1;
  double damping_factor = 0.00001;
  std::optional<Eigen::VectorXd> start_qpos;
};

}  // namespace plenix::global_ik
