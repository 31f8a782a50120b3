#include "plenix/ik/pink_ik.hpp"

#include <algorithm>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/diffik/frame_task.hpp"
#include "plenix/platform/diffik/posture_task.hpp"
#include "plenix/platform/diffik/self_collision_barrier.hpp"
#include "plenix/platform/qp/solver.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik {
namespace diffik = platform::diffik;
namespace {

constexpr double kFramePositionCost = 50.0;
constexpr double kFrameOrientationCost = 10.0;
constexpr double kPostureCost = 200.0;
constexpr double kPostureLmDamping = 0.0;
constexpr double kPostureGain = 1.0;
constexpr double kBarrierGain = 20.0;
constexpr double kBarrierSafeDisplacementGain = 1.0;
constexpr const char* kPostureKey = "posture";

const configs::LocalPinkIKConfig& local_pink_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::LocalPinkIKConfig*>(config.get());
  if (!record) throw InvalidArgumentError("LocalPinkIKSolver needs a LocalPinkIKConfig record");
  return *record;
}

void check_vector(const Eigen::VectorXd& q, int dof, const std::string& what) {
  if (q.size() != dof) {
    throw InvalidArgumentError(what + " length (" + std::to_string(q.size()) + ") does not match robot DOF (" +
                               std::to_string(dof) + ")");
  }
  if (!q.allFinite()) throw InvalidArgumentError(what + " must hold finite values");
}

JointMap joint_map(const utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  JointMap map;
  const std::vector<std::string> names = utils::get_joint_names(robot);
  for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], q(static_cast<Eigen::Index>(i)));
  return map;
}

std::string format_link_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) text += ", ";
    text += "('" + pairs[i].first + "', '" + pairs[i].second + "')";
  }
  return text + "]";
}

platform::rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  return platform::rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

}  // namespace

LocalPinkIKSolver::LocalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                     std::shared_ptr<configs::IKConfig> config,
                                     const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  const configs::LocalPinkIKConfig& record = local_pink_record(this->config());
  dt_ = record.dt;
  avoid_self_collisions_ = record.avoid_self_collisions;
  collision_pairs_ = record.collision_pairs;
  collision_margin_ = record.collision_margin;
  qp_solver_ = record.qp_solver;
  safety_buffer_ = record.safety_buffer;
  if (!(dt_ > 0.0)) throw InvalidArgumentError("dt must be positive");
  if (collision_pairs_ < 0) throw InvalidArgumentError("collision_pairs must not be negative");

  utils::RobotWrapper& handle = *this->robot();
  if (!handle.model) throw RuntimeError("Model is not initialized.");
  check_vector(initial_joint_configuration, handle.model->nq(), "Initial joint configuration");
  configuration_ = std::make_unique<diffik::Configuration>(handle.model, initial_joint_configuration, safety_buffer_,
                                                           handle.collision_model);
  utils::print_collision_pairs(handle);
  log_info("Total number of collision pairs: " + std::to_string(configuration_->num_collision_pairs()));
  check_start_margins();
  check_qp_solver();

  if (avoid_self_collisions_) {
    const std::size_t pairs =
        std::min(static_cast<std::size_t>(collision_pairs_), configuration_->num_collision_pairs());
    barriers_.push_back(std::make_shared<diffik::SelfCollisionBarrier>(pairs, kBarrierGain,
                                                                       kBarrierSafeDisplacementGain, collision_margin_));
  }
  damping_weights_ = _get_damping_weights(record.damping_weights);
  log_info("Damping weights: " + markup_escape(format_named_numbers(joint_map(handle, damping_weights_))));
}

void LocalPinkIKSolver::check_start_margins() const {
  const auto* geometry = configuration_->collision_model();
  if (!geometry) return;
  const auto& results = configuration_->collision_data().distance_results;
  for (std::size_t k = 0; k < geometry->npairs(); ++k) {
    const double min_distance = results[k].min_distance;
    if (min_distance - collision_margin_ >= 0.0) continue;
    const auto& pair = geometry->collision_pairs[k];
    const std::string message = "Collision barrier d_min (" + format_number(collision_margin_) +
                                ") is too large for collision pair " + std::to_string(k) + ". Links '" +
                                geometry->geometry_objects[pair.first].name + "' and '" +
                                geometry->geometry_objects[pair.second].name + "' have a minimum distance of " +
                                format_number(min_distance);
    if (avoid_self_collisions_) throw InvalidArgumentError(message);
    log_warning(markup_escape(message));
  }
}

void LocalPinkIKSolver::check_qp_solver() const {
  const std::vector<std::string>& available = platform::qp::available_solvers();
  if (std::find(available.begin(), available.end(), qp_solver_) == available.end()) {
    throw InvalidArgumentError("Invalid QP solver: " + qp_solver_ + ".\nValid solvers: " + format_names(available));
  }
  log_info("QP Solver: " + markup_escape(qp_solver_));
}

Eigen::VectorXd LocalPinkIKSolver::_get_damping_weights(
    const configs::IKDampingWeightsConfig& ik_damping_weights_config) const {
  const utils::RobotWrapper& handle = *robot();
  Eigen::VectorXd weights = Eigen::VectorXd::Constant(utils::get_robot_dof(handle),
                                                      ik_damping_weights_config.default_weight);
  const std::vector<std::string> names = utils::get_joint_names(handle);
  for (const auto& [joint_name, weight] : ik_damping_weights_config.override) {
    if (std::find(names.begin(), names.end(), joint_name) == names.end()) {
      log_warning("Joint " + markup_escape(joint_name) +
                  " not found in robot model when setting damping weights. Skipping...");
      continue;
    }
    weights(utils::get_joint_name_to_q_idx_dict(handle, {joint_name}).at(joint_name)) = weight;
  }
  return weights;
}

void LocalPinkIKSolver::add_target_frame(const std::string& frame_name) {
  BaseIKSolver::add_target_frame(frame_name);
  auto task = std::make_shared<diffik::FrameTask>(frame_name, kFramePositionCost, kFrameOrientationCost);
  task->set_target_from_configuration(*configuration_);
  task_dict_.insert_or_assign(frame_name, std::move(task));
}

void LocalPinkIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  if (!task_dict_.erase(frame_name)) throw KeyError("'" + frame_name + "'");
}

void LocalPinkIKSolver::add_posture_task() {
  task_dict_.insert_or_assign(kPostureKey,
                              std::make_shared<diffik::PostureTask>(kPostureCost, kPostureLmDamping, kPostureGain));
}

void LocalPinkIKSolver::remove_posture_task() {
  if (!task_dict_.erase(kPostureKey)) {
    log_warning("Posture task not found. Skipping removal.");
    return;
  }
  log_info("Removed posture task");
}

void LocalPinkIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) {
  check_vector(qpos, configuration_->model().nq(), "Joint configuration");
  configuration_->update(qpos);
}

IKResult LocalPinkIKSolver::solve_ik(const IKTargets& targets) {
  if (targets.target_positions_dict || targets.target_rotations_dict) {
    throw InvalidArgumentError("LocalPinkIKSolver.solve_ik() takes only target_pose_dict and target_configuration");
  }
  utils::RobotWrapper& handle = *robot();

  // Every check comes before the first target is changed.
  std::vector<std::shared_ptr<diffik::FrameTask>> frame_tasks;
  if (targets.target_pose_dict) {
    _validate_target_poses(*targets.target_pose_dict);
    for (const auto& entry : target_frames_to_ids_dict()) {
      auto task = std::dynamic_pointer_cast<diffik::FrameTask>(task_dict_.at(entry.first));
      if (!task) throw FailedPreconditionError("");
      frame_tasks.push_back(std::move(task));
    }
  }
  std::shared_ptr<diffik::PostureTask> posture;
  if (targets.target_configuration) {
    if (task_dict_.contains(kPostureKey)) {
      posture = std::dynamic_pointer_cast<diffik::PostureTask>(task_dict_.at(kPostureKey));
    }
    if (!posture) throw FailedPreconditionError("Posture task not found in task dictionary");
    const int dof = utils::get_robot_dof(handle);
    if (targets.target_configuration->size() != dof) {
      throw FailedPreconditionError("Target configuration length (" +
                                    std::to_string(targets.target_configuration->size()) +
                                    ") does not match robot DOF (" + std::to_string(dof) + ")");
    }
    if (!targets.target_configuration->allFinite()) {
      throw InvalidArgumentError("Target configuration must hold finite values");
    }
  }

  std::vector<const diffik::Task*> tasks;
  for (const auto& task : frame_tasks) {
    task->set_target(to_se3(targets.target_pose_dict->at(task->frame_name())));
    tasks.push_back(task.get());
  }
  if (posture) {
    posture->set_target(*targets.target_configuration);
    tasks.push_back(posture.get());
  }

  const Eigen::VectorXd velocity = step_velocity(tasks);
  const Eigen::VectorXd qpos = configuration_->integrate(velocity, dt_);

  const utils::CollisionCheckResult collisions =
      utils::check_collisions_at_state(handle, qpos, collision_margin_, /*stop_at_first_collision=*/false);
  const bool within_limits = utils::is_joints_within_limits(handle, joint_map(handle, qpos));

  const Eigen::VectorXd* reported = &qpos;
  if (collisions.is_collision_present && avoid_self_collisions_) {
    log_warning("Solved qpos " + markup_escape(format_array(qpos)) + " in collision, not updating configuration");
    log_warning("Colliding links: " + markup_escape(format_link_pairs(collisions.colliding_links)));
    log_warning("Colliding distances: " + markup_escape(format_numbers(collisions.colliding_distances)));
    reported = &configuration_->q();
  } else if (!within_limits) {
    log_warning("Solved qpos " + markup_escape(format_array(qpos)) + " outside joint limits, not updating configuration");
    reported = &configuration_->q();
  }
  return IKResult{joint_map(handle, *reported), collisions.is_collision_present, within_limits};
}

Eigen::VectorXd LocalPinkIKSolver::step_velocity(const std::vector<const diffik::Task*>& tasks) {
  std::vector<const diffik::Barrier*> barriers;
  for (const auto& barrier : barriers_) barriers.push_back(barrier.get());
  try {
    return step_.solve(*configuration_, tasks, dt_, qp_solver_, damping_weights_, barriers,
                       /*safety_break=*/false);
  } catch (const diffik::NoSolutionError&) {
    log_error("Solver unable to solve for target(s). Setting velocity to 0");
    return Eigen::VectorXd::Zero(configuration_->model().nv());
  }
}

}  // namespace plenix::ik
