#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"
#include "plenix/utils/obstacle_table.hpp"

namespace plenix::utils {

/// A joint named by its name or by its model index.
using JointRef = std::variant<std::string, platform::rigid::JointIndex>;

/// The robot model handle: kinematic model, collision geometry model (no visual model),
/// one working buffer for each, and the description files they came from.
///
/// Handles are shared through `std::shared_ptr`; every holder reads and writes the same
/// buffers, so one handle must not be used from two threads at once. Any of the models and
/// buffers may be absent (empty pointer); the utilities then report what is missing.
class RobotWrapper {
 public:
  using Model = platform::rigid::Model;
  using Data = platform::rigid::Data;
  using GeometryModel = platform::rigid::GeometryModel;
  using GeometryData = platform::rigid::GeometryData;

  /// Takes both models and makes a fresh buffer for each; `q0` is the neutral
  /// configuration, `v0` zeros, and neither path is set.
  RobotWrapper(std::shared_ptr<Model> model, std::shared_ptr<GeometryModel> collision_model);

  /// Reads the kinematic model and the collision geometry of a URDF, root link fixed in the
  /// world. `package_dirs` is where mesh files named by the URDF are looked up.
  static std::shared_ptr<RobotWrapper> from_urdf(const std::string& urdf_path,
                                                 const std::optional<std::string>& package_dirs = std::nullopt);

  /// Configuration-vector and velocity-vector sizes of `model`.
  int nq() const;
  int nv() const;

  /// New handle whose model has the listed joints locked at `reference_configuration`
  /// (neutral when absent). It shares no model or buffer with this one, only the two paths
  /// and a copy of the obstacle table.
  /// Names are turned into ids without checking; bad ids are the model reduction's error.
  std::shared_ptr<RobotWrapper> buildReducedRobot(
      const std::vector<JointRef>& list_of_joints_to_lock,
      const std::optional<Eigen::VectorXd>& reference_configuration = std::nullopt) const;

  std::shared_ptr<Model> model;
  std::shared_ptr<GeometryModel> collision_model;
  std::shared_ptr<Data> data;
  std::shared_ptr<GeometryData> collision_data;
  Eigen::VectorXd v0;
  Eigen::VectorXd q0;
  std::optional<std::string> urdf_path;
  std::optional<std::string> srdf_path;
  /// External obstacles added to `collision_model`, shared by every solver on the handle.
  ObstacleTable obstacles;
};

}  // namespace plenix::utils
