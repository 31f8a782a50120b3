/*
 * Runs the same differential step as the plain local solver through a DifferentialCore, and puts
 * external obstacles into the shared robot handle's collision model. Configured obstacles go
 * through a planning pass that checks all of them before any is added; later calls add or move one
 * obstacle at a time. A new prefix goes through add_new_obstacle, and a prefix the handle already
 * holds goes through move_existing and move_checked. Each successful change rebuilds core_ from
 * the handle. The two maps keep, per prefix, the rotation this solver added the obstacle with and
 * the last URDF path given for it.
 */
#include "plenix/ik/pink_ext_ik.hpp"

#include <algorithm>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik {
namespace rigid = platform::rigid;
namespace {

// Appended to orientation errors on the add paths only; update_obstacle_position calls
// obstacle_rotation without it.
constexpr const char* kAddShapeHint = ". Expected (3,3) for rotation matrix or (4,) for quaternion";

// Throws before core_ is built when the record is of another kind, so the core is only ever
// constructed from a LocalPinkIKConfig.
const configs::LocalPinkIKConfig& local_pink_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::LocalPinkIKConfig*>(config.get());
  if (!record) throw InvalidArgumentError("LocalPinkExtIKSolver needs a LocalPinkIKConfig record");
  return *record;
}

// One checked record of the configured obstacle list.
struct PlannedObstacle {
  // The configured name, or "obstacle_<index>" when none is given: the third record without a name
  // becomes "obstacle_2".
  std::string prefix;
  std::string urdf_path;
  Eigen::Vector3d position;
  // Left empty when no orientation is given; add_new_obstacle then uses identity, and move_checked
  // falls back to the stored or current rotation.
  std::optional<Eigen::Matrix3d> rotation;
  std::optional<ObstacleFile> file;  // absent when the prefix exists: a move
};

}  // namespace

// The base class is initialised first, so this->robot() and this->config() are valid when core_ is
// built; kWarn makes start-state pairs closer than the margin only warn instead of failing.
LocalPinkExtIKSolver::LocalPinkExtIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                           std::shared_ptr<configs::IKConfig> config,
                                           const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration),
      core_(*this->robot(), local_pink_record(this->config()), initial_joint_configuration,
            detail::StartMarginPolicy::kWarn) {
  // Obstacles load only after core_ exists, because adding one rebuilds the core; a plain
  // LocalPinkIKConfig, an absent list or an empty list loads nothing.
  const auto* ext = dynamic_cast<const configs::LocalPinkExtIKConfig*>(this->config().get());
  if (ext && ext->external_obstacles && !ext->external_obstacles->empty()) {
    load_configured_obstacles(*ext->external_obstacles);
  }
}

// Works in two passes. The first pass checks every record and reads every new file, and throws on
// the first bad one before the handle is touched. The second pass applies the plan in list order.
void LocalPinkExtIKSolver::load_configured_obstacles(const std::vector<configs::ObstacleDescription>& obstacles) {
  log_info("External obstacles configured, loading " + std::to_string(obstacles.size()) +
           " obstacle(s) automatically...");
  const utils::RobotWrapper& handle = *robot();
  std::vector<PlannedObstacle> plan;
  std::vector<std::string> new_names;
  for (std::size_t i = 0; i < obstacles.size(); ++i) {
    const configs::ObstacleDescription& record = obstacles[i];
    if (!record.urdf_path) {
      throw InvalidArgumentError("Obstacle at index " + std::to_string(i) + " missing required 'urdf_path' key");
    }
    if (!record.position) {
      throw InvalidArgumentError("Obstacle at index " + std::to_string(i) + " missing required 'position' key");
    }
    PlannedObstacle planned{record.name.value_or("obstacle_" + std::to_string(i)), *record.urdf_path,
                            *record.position, std::nullopt, std::nullopt};
    check_obstacle_position(planned.position);
    planned.rotation = obstacle_rotation(record.orientation, kAddShapeHint);
    // A prefix counts as existing if the handle holds it or an earlier record in this list uses
    // it. With two records named "box", the first is read and added, and the second becomes a move
    // of that same obstacle.
    const bool exists = handle.obstacles.contains(planned.prefix) ||
                        std::any_of(plan.begin(), plan.end(), [&](const auto& p) { return p.prefix == planned.prefix; });
    // Only new prefixes read their file and check their object names. new_names is passed to the
    // check and then extended, so names planned earlier in this list can also be compared against.
    if (!exists) {
      planned.file = read_obstacle_file(planned.urdf_path);
      const std::vector<std::string> names = obstacle_object_names(planned.prefix, *planned.file);
      check_obstacle_names(handle, names, new_names);
      new_names.insert(new_names.end(), names.begin(), names.end());
    }
    plan.push_back(std::move(planned));
  }
  // Duplicates in the list reach this loop after their first occurrence was added. A later record
  // with no rotation therefore keeps the orientation stored by that add.
  for (const PlannedObstacle& planned : plan) {
    if (planned.file && !robot()->obstacles.contains(planned.prefix)) {
      log_info("Loading external obstacle from: " + markup_escape(planned.urdf_path));
      add_new_obstacle(planned.prefix, *planned.file, planned.position, planned.rotation);
    } else {
      move_existing(planned.prefix, planned.urdf_path, planned.position, planned.rotation);
    }
  }
}

// The position is checked before anything else. An existing prefix is moved with the given
// rotation, its new path is recorded, and the file is not read.
void LocalPinkExtIKSolver::add_external_obstacle(const std::string& obstacle_urdf_path,
                                                 const Eigen::Vector3d& obstacle_position,
                                                 const std::optional<utils::RotationInput>& obstacle_orientation,
                                                 const std::string& obstacle_name_prefix) {
  check_obstacle_position(obstacle_position);
  if (robot()->obstacles.contains(obstacle_name_prefix)) {
    const std::optional<Eigen::Matrix3d> rotation = obstacle_rotation(obstacle_orientation, kAddShapeHint);
    move_existing(obstacle_name_prefix, obstacle_urdf_path, obstacle_position, rotation);
    return;
  }
  // The file read, the rotation and the object names are all checked before add_new_obstacle
  // changes the handle, so a throw here leaves the model as it was.
  ObstacleFile file = read_obstacle_file(obstacle_urdf_path);
  log_info("Loading external obstacle from: " + markup_escape(obstacle_urdf_path));
  const std::optional<Eigen::Matrix3d> rotation = obstacle_rotation(obstacle_orientation, kAddShapeHint);
  check_obstacle_names(*robot(), obstacle_object_names(obstacle_name_prefix, file));
  add_new_obstacle(obstacle_name_prefix, file, obstacle_position, rotation);
}

void LocalPinkExtIKSolver::add_new_obstacle(const std::string& prefix, const ObstacleFile& file,
                                            const Eigen::Vector3d& position,
                                            const std::optional<Eigen::Matrix3d>& rotation) {
  // Identity when no rotation is given. That matrix is stored, so later moves without a rotation
  // keep it.
  const Eigen::Matrix3d r = rotation.value_or(Eigen::Matrix3d::Identity());
  const std::size_t added = add_obstacle(*robot(), prefix, file, rigid::SE3(r, position));
  obstacle_orientations_.insert_or_assign(prefix, r);
  obstacle_urdf_paths_.insert_or_assign(prefix, file.urdf_path);
  log_info("Added " + std::to_string(added) + " collision geometries from obstacle at position " +
           format_array(position));
  // Must follow add_obstacle: core_ is rebuilt from the changed collision model before the pair
  // count is reported.
  core_.rebuild(*robot());
  log_info("Updated collision model. Total collision pairs: " + std::to_string(robot()->collision_model->npairs()));
}

// The path is recorded even when the move fails; a failed move only logs a warning.
void LocalPinkExtIKSolver::move_existing(const std::string& prefix, const std::string& urdf_path,
                                         const Eigen::Vector3d& position,
                                         const std::optional<Eigen::Matrix3d>& rotation) {
  log_info("Obstacle with prefix '" + markup_escape(prefix) +
           "' already exists. Updating its position instead of adding duplicate.");
  obstacle_urdf_paths_.insert_or_assign(prefix, urdf_path);
  if (!move_checked(prefix, position, rotation)) {
    log_warning("Failed to update obstacle '" + markup_escape(prefix) + "'");
  }
}

// Requires a stored path, which exists only for prefixes this solver added or moved. An obstacle
// added by another solver on the same handle returns false here.
bool LocalPinkExtIKSolver::update_obstacle_position(const std::string& obstacle_name_prefix,
                                                    const Eigen::Vector3d& new_position,
                                                    const std::optional<utils::RotationInput>& new_orientation) {
  if (!obstacle_urdf_paths_.contains(obstacle_name_prefix)) {
    log_warning("Obstacle '" + markup_escape(obstacle_name_prefix) + "' not found or no URDF path stored");
    return false;
  }
  // Rotation input is converted before the position check, so either one can throw before anything
  // moves.
  const std::optional<Eigen::Matrix3d> rotation = obstacle_rotation(new_orientation);
  check_obstacle_position(new_position);
  return move_checked(obstacle_name_prefix, new_position, rotation);
}

// Chooses the rotation from, in order: the one given, the one stored when this solver added the
// obstacle, and the obstacle root's current rotation. A move without an orientation therefore
// keeps the present one.
bool LocalPinkExtIKSolver::move_checked(const std::string& prefix, const Eigen::Vector3d& position,
                                        const std::optional<Eigen::Matrix3d>& rotation) {
  utils::RobotWrapper& handle = *robot();
  if (!handle.obstacles.contains(prefix)) {
    log_warning("No geometries found for obstacle '" + markup_escape(prefix) + "'");
    return false;
  }
  Eigen::Matrix3d r;
  if (rotation) {
    r = *rotation;
  } else if (obstacle_orientations_.contains(prefix)) {
    r = obstacle_orientations_.at(prefix);
  } else {
    r = handle.obstacles.at(prefix).root.rotation();
  }
  // The core's current joint configuration goes along with the new root pose; core_ is rebuilt
  // afterwards so its collision data follow the moved obstacle.
  move_obstacle(handle, prefix, rigid::SE3(r, position), core_.configuration->q());
  core_.rebuild(handle);
  log_info("Updated obstacle '" + markup_escape(prefix) + "' to position " + format_array(position));
  return true;
}

Eigen::VectorXd LocalPinkExtIKSolver::_get_damping_weights(
    const configs::IKDampingWeightsConfig& ik_damping_weights_config) const {
  return detail::DifferentialCore::damping_weights(*robot(), ik_damping_weights_config);
}

void LocalPinkExtIKSolver::add_target_frame(const std::string& frame_name) {
  BaseIKSolver::add_target_frame(frame_name);
  core_.add_frame_task(frame_name);
}

// Ignores remove_task's result, so a frame without a task is not an error here, unlike
// LocalPinkIKSolver.
void LocalPinkExtIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  core_.remove_task(frame_name);
}

void LocalPinkExtIKSolver::add_posture_task() { core_.add_posture_task(); }

void LocalPinkExtIKSolver::remove_posture_task() { core_.remove_posture_task(); }

void LocalPinkExtIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) { core_.set_joint_pos(qpos); }

// Separate position and rotation maps are refused. The validator is handed to the core as a
// callback, so target poses are checked through this solver's _validate_target_poses.
IKResult LocalPinkExtIKSolver::solve_ik(const IKTargets& targets) {
  if (targets.target_positions_dict || targets.target_rotations_dict) {
    throw InvalidArgumentError("LocalPinkExtIKSolver.solve_ik() takes only target_pose_dict and target_configuration");
  }
  return core_.solve(*robot(), targets, target_frames_to_ids_dict(),
                     [this](const TargetPoseMap& poses) { _validate_target_poses(poses); });
}

}  // namespace plenix::ik
