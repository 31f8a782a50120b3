#pragma once

#include <Eigen/Core>
#include <optional>

#include "plenix/platform/rigid/se3.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::utils {

/// Homogeneous pose from a position (any shape, 3 elements once flattened) and a rotation
/// chosen by its shape (roll-pitch-yaw, quaternion w-first, or 3x3 matrix written unchanged).
Eigen::Matrix4d pose_from_position_rotation(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                            const RotationInput& rotation);

/// Homogeneous pose from a position and a quaternion (w, x, y, z), both flattened.
Eigen::Matrix4d pose_from_position_quaternion(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                              const Eigen::Ref<const Eigen::MatrixXd>& quaternion);

/// Homogeneous pose from a position and roll-pitch-yaw about the fixed x, y, z axes.
Eigen::Matrix4d pose_from_position_rpy(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                       const Eigen::Ref<const Eigen::MatrixXd>& rpy);

/// Offsets of `apply_relative_pose`; at most one of the three rotation fields may be set.
/// `relative_quaternion` and `relative_rpy` are older forms of `relative_rotation`.
struct RelativePoseOffset {
  std::optional<Eigen::MatrixXd> relative_position = std::nullopt;
  std::optional<RotationInput> relative_rotation = std::nullopt;
  std::optional<Eigen::MatrixXd> relative_quaternion = std::nullopt;
  std::optional<Eigen::MatrixXd> relative_rpy = std::nullopt;
};

/// New pose with rotation Rc * Rr and position p + d: the position offset is taken in the
/// reference axes, the relative rotation about the pose's own axes.
Eigen::Matrix4d apply_relative_pose(const Eigen::Matrix4d& current_pose, const RelativePoseOffset& offset = {});

/// Screw-motion interpolation current * exp(alpha * log(current^-1 * target)); alpha is not clamped.
platform::rigid::SE3 interpolate_poses(const platform::rigid::SE3& current_pose,
                                       const platform::rigid::SE3& target_pose, double alpha = 0.1);

}  // namespace plenix::utils
