#pragma once

// External obstacles in a robot handle's collision model: reading their files, adding and
// moving them, through the handle's obstacle table.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/se3.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::ik {

/// Rotation of an orientation argument: none gives none; 4 values are a quaternion
/// (w, x, y, z), normalised; a 3x3 must be a rotation within 1e-6. Other shapes are an
/// InvalidArgumentError "Invalid orientation shape: {shape}" followed by `shape_hint`; a zero
/// or non-finite quaternion or a matrix that is not a rotation is an InvalidArgumentError.
std::optional<Eigen::Matrix3d> obstacle_rotation(const std::optional<utils::RotationInput>& orientation,
                                                 const std::string& shape_hint = "");

/// InvalidArgumentError unless the three values are finite.
void check_obstacle_position(const Eigen::Vector3d& position);

/// The collision objects of an obstacle file, named as in the file and placed relative to
/// the file's root (its model at neutral).
struct ObstacleFile {
  std::string urdf_path;
  std::vector<platform::rigid::GeometryObject> objects;
};

/// Reads an obstacle URDF (meshes looked up beside it). FileNotFoundError "Obstacle URDF not
/// found: {path}" when there is no such file; a malformed file or mesh is a RuntimeError,
/// bad shape values an InvalidArgumentError (engine errors translated, kept as the cause).
ObstacleFile read_obstacle_file(const std::string& urdf_path);

/// Names the obstacle's objects get: "{prefix}_{name}".
std::vector<std::string> obstacle_object_names(const std::string& prefix, const ObstacleFile& file);

/// InvalidArgumentError when one of the names is taken in the handle's collision model or
/// in `also_taken`.
void check_obstacle_names(const utils::RobotWrapper& robot, const std::vector<std::string>& names,
                          const std::vector<std::string>& also_taken = {});

/// Adds the file's objects on joint 0 at pose * offset, pairs each with every robot object
/// (no obstacle object), enters the obstacle in the table and gives the handle fresh
/// collision data. The prefix must be new and the names free (checked before). Returns the
/// number of objects added.
std::size_t add_obstacle(utils::RobotWrapper& robot, const std::string& prefix, const ObstacleFile& file,
                         const platform::rigid::SE3& pose);

/// Puts the obstacle's root at `pose` and each object at pose * offset, gives the handle
/// fresh collision data and computes placements, collisions and distances at q.
void move_obstacle(utils::RobotWrapper& robot, const std::string& prefix, const platform::rigid::SE3& pose,
                   const Eigen::VectorXd& q);

}  // namespace plenix::ik
