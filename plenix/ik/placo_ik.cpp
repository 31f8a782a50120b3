/*
 * Owns a wholebody::KinematicsSolver over the handle's model and keeps frame, manipulability,
 * posture and regularization tasks in it, mirroring the target frames registered in the base
 * class. The constructor copies the record's settings, can build a self-collision constraint whose
 * geometry holds the robot's own pairs plus every pair touching an external obstacle, and then
 * sets the start state. Each solve_ik validates all targets first, writes them into the tasks, and
 * refreshes the constraint when obstacles moved or pairs changed. It then runs one solve and keeps
 * the previous configuration when the result collides (avoidance on) or leaves the joint limits.
 */
#include "plenix/ik/placo_ik.hpp"

#include <filesystem>
#include <string>

#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/ik/differential_core.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/poses.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik {
namespace rigid = platform::rigid;
namespace wholebody = platform::wholebody;
namespace {

// Fixed weight for the posture joints task; the record does not set it.
constexpr double kPostureWeight = 0.001;

const configs::LocalPlacoIKConfig& placo_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::LocalPlacoIKConfig*>(config.get());
  if (!record) throw InvalidArgumentError("LocalPlacoIKSolver needs a LocalPlacoIKConfig record");
  return *record;
}

}  // namespace

// Function-try-block: any exception, including one from the base constructor, is rethrown through
// rethrow_as_library_error.
LocalPlacoIKSolver::LocalPlacoIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                       std::shared_ptr<configs::IKConfig> config,
                                       const Eigen::VectorXd& initial_joint_configuration) try
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  const configs::LocalPlacoIKConfig& record = placo_record(this->config());
  configs::check_local_placo_ik_config(record);
  dt_ = record.dt;
  avoid_self_collisions_ = record.avoid_self_collisions;
  collision_margin_ = record.collision_margin;
  collision_trigger_ = record.collision_trigger;
  position_weight_ = record.position_weight;
  orientation_weight_ = record.orientation_weight;
  regularization_weight_ = record.regularization_weight;
  manipulability_weight_ = record.manipulability_weight;

  const utils::RobotWrapper& handle = *this->robot();
  // Required even without an SRDF. robot_pairs reloads the full description from this path when an
  // SRDF is set.
  if (!handle.urdf_path) {
    throw InvalidArgumentError(
        "RobotWrapper.urdf_path is not set. Ensure the robot is loaded via robot_utils.load_robot().");
  }
  if (!handle.model) throw RuntimeError("Model is not initialized.");

  // The handle's own (possibly reduced) model: locked joints stay at their locked values.
  auto solver = std::make_unique<wholebody::KinematicsSolver>(handle.model);
  solver->dt = dt_;
  if (record.enable_joint_limits) solver->enable_joint_limits(true);
  if (record.enable_velocity_limits) solver->enable_velocity_limits(true);
  // The constraint is built only with avoidance on and a collision model present; otherwise
  // collision_constraint_ stays empty and follow_obstacles returns at once. robot_pairs_ must be
  // filled first, because constraint_geometry copies it.
  if (avoid_self_collisions_ && handle.collision_model) {
    robot_pairs_ = robot_pairs();
    collision_constraint_ = solver->add_self_collision_constraint(constraint_geometry(), collision_margin_,
                                                                  collision_trigger_);
    log_info("Self-collision avoidance enabled (margin=" + format_number(collision_margin_) +
             ", trigger=" + format_number(collision_trigger_) + ")");
  }
  // Only a positive weight adds the regularization task.
  if (regularization_weight_ > 0.0) regularization_task_ = solver->add_regularization_task(regularization_weight_);
  // solver_ is set only after it is fully configured, and _set_placo_state then throws on a
  // wrong-length or non-finite start state.
  solver_ = std::move(solver);
  _set_placo_state(initial_joint_configuration);
  log_info("LocalPlacoIKSolver initialized with " + std::to_string(utils::get_joint_names(handle).size()) + " joints");
} catch (...) {
  utils::rethrow_as_library_error();
}

// Collects the robot's own collision pairs, leaving out any pair that touches an external
// obstacle. Without an SRDF these are the handle's current pairs minus obstacle pairs.
std::vector<rigid::CollisionPair> LocalPlacoIKSolver::robot_pairs() const {
  const utils::RobotWrapper& handle = *robot();
  const rigid::GeometryModel& objects = *handle.collision_model;
  std::vector<rigid::CollisionPair> pairs;
  if (!handle.srdf_path) {
    for (const rigid::CollisionPair& pair : objects.collision_pairs) {
      if (!utils::is_obstacle_geometry(handle.obstacles, pair.first) &&
          !utils::is_obstacle_geometry(handle.obstacles, pair.second)) {
        pairs.push_back(pair);
      }
    }
    return pairs;
  }
  // Every pair of the full description but those the SRDF disables, found by name in the
  // handle's model, less the pairs whose objects now ride one joint.
  std::string directory = std::filesystem::path(*handle.urdf_path).parent_path().string();
  // A bare file name has an empty parent path; "." keeps the search directory relative to the
  // working directory.
  if (directory.empty()) directory = ".";
  rigid::Models full = rigid::build_models_from_urdf(*handle.urdf_path, {directory});
  full.geometry_model.add_all_collision_pairs();
  rigid::remove_collision_pairs(full.model, full.geometry_model, *handle.srdf_path);
  log_info("Pre-filtered " + std::to_string(full.geometry_model.npairs()) + " collision pairs via SRDF ");
  for (const rigid::CollisionPair& pair : full.geometry_model.collision_pairs) {
    const rigid::GeometryIndex a = objects.get_geometry_id(full.geometry_model.geometry_objects[pair.first].name);
    const rigid::GeometryIndex b = objects.get_geometry_id(full.geometry_model.geometry_objects[pair.second].name);
    // An index of ngeoms or more is taken as a name missing from the handle's model, for example
    // an object the handle's model does not hold; such pairs are dropped.
    if (a >= objects.ngeoms() || b >= objects.ngeoms()) continue;
    if (objects.geometry_objects[a].parent_joint == objects.geometry_objects[b].parent_joint) continue;
    pairs.push_back({a, b});
  }
  return pairs;
}

// Gives the constraint every geometry object of the handle, the cached robot pairs, and the
// handle's current obstacle pairs. handle_pairs_ records the handle's pair count at this moment,
// so follow_obstacles can notice pairs added later.
std::shared_ptr<rigid::GeometryModel> LocalPlacoIKSolver::constraint_geometry() {
  const utils::RobotWrapper& handle = *robot();
  const rigid::GeometryModel& objects = *handle.collision_model;
  auto geometry = std::make_shared<rigid::GeometryModel>();
  geometry->geometry_objects = objects.geometry_objects;
  geometry->collision_pairs = robot_pairs_;
  handle_pairs_ = objects.npairs();
  for (const rigid::CollisionPair& pair : objects.collision_pairs) {
    if (utils::is_obstacle_geometry(handle.obstacles, pair.first) ||
        utils::is_obstacle_geometry(handle.obstacles, pair.second)) {
      geometry->collision_pairs.push_back(pair);
    }
  }
  return geometry;
}

// Keeps the constraint current while the handle changes. It stays current only if the object count
// matches and every object fixed to the world (parent joint 0) has its held placement; objects on
// moving joints are not compared. Moving an obstacle changes its world-fixed placement, so the
// constraint is rebuilt.
void LocalPlacoIKSolver::follow_obstacles() {
  if (!collision_constraint_) return;
  const rigid::GeometryModel& handle = *robot()->collision_model;
  const rigid::GeometryModel& held = collision_constraint_->geometry();
  bool current = held.ngeoms() == handle.ngeoms();
  for (rigid::GeometryIndex i = 0; current && i < handle.ngeoms(); ++i) {
    const rigid::GeometryObject& object = handle.geometry_objects[i];
    current = object.parent_joint != 0 || object.placement == held.geometry_objects[i].placement;
  }
  // A changed pair count, for example after a new obstacle added pairs, also forces a rebuild.
  if (current && handle.npairs() == handle_pairs_) return;
  collision_constraint_ = solver_->add_self_collision_constraint(constraint_geometry(), collision_margin_,
                                                                 collision_trigger_);
}

// The frame task is aimed at the frame's current placement. The new task is added before any old
// one for the same frame is removed, so re-adding a frame replaces its task rather than stacking
// one.
void LocalPlacoIKSolver::add_target_frame(const std::string& frame_name) {
  BaseIKSolver::add_target_frame(frame_name);
  utils::with_library_errors([&] {
    const rigid::SE3 pose = solver_->frame_placement(frame_name);
    auto task = solver_->add_frame_task(frame_name, pose, position_weight_, orientation_weight_);
    if (frame_tasks_.contains(frame_name)) solver_->remove_task(frame_tasks_.at(frame_name));
    frame_tasks_.insert_or_assign(frame_name, task);
    // A manipulability task is added only for a positive weight and is named "<frame>_manip", for
    // example "tool_manip".
    if (manipulability_weight_ > 0.0) {
      auto manip =
          solver_->add_manipulability_task(frame_name, wholebody::ManipulabilityMode::kBoth, manipulability_weight_);
      manip->name = frame_name + "_manip";
      if (manipulability_tasks_.contains(frame_name)) solver_->remove_task(manipulability_tasks_.at(frame_name));
      manipulability_tasks_.insert_or_assign(frame_name, manip);
    }
  });
}

// Missing tasks are skipped silently; only tasks stored for this frame are removed from the
// solver.
void LocalPlacoIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  if (frame_tasks_.contains(frame_name)) {
    solver_->remove_task(frame_tasks_.at(frame_name));
    frame_tasks_.erase(frame_name);
  }
  if (manipulability_tasks_.contains(frame_name)) {
    solver_->remove_task(manipulability_tasks_.at(frame_name));
    manipulability_tasks_.erase(frame_name);
  }
}

// Replaces any existing posture task. The new one targets the solver's current joint values, so it
// holds the present posture until solve_ik supplies a target_configuration.
void LocalPlacoIKSolver::add_posture_task() {
  if (posture_task_) solver_->remove_task(posture_task_);
  posture_task_ = solver_->add_joints_task(kPostureWeight);
  posture_task_->name = "posture";
  utils::with_library_errors([&] {
    std::vector<std::pair<std::string, double>> targets;
    for (const std::string& name : utils::get_joint_names(*robot())) targets.emplace_back(name, solver_->get_joint(name));
    solver_->set_joints(*posture_task_, targets);
  });
  log_info("Added posture task to LocalPlacoIKSolver");
}

// Without a posture task, removal only warns.
void LocalPlacoIKSolver::remove_posture_task() {
  if (!posture_task_) {
    log_warning("Posture task not found. Skipping removal.");
    return;
  }
  solver_->remove_task(posture_task_);
  posture_task_.reset();
  log_info("Removed posture task from LocalPlacoIKSolver");
}

void LocalPlacoIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) { _set_placo_state(qpos); }

// The length must equal the number of joint names: seven joints with six values throws. Non-finite
// values also throw before set_q.
void LocalPlacoIKSolver::_set_placo_state(const Eigen::VectorXd& qpos) {
  const std::size_t joints = utils::get_joint_names(*robot()).size();
  if (static_cast<std::size_t>(qpos.size()) != joints) {
    throw InvalidArgumentError("Joint configuration length (" + std::to_string(qpos.size()) +
                               ") does not match the number of joints (" + std::to_string(joints) + ")");
  }
  if (!qpos.allFinite()) throw InvalidArgumentError("Joint configuration must hold finite values");
  utils::with_library_errors([&] { solver_->set_q(qpos); });
}

// Accepts a pose map, or positions with rotations, optionally with a configuration target; a
// configuration target alone is also allowed. A pose map together with positions is refused.
IKResult LocalPlacoIKSolver::solve_ik(const IKTargets& targets) {
  if (!targets.target_pose_dict && !targets.target_configuration && !targets.target_positions_dict) {
    throw InvalidArgumentError("Either target_pose_dict, target_configuration, or target_positions_dict must be provided");
  }
  if (targets.target_pose_dict && targets.target_positions_dict) {
    throw InvalidArgumentError("Cannot specify both target_pose_dict and target_positions_dict");
  }
  if (targets.target_positions_dict && !targets.target_rotations_dict) {
    throw InvalidArgumentError("Must specify target_rotations_dict when using target_positions_dict");
  }
  utils::RobotWrapper& handle = *robot();
  const std::vector<std::string> names = utils::get_joint_names(handle);

  // Every check comes before the first target changes.
  std::optional<TargetPoseMap> poses = targets.target_pose_dict;
  // Each position is joined with the rotation of the same frame. A frame missing from the
  // rotations throws KeyError, and rotations for other frames are ignored.
  if (targets.target_positions_dict) {
    poses.emplace();
    for (const auto& [frame, position] : *targets.target_positions_dict) {
      if (!targets.target_rotations_dict->contains(frame)) throw KeyError("'" + frame + "'");
      poses->insert_or_assign(frame,
                              utils::pose_from_position_rotation(position, targets.target_rotations_dict->at(frame)));
    }
  }
  if (poses) _validate_target_poses(*poses);
  std::vector<std::pair<std::string, double>> posture_targets;
  // A target_configuration is ignored when no posture task exists. Otherwise it must hold one
  // finite value per joint name.
  if (targets.target_configuration && posture_task_) {
    const Eigen::VectorXd& target = *targets.target_configuration;
    if (static_cast<std::size_t>(target.size()) != names.size()) {
      throw FailedPreconditionError("target_configuration length (" + std::to_string(target.size()) +
                                    ") does not match robot DOF (" + std::to_string(names.size()) + ")");
    }
    if (!target.allFinite()) throw InvalidArgumentError("Target configuration must hold finite values");
    for (std::size_t i = 0; i < names.size(); ++i) posture_targets.emplace_back(names[i], target(static_cast<Eigen::Index>(i)));
  }

  // Targets are written only now, after every check above has passed, so a throw leaves all tasks
  // unchanged.
  if (poses) {
    for (const auto& [frame, pose] : *poses) frame_tasks_.at(frame)->T_world_frame = rigid::SE3(Eigen::Matrix4d(pose));
  }
  if (!posture_targets.empty()) {
    utils::with_library_errors([&] { solver_->set_joints(*posture_task_, posture_targets); });
  }

  // Runs before solving, so the constraint reflects the obstacles' current placements and pairs.
  utils::with_library_errors([&] { follow_obstacles(); });
  const Eigen::VectorXd previous = solver_->q();
  utils::with_library_errors([&] {
    // A SolveError is logged and swallowed, and the step continues with the q the solver then
    // holds. Other errors are converted by with_library_errors.
    try {
      solver_->solve(true);
    } catch (const wholebody::SolveError& e) {
      log_error("Placo solver failed: " + markup_escape(e.what()) + ". Keeping current configuration.");
    }
  });
  const Eigen::VectorXd solved = solver_->q();

  // Every pair is checked rather than stopping at the first, so all colliding links and distances
  // can be logged.
  const utils::CollisionCheckResult collisions =
      utils::check_collisions_at_state(handle, solved, collision_margin_, /*stop_at_first_collision=*/false);
  const bool within_limits = utils::is_joints_within_limits(handle, detail::joint_map(handle, solved));

  const Eigen::VectorXd* reported = &solved;
  // A collision reverts only with avoidance on; with it off, the solved q is kept and reported
  // with the collision flag set. The returned flags always describe the solved candidate, even
  // when the previous configuration is reported.
  if (collisions.is_collision_present && avoid_self_collisions_) {
    log_warning("Solved qpos is in collision, keeping previous configuration");
    log_warning("Colliding links: " + markup_escape(detail::format_link_pairs(collisions.colliding_links)));
    log_warning("Colliding distances: " + markup_escape(format_numbers(collisions.colliding_distances)));
    utils::with_library_errors([&] { solver_->set_q(previous); });
    reported = &previous;
  } else if (!within_limits) {
    log_warning("Solved qpos outside joint limits, keeping previous configuration");
    utils::with_library_errors([&] { solver_->set_q(previous); });
    reported = &previous;
  }
  return IKResult{detail::joint_map(handle, *reported), collisions.is_collision_present, within_limits};
}

}  // namespace plenix::ik
