/*
 * Puts obstacles from URDF files into a robot handle's collision model. read_obstacle_file loads a
 * file once and places its objects relative to the file's root at neutral. A caller can check the
 * prefixed names with obstacle_object_names and check_obstacle_names before add_obstacle inserts
 * copies at a pose. add_obstacle records their indices and offsets in the handle's obstacle table,
 * which move_obstacle later uses to re-place them. Both add_obstacle and move_obstacle replace the
 * handle's collision data so that it matches the changed geometry.
 */
#include "plenix/ik/external_obstacles.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <Eigen/Geometry>

#include "plenix/core/errors.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/utils/engine_errors.hpp"

namespace plenix::ik {
namespace rigid = platform::rigid;

std::optional<Eigen::Matrix3d> obstacle_rotation(const std::optional<utils::RotationInput>& orientation,
                                                 const std::string& shape_hint) {
  if (!orientation) return std::nullopt;
  const Eigen::VectorXd& values = orientation->values();
  // The quaternion is divided by its norm, so (2, 0, 0, 0) gives the identity; the zero check
  // guards that division.
  if (orientation->is_quaternion()) {
    const double norm = values.norm();
    if (!values.allFinite() || norm == 0.0) {
      throw InvalidArgumentError("Invalid orientation: a quaternion must be finite and non-zero");
    }
    return Eigen::Quaterniond(values(0) / norm, values(1) / norm, values(2) / norm, values(3) / norm).toRotationMatrix();
  }
  if (orientation->is_matrix()) {
    const Eigen::Matrix3d r = orientation->matrix();
    if (!utils::is_rotation_matrix(r)) throw InvalidArgumentError("Invalid orientation: the 3x3 matrix is not a rotation");
    return r;
  }
  // Any input that is neither a quaternion nor a matrix ends here, with the caller's hint
  // appended.
  throw InvalidArgumentError("Invalid orientation shape: " + orientation->shape_text() + shape_hint);
}

void check_obstacle_position(const Eigen::Vector3d& position) {
  if (!position.allFinite()) throw InvalidArgumentError("Invalid obstacle position: the values must be finite");
}

ObstacleFile read_obstacle_file(const std::string& urdf_path) {
  std::error_code error;
  // With the error-code overload, a filesystem error does not throw; exists returns false and the
  // path is treated as missing.
  if (!std::filesystem::exists(urdf_path, error)) throw FileNotFoundError("Obstacle URDF not found: " + urdf_path);
  std::string directory = std::filesystem::path(urdf_path).parent_path().string();
  // A bare file name has an empty parent, so the current directory becomes the mesh search path.
  if (directory.empty()) directory = ".";
  rigid::Models models = utils::with_library_errors([&] { return rigid::build_models_from_urdf(urdf_path, {directory}); });
  rigid::Data data(models.model);
  rigid::GeometryData placements(models.geometry_model);
  utils::with_library_errors([&] {
    rigid::update_geometry_placements(models.model, data, models.geometry_model, placements, models.model.neutral());
  });
  ObstacleFile file{urdf_path, {}};
  // Each object is detached from its joint and frame and keeps its placement at neutral, so
  // add_obstacle only has to premultiply by the pose.
  for (rigid::GeometryIndex i = 0; i < models.geometry_model.ngeoms(); ++i) {
    rigid::GeometryObject object = models.geometry_model.geometry_objects[i];
    object.parent_joint = 0;
    object.parent_frame = 0;
    object.placement = placements.oMg[i];
    file.objects.push_back(std::move(object));
  }
  return file;
}

std::vector<std::string> obstacle_object_names(const std::string& prefix, const ObstacleFile& file) {
  std::vector<std::string> names;
  for (const auto& object : file.objects) names.push_back(prefix + "_" + object.name);
  return names;
}

void check_obstacle_names(const utils::RobotWrapper& robot, const std::vector<std::string>& names,
                          const std::vector<std::string>& also_taken) {
  for (const std::string& name : names) {
    const bool taken = (robot.collision_model && robot.collision_model->exist_geometry_name(name)) ||
                       std::find(also_taken.begin(), also_taken.end(), name) != also_taken.end();
    if (taken) throw InvalidArgumentError("Geometry name '" + name + "' already exists in the collision model");
  }
}

std::size_t add_obstacle(utils::RobotWrapper& robot, const std::string& prefix, const ObstacleFile& file,
                         const rigid::SE3& pose) {
  if (!robot.collision_model) throw RuntimeError("Collision model is not initialized.");
  const rigid::Model& model = *robot.model;
  // Objects hang on the "universe" frame when the model has one, otherwise on frame 0.
  const rigid::FrameIndex universe = model.exist_frame("universe") ? model.get_frame_id("universe") : 0;
  // Built on a copy and swapped in, so a failure leaves the handle as it was.
  rigid::GeometryModel geometry = *robot.collision_model;
  // Robot objects are collected before anything is added, so new objects pair only with robot
  // objects, never with each other or with other obstacles.
  std::vector<rigid::GeometryIndex> robot_objects;
  for (rigid::GeometryIndex i = 0; i < geometry.ngeoms(); ++i) {
    if (!utils::is_obstacle_geometry(robot.obstacles, i)) robot_objects.push_back(i);
  }
  utils::ObstacleEntry entry{{}, {}, pose};
  const std::vector<std::string> names = obstacle_object_names(prefix, file);
  for (std::size_t k = 0; k < file.objects.size(); ++k) {
    rigid::GeometryObject object = file.objects[k];
    object.name = names[k];
    object.parent_joint = 0;
    object.parent_frame = universe;
    object.placement = pose * file.objects[k].placement;
    const rigid::GeometryIndex index =
        utils::with_library_errors([&] { return geometry.add_geometry_object(std::move(object)); });
    for (rigid::GeometryIndex j : robot_objects) geometry.add_collision_pair({j, index});
    entry.geometry_indices.push_back(index);
    entry.offsets.push_back(file.objects[k].placement);
  }
  // The data is built from the finished copy. The handle's model, data and table change only after
  // every object was added.
  auto collision_data = std::make_shared<rigid::GeometryData>(geometry);
  utils::ObstacleTable obstacles = robot.obstacles;
  obstacles.insert_or_assign(prefix, std::move(entry));
  *robot.collision_model = std::move(geometry);
  robot.collision_data = std::move(collision_data);
  robot.obstacles = std::move(obstacles);
  return file.objects.size();
}

void move_obstacle(utils::RobotWrapper& robot, const std::string& prefix, const rigid::SE3& pose,
                   const Eigen::VectorXd& q) {
  // at() throws for an unknown prefix. Objects are moved in the live model, using the offsets
  // recorded by add_obstacle.
  utils::ObstacleEntry& entry = robot.obstacles.at(prefix);
  rigid::GeometryModel& geometry = *robot.collision_model;
  for (std::size_t k = 0; k < entry.geometry_indices.size(); ++k) {
    geometry.geometry_objects[entry.geometry_indices[k]].placement = pose * entry.offsets[k];
  }
  entry.root = pose;
  // Fresh data sized for the current geometry, then collisions and distances at q.
  robot.collision_data = std::make_shared<rigid::GeometryData>(geometry);
  utils::with_library_errors([&] {
    rigid::compute_collisions(*robot.model, *robot.data, geometry, *robot.collision_data, q, false);
    rigid::compute_distances(geometry, *robot.collision_data);
  });
}

}  // namespace plenix::ik
