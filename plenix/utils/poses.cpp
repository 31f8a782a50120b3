/*
 * Builds 4x4 homogeneous poses from a position and a rotation given as roll-pitch-yaw, a w-first
 * quaternion or a 3x3 matrix, applies relative offsets to a pose, and interpolates between poses.
 * Vector inputs are checked for element count, then finiteness, then flattened in row-major order.
 * An std::invalid_argument from quaternion conversion is re-thrown as InvalidArgumentError.
 * rotation_by_shape picks the rotation form from the argument's shape, and assemble writes
 * rotation and position into an identity matrix, so the bottom row stays 0 0 0 1.
 */
#include "plenix/utils/poses.hpp"

#include <stdexcept>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/finite.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/rotation.hpp"
#include "plenix/plenix.hpp"

namespace plenix::utils {
namespace rigid = platform::rigid;

namespace {

/// Elements in row-major order, whatever the shape.
Eigen::VectorXd flatten(const Eigen::Ref<const Eigen::MatrixXd>& values) {
  // The explicit row-then-column loop fixes the order whatever Eigen's storage is: a 2x2 [[a, b],
  // [c, d]] yields a, b, c, d.
  Eigen::VectorXd flat(values.size());
  Eigen::Index k = 0;
  for (Eigen::Index r = 0; r < values.rows(); ++r)
    for (Eigen::Index c = 0; c < values.cols(); ++c) flat(k++) = values(r, c);
  return flat;
}

Eigen::Vector3d checked_vector3(const Eigen::Ref<const Eigen::MatrixXd>& values, const char* what) {
  // Only the element count is tested, so 3x1, 1x3 and other shapes with 3 elements all pass.
  if (values.size() != 3)
    throw InvalidArgumentError(std::string(what) + " must have 3 elements, got " + std::to_string(values.size()));
  require_finite(values, what);
  return flatten(values);
}

Eigen::Vector4d checked_vector4(const Eigen::Ref<const Eigen::MatrixXd>& values, const char* what) {
  if (values.size() != 4)
    throw InvalidArgumentError(std::string(what) + " must have 4 elements, got " + std::to_string(values.size()));
  require_finite(values, what);
  return flatten(values);
}

Eigen::Matrix3d quaternion_rotation(const Eigen::Vector4d& wxyz) {
  try {
    return rigid::quaternion_to_matrix(wxyz);
  } catch (const std::invalid_argument& e) {
    throw InvalidArgumentError(e.what());
  }
}

Eigen::Matrix4d assemble(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& position) {
  // Starting from identity leaves the bottom row as 0 0 0 1 once rotation and translation are
  // written.
  Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
  pose.topLeftCorner<3, 3>() = rotation;
  pose.topRightCorner<3, 1>() = position;
  return pose;
}

/// Rotation of a shape-chosen argument, or nothing when the shape fits no form.
std::optional<Eigen::Matrix3d> rotation_by_shape(const RotationInput& rotation, const char* what) {
  // Finiteness is checked before shape, so an odd-shaped argument that holds a NaN reports the
  // non-finite value, not the shape.
  require_finite(rotation.values(), what);
  // The forms are tested in the order RPY, quaternion, matrix, and the first that matches is used.
  if (rotation.is_rpy()) return rigid::rpy_to_matrix(Eigen::Vector3d(rotation.values()));
  if (rotation.is_quaternion()) return quaternion_rotation(Eigen::Vector4d(rotation.values()));
  if (rotation.is_matrix()) return rotation.matrix();
  // Returning nothing lets each caller throw its own message, naming its own argument and shape.
  return std::nullopt;
}

int rotation_argument_count(const RelativePoseOffset& offset) {
  return static_cast<int>(offset.relative_rotation.has_value()) +
         static_cast<int>(offset.relative_quaternion.has_value()) +
         static_cast<int>(offset.relative_rpy.has_value());
}

/// The relative rotation Rr of the one rotation field that is set.
Eigen::Matrix3d relative_rotation_matrix(const RelativePoseOffset& offset) {
  if (offset.relative_rotation) {
    auto rotation = rotation_by_shape(*offset.relative_rotation, "Relative rotation");
    if (!rotation)
      throw InvalidArgumentError(
          "Relative rotation must be 3 elements (RPY),4 elements (quaternion), or 3x3 matrix, got shape " +
          offset.relative_rotation->shape_text());
    // Only the matrix form is projected onto a rotation here; the RPY and quaternion results are
    // used as returned.
    return offset.relative_rotation->is_matrix() ? rigid::project_to_rotation(*rotation) : *rotation;
  }
  if (offset.relative_quaternion)
    return quaternion_rotation(checked_vector4(*offset.relative_quaternion, "Relative quaternion"));
  // Reached only when exactly one field is set and the first two are empty, so relative_rpy holds
  // a value.
  return rigid::rpy_to_matrix(checked_vector3(*offset.relative_rpy, "Relative RPY"));
}

}  // namespace

Eigen::Matrix4d pose_from_position_rotation(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                            const RotationInput& rotation) {
  initialize();
  // Position is checked before rotation, so when both are bad the position's error is the one
  // reported.
  const Eigen::Vector3d p = checked_vector3(position, "Position");
  auto r = rotation_by_shape(rotation, "Rotation");
  if (!r)
    throw InvalidArgumentError(
        "Rotation must be 3 elements (RPY), 4 elements (quaternion), or 3x3 matrix, got shape " +
        rotation.shape_text());
  return assemble(*r, p);
}

Eigen::Matrix4d pose_from_position_quaternion(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                              const Eigen::Ref<const Eigen::MatrixXd>& quaternion) {
  initialize();
  const Eigen::Vector3d p = checked_vector3(position, "Position");
  return assemble(quaternion_rotation(checked_vector4(quaternion, "Quaternion")), p);
}

Eigen::Matrix4d pose_from_position_rpy(const Eigen::Ref<const Eigen::MatrixXd>& position,
                                       const Eigen::Ref<const Eigen::MatrixXd>& rpy) {
  initialize();
  const Eigen::Vector3d p = checked_vector3(position, "Position");
  return assemble(rigid::rpy_to_matrix(checked_vector3(rpy, "RPY")), p);
}

Eigen::Matrix4d apply_relative_pose(const Eigen::Matrix4d& current_pose, const RelativePoseOffset& offset) {
  initialize();
  // The count is checked before anything is computed, so setting two rotation fields produces no
  // partial result.
  if (rotation_argument_count(offset) > 1)
    throw InvalidArgumentError(
        "Can only specify one rotation parameter: relative_rotation, relative_quaternion, or relative_rpy");
  Eigen::Matrix4d result = current_pose;
  if (offset.relative_position)
    result.topRightCorner<3, 1>() += checked_vector3(*offset.relative_position, "Relative position");
  if (rotation_argument_count(offset) == 1) {
    const Eigen::Matrix3d current = rigid::project_to_rotation(current_pose.topLeftCorner<3, 3>());
    // Multiplying on the right applies Rr about the pose's own axes and leaves the position alone;
    // both the current block and the product are projected.
    result.topLeftCorner<3, 3>() = rigid::project_to_rotation(current * relative_rotation_matrix(offset));
  }
  return result;
}

platform::rigid::SE3 interpolate_poses(const platform::rigid::SE3& current_pose,
                                       const platform::rigid::SE3& target_pose, double alpha) {
  initialize();
  // Alpha is passed through unchanged, so values outside 0 to 1 reach the interpolation as given.
  return rigid::interpolate(current_pose, target_pose, alpha);
}

}  // namespace plenix::utils
