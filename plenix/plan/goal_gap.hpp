#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

#include "plenix/plan/plan.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::plan {

/// A plan ends within these of every goal pose, or there is no plan.
inline constexpr double kGoalPositionTolerance = 1e-3;  // m
inline constexpr double kGoalRotationTolerance = 1e-2;  // rad

/// How far one frame is from its goal pose.
struct FrameGap {
  std::string frame;
  double position = 0.0;  ///< m
  double rotation = 0.0;  ///< rad, in [0, pi]
  /// Within both tolerances (false for NaN).
  bool within_tolerance() const { return position <= kGoalPositionTolerance && rotation <= kGoalRotationTolerance; }
  /// "Frame {frame} ends {position} m and {rotation} rad from its goal pose".
  std::string text() const;
};

/// Rotation angle from `a` to `b` in [0, pi], from the clamped cosine of R_b R_a^T.
double rotation_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b);

/// The gap of every goal's frame at configuration `q`, in the order of `goals`
/// (forward kinematics on a buffer of its own: the robot's data stays untouched).
std::vector<FrameGap> goal_gaps(utils::RobotWrapper& robot, const Eigen::VectorXd& q, const PoseMap& goals);

/// The largest share of the tolerances over the gaps (1 or less: all within them;
/// infinity when a gap is NaN).
double tolerance_share(const std::vector<FrameGap>& gaps);

}  // namespace plenix::plan
