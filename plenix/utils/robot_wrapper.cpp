/*
 * Constructs robot handles and derives new ones from them. The constructor makes a fresh buffer
 * for each model it receives and sets q0 and v0 from the kinematic model. from_urdf and
 * buildReducedRobot both build their models through the engine, pass them to this constructor and
 * then set the path fields. nq and nv go through require_model, so an absent model is a
 * RuntimeError.
 */
#include "plenix/utils/robot_wrapper.hpp"

#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {
namespace rigid = platform::rigid;

RobotWrapper::RobotWrapper(std::shared_ptr<Model> model_in, std::shared_ptr<GeometryModel> collision_model_in)
    : model(std::move(model_in)), collision_model(std::move(collision_model_in)) {
  initialize();
  // Without a kinematic model, data, v0 and q0 stay empty.
  if (model) {
    data = std::make_shared<Data>(*model);
    v0 = Eigen::VectorXd::Zero(model->nv());
    q0 = model->neutral();
  }
  if (collision_model) collision_data = std::make_shared<GeometryData>(*collision_model);
}

std::shared_ptr<RobotWrapper> RobotWrapper::from_urdf(const std::string& urdf_path,
                                                      const std::optional<std::string>& package_dirs) {
  initialize();
  std::vector<std::string> dirs;
  // At most one package directory is passed on; when none is given the list stays empty.
  if (package_dirs) dirs.push_back(*package_dirs);
  rigid::Models models = rigid::build_models_from_urdf(urdf_path, dirs);
  auto robot = std::make_shared<RobotWrapper>(std::make_shared<Model>(std::move(models.model)),
                                              std::make_shared<GeometryModel>(std::move(models.geometry_model)));
  robot->urdf_path = urdf_path;
  return robot;
}

int RobotWrapper::nq() const { return require_model(*this).nq(); }

int RobotWrapper::nv() const { return require_model(*this).nv(); }

std::shared_ptr<RobotWrapper> RobotWrapper::buildReducedRobot(
    const std::vector<JointRef>& list_of_joints_to_lock,
    const std::optional<Eigen::VectorXd>& reference_configuration) const {
  initialize();
  const Model& full = require_model(*this);
  std::vector<rigid::JointIndex> ids;
  ids.reserve(list_of_joints_to_lock.size());
  for (const auto& joint : list_of_joints_to_lock) {
    // A name is turned into an id with get_joint_id and stored as returned; an id is stored
    // directly.
    if (const auto* name = std::get_if<std::string>(&joint))
      ids.push_back(full.get_joint_id(*name));
    else
      ids.push_back(std::get<rigid::JointIndex>(joint));
  }
  const Eigen::VectorXd reference = reference_configuration.value_or(full.neutral());
  // Without a collision model an empty geometry model is reduced, so the new handle gets an empty
  // collision model and buffer rather than none.
  const GeometryModel geometry = collision_model ? *collision_model : GeometryModel{};
  rigid::Models reduced = rigid::build_reduced_model(full, geometry, ids, reference);
  auto robot = std::make_shared<RobotWrapper>(std::make_shared<Model>(std::move(reduced.model)),
                                              std::make_shared<GeometryModel>(std::move(reduced.geometry_model)));
  robot->urdf_path = urdf_path;
  robot->srdf_path = srdf_path;
  // The obstacle table is a value member, so this copies it, and later changes on either handle
  // are not seen by the other.
  robot->obstacles = obstacles;
  return robot;
}

}  // namespace plenix::utils
