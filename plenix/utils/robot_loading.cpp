/*
 * Creates and adjusts robot handles: loading from a URDF with an optional SRDF, deriving a handle
 * with some joints locked, and rebuilding a collision model's pair list. Engine errors from
 * reading files and reducing the model reach the caller as library errors through
 * with_library_errors. load_robot calls process_collision_pairs only when an SRDF path is given.
 */
#include "plenix/utils/robot_loading.hpp"

#include "plenix/core/log.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/handle_checks.hpp"

namespace plenix::utils {
namespace rigid = platform::rigid;

std::shared_ptr<RobotWrapper> load_robot(const std::filesystem::path& urdf_path,
                                         const std::optional<std::string>& srdf_path) {
  initialize();
  auto robot =
      with_library_errors([&] { return RobotWrapper::from_urdf(urdf_path.string(), urdf_path.parent_path().string()); });
  if (srdf_path) {
    // The pair list is rebuilt and a new collision buffer made only when an SRDF is given;
    // otherwise the buffer made by from_urdf stays.
    robot->collision_data = process_collision_pairs(*robot->model, *robot->collision_model, *srdf_path);
    robot->srdf_path = *srdf_path;
  }
  return robot;
}

std::shared_ptr<RobotWrapper> build_reduced_order_robot(const std::shared_ptr<RobotWrapper>& robot,
                                                        const std::vector<std::string>& joints_to_lock,
                                                        const std::optional<Eigen::VectorXd>& reference_configuration) {
  initialize();
  // The same shared handle is returned, not a copy, so the caller goes on sharing its buffers.
  if (joints_to_lock.empty()) return robot;
  const auto& model = require_model(*robot);
  std::vector<JointRef> ids;
  for (const auto& joint : joints_to_lock) {
    // Names are checked here, so an unknown one is warned about and dropped rather than passed to
    // buildReducedRobot.
    if (model.exist_joint_name(joint))
      ids.emplace_back(model.get_joint_id(joint));
    else
      log_warning("Warning: joint " + markup_escape(joint) + " does not belong to the model!");
  }
  return with_library_errors([&] { return robot->buildReducedRobot(ids, reference_configuration); });
}

std::shared_ptr<RobotWrapper::GeometryData> process_collision_pairs(const RobotWrapper::Model& model,
                                                                    RobotWrapper::GeometryModel& collision_model,
                                                                    const std::string& srdf_path) {
  initialize();
  // Read the SRDF before touching the pair list, so a bad file leaves the model as it was.
  RobotWrapper::GeometryModel updated = collision_model;
  updated.add_all_collision_pairs();
  if (!srdf_path.empty()) with_library_errors([&] { rigid::remove_collision_pairs(model, updated, srdf_path); });
  // Only the finished pair list is moved into the caller's model; the rest of the copy is
  // discarded.
  collision_model.collision_pairs = std::move(updated.collision_pairs);
  // The buffer is made after the pair list is final, since it is built from the updated collision
  // model.
  auto collision_data = std::make_shared<RobotWrapper::GeometryData>(collision_model);
  // Every collision request of the new buffer has enable_contact set.
  for (auto& request : collision_data->collision_requests) request.enable_contact = true;
  return collision_data;
}

}  // namespace plenix::utils
