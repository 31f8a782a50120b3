/*
 * Shared machinery of the differential local solvers. The constructor copies the record's
 * settings, builds a diffik configuration on the handle's model and collision model, checks the
 * start margins and the QP back-end, and then builds the self-collision barrier and the per-joint
 * damping. solve() checks every target before it changes any of them. It then sets the frame and
 * posture targets, brings the configuration up to the handle's collision model, solves one
 * velocity step and integrates it over dt. The candidate is checked for collisions and joint
 * limits, and a rejected candidate makes solve report the configuration's current vector instead.
 */
#include "plenix/ik/differential_core.hpp"

#include <algorithm>
#include <string>

#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/diffik/frame_task.hpp"
#include "plenix/platform/diffik/posture_task.hpp"
#include "plenix/platform/diffik/self_collision_barrier.hpp"
#include "plenix/platform/qp/solver.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik::detail {
namespace diffik = platform::diffik;
namespace {

// Task costs: a frame's position error weighs five times its orientation error, and the posture
// cost is four times the frame position cost.
constexpr double kFramePositionCost = 50.0;
constexpr double kFrameOrientationCost = 10.0;
constexpr double kPostureCost = 200.0;
constexpr double kPostureLmDamping = 0.0;
constexpr double kPostureGain = 1.0;
constexpr double kBarrierGain = 20.0;
constexpr double kBarrierSafeDisplacementGain = 1.0;
// Key of the posture task in task_dict; a frame task stored under this same name would take the
// same entry.
constexpr const char* kPostureKey = "posture";

// Length is checked before finiteness, so a vector that is both short and non-finite reports its
// length. For example, 6 values on a 7-DOF robot give "... length (6) does not match robot DOF
// (7)".
void check_vector(const Eigen::VectorXd& q, int dof, const std::string& what) {
  if (q.size() != dof) {
    throw InvalidArgumentError(what + " length (" + std::to_string(q.size()) + ") does not match robot DOF (" +
                               std::to_string(dof) + ")");
  }
  if (!q.allFinite()) throw InvalidArgumentError(what + " must hold finite values");
}

// Takes the rotation from the upper-left 3x3 block and the translation from the upper-right
// column; the bottom row is never read.
platform::rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  return platform::rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

}  // namespace

// Pairs the i-th name from get_joint_names with q(i), so q must follow that order and be at least
// as long as the name list.
JointMap joint_map(const utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  JointMap map;
  const std::vector<std::string> names = utils::get_joint_names(robot);
  for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], q(static_cast<Eigen::Index>(i)));
  return map;
}

// For example, {("a","b"), ("c","d")} gives "[('a', 'b'), ('c', 'd')]", and an empty list gives
// "[]".
std::string format_link_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) text += ", ";
    text += "('" + pairs[i].first + "', '" + pairs[i].second + "')";
  }
  return text + "]";
}

// The function-try-block also covers the member initialisers, so any failure in construction goes
// through rethrow_as_library_error. The steps run in this order because the margin check needs the
// configuration's collision data, and the barrier needs its pair count.
DifferentialCore::DifferentialCore(utils::RobotWrapper& robot, const configs::LocalPinkIKConfig& record,
                                   const Eigen::VectorXd& q0, StartMarginPolicy policy) try
    : dt(record.dt),
      avoid_self_collisions(record.avoid_self_collisions),
      collision_pairs(record.collision_pairs),
      collision_margin(record.collision_margin),
      qp_solver(record.qp_solver),
      safety_buffer(record.safety_buffer) {
  configs::check_local_pink_ik_config(record);
  if (!robot.model) throw RuntimeError("Model is not initialized.");
  check_vector(q0, robot.model->nq(), "Initial joint configuration");
  configuration = std::make_unique<diffik::Configuration>(robot.model, q0, safety_buffer, robot.collision_model);
  utils::print_collision_pairs(robot);
  log_info("Total number of collision pairs: " + std::to_string(configuration->num_collision_pairs()));
  check_start_margins(policy);
  check_qp_solver();
  build_barrier();
  damping = damping_weights(robot, record.damping_weights);
  log_info("Damping weights: " + markup_escape(format_named_numbers(joint_map(robot, damping))));
} catch (...) {
  utils::rethrow_as_library_error();
}

// Keeps the current joint vector but uses the handle's current collision model. The fresh
// configuration replaces the old one only after it is built and updated, and the barrier is
// rebuilt afterwards from the new pair count.
void DifferentialCore::rebuild(utils::RobotWrapper& robot) {
  utils::with_library_errors([&] {
    auto fresh = std::make_unique<diffik::Configuration>(robot.model, configuration->q(), safety_buffer,
                                                         robot.collision_model);
    fresh->update();
    configuration = std::move(fresh);
    build_barrier();
  });
}

// Does nothing when avoidance is off or there is no collision model, and leaves any existing
// barrier as it is. The barrier covers min(collision_pairs, model pairs): with 300 and 120 model
// pairs it covers 120. barrier_pairs_ records that count for follow_collision_model.
void DifferentialCore::build_barrier() {
  if (!avoid_self_collisions || !configuration->collision_model()) return;
  const std::size_t pairs = std::min(static_cast<std::size_t>(collision_pairs), configuration->num_collision_pairs());
  barriers = {std::make_shared<diffik::SelfCollisionBarrier>(pairs, kBarrierGain, kBarrierSafeDisplacementGain,
                                                             collision_margin)};
  barrier_pairs_ = pairs;
}

// A different model pointer needs a full rebuild. add_obstacle assigns through the same pointer,
// though, so growth shows up only as a changed capped pair count, for example 120 rising to 150,
// and that rebuilds just the barrier.
void DifferentialCore::follow_collision_model(utils::RobotWrapper& robot) {
  if (configuration->shared_collision_model() != robot.collision_model) {
    rebuild(robot);
    return;
  }
  if (!configuration->collision_data_current()) configuration->update();
  const std::size_t pairs = std::min(static_cast<std::size_t>(collision_pairs), configuration->num_collision_pairs());
  if (!barriers.empty() && pairs != barrier_pairs_) build_barrier();
}

// Each pair whose start distance is below collision_margin is reported; with a margin of 0.02, a
// pair 0.015 apart fails. Under kFailWhenAvoiding with avoidance on, the first such pair throws;
// otherwise every such pair is logged as a warning.
void DifferentialCore::check_start_margins(StartMarginPolicy policy) const {
  const auto* geometry = configuration->collision_model();
  if (!geometry) return;
  const auto& results = configuration->collision_data().distance_results;
  for (std::size_t k = 0; k < geometry->npairs(); ++k) {
    const double min_distance = results[k].min_distance;
    if (min_distance - collision_margin >= 0.0) continue;
    const auto& pair = geometry->collision_pairs[k];
    const std::string message = "Collision barrier d_min (" + format_number(collision_margin) +
                                ") is too large for collision pair " + std::to_string(k) + ". Links '" +
                                geometry->geometry_objects[pair.first].name + "' and '" +
                                geometry->geometry_objects[pair.second].name + "' have a minimum distance of " +
                                format_number(min_distance);
    if (policy == StartMarginPolicy::kFailWhenAvoiding && avoid_self_collisions) throw InvalidArgumentError(message);
    log_warning(markup_escape(message));
  }
}

// The name must match an available back-end exactly; the error lists the valid names.
void DifferentialCore::check_qp_solver() const {
  const std::vector<std::string>& available = platform::qp::available_solvers();
  if (std::find(available.begin(), available.end(), qp_solver) == available.end()) {
    throw InvalidArgumentError("Invalid QP solver: " + qp_solver + ".\nValid solvers: " + format_names(available));
  }
  log_info("QP Solver: " + markup_escape(qp_solver));
}

// Every degree of freedom starts at default_weight, and the named overrides overwrite their
// entries. Unknown names are warned about and skipped. For example, a default of 1.0 with {elbow:
// 5.0}, where elbow maps to index 1 of 3, gives [1, 5, 1].
Eigen::VectorXd DifferentialCore::damping_weights(const utils::RobotWrapper& robot,
                                                  const configs::IKDampingWeightsConfig& ik_damping_weights_config) {
  Eigen::VectorXd weights =
      Eigen::VectorXd::Constant(utils::get_robot_dof(robot), ik_damping_weights_config.default_weight);
  const std::vector<std::string> names = utils::get_joint_names(robot);
  for (const auto& [joint_name, weight] : ik_damping_weights_config.override) {
    if (std::find(names.begin(), names.end(), joint_name) == names.end()) {
      log_warning("Joint " + markup_escape(joint_name) +
                  " not found in robot model when setting damping weights. Skipping...");
      continue;
    }
    weights(utils::get_joint_name_to_q_idx_dict(robot, {joint_name}).at(joint_name)) = weight;
  }
  return weights;
}

// The task's first target is the frame's current pose, so it holds the frame still until solve
// sets a target. Adding a name that already exists replaces its task.
void DifferentialCore::add_frame_task(const std::string& frame_name) {
  auto task = std::make_shared<diffik::FrameTask>(frame_name, kFramePositionCost, kFrameOrientationCost);
  utils::with_library_errors([&] { task->set_target_from_configuration(*configuration); });
  task_dict.insert_or_assign(frame_name, std::move(task));
}

bool DifferentialCore::remove_task(const std::string& name) { return task_dict.erase(name) > 0; }

// Replaces any existing posture task; its target is set on each solve from target_configuration.
void DifferentialCore::add_posture_task() {
  task_dict.insert_or_assign(kPostureKey,
                             std::make_shared<diffik::PostureTask>(kPostureCost, kPostureLmDamping, kPostureGain));
}

void DifferentialCore::remove_posture_task() {
  if (!task_dict.erase(kPostureKey)) {
    log_warning("Posture task not found. Skipping removal.");
    return;
  }
  log_info("Removed posture task");
}

// Checks run before the update, so a bad vector leaves the configuration unchanged.
void DifferentialCore::set_joint_pos(const Eigen::VectorXd& qpos) {
  check_vector(qpos, configuration->model().nq(), "Joint configuration");
  utils::with_library_errors([&] { configuration->update(qpos); });
}

IKResult DifferentialCore::solve(utils::RobotWrapper& robot, const IKTargets& targets, const FrameIdMap& frames,
                                 const std::function<void(const TargetPoseMap&)>& validate) {
  // Every check comes before the first target is changed.
  std::vector<std::shared_ptr<diffik::FrameTask>> frame_tasks;
  if (targets.target_pose_dict) {
    validate(*targets.target_pose_dict);
    // Every registered frame needs a stored frame task, in registration order. at() throws for a
    // frame with no task, and a task of another kind under that name fails the cast.
    for (const auto& entry : frames) {
      auto task = std::dynamic_pointer_cast<diffik::FrameTask>(task_dict.at(entry.first));
      if (!task) throw FailedPreconditionError("");
      frame_tasks.push_back(std::move(task));
    }
  }
  std::shared_ptr<diffik::PostureTask> posture;
  // A posture target needs a stored posture task and a finite vector of DOF length; all of this is
  // checked before any target changes.
  if (targets.target_configuration) {
    if (task_dict.contains(kPostureKey)) {
      posture = std::dynamic_pointer_cast<diffik::PostureTask>(task_dict.at(kPostureKey));
    }
    if (!posture) throw FailedPreconditionError("Posture task not found in task dictionary");
    const int dof = utils::get_robot_dof(robot);
    if (targets.target_configuration->size() != dof) {
      throw FailedPreconditionError("Target configuration length (" +
                                    std::to_string(targets.target_configuration->size()) +
                                    ") does not match robot DOF (" + std::to_string(dof) + ")");
    }
    if (!targets.target_configuration->allFinite()) {
      throw InvalidArgumentError("Target configuration must hold finite values");
    }
  }

  // Frame tasks come first, in registration order, then the posture task.
  std::vector<const diffik::Task*> tasks;
  const Eigen::VectorXd qpos = utils::with_library_errors([&] {
    for (const auto& task : frame_tasks) {
      task->set_target(to_se3(targets.target_pose_dict->at(task->frame_name())));
      tasks.push_back(task.get());
    }
    if (posture) {
      posture->set_target(*targets.target_configuration);
      tasks.push_back(posture.get());
    }
    // Runs after the targets are set and just before the step, so the barrier matches obstacles
    // that another solver may have changed.
    follow_collision_model(robot);
    return configuration->integrate(step_velocity(tasks), dt);
  });

  // Collects every colliding pair rather than stopping at the first, so the warnings can list all
  // of them.
  const utils::CollisionCheckResult collisions =
      utils::check_collisions_at_state(robot, qpos, collision_margin, /*stop_at_first_collision=*/false);
  const bool within_limits = utils::is_joints_within_limits(robot, joint_map(robot, qpos));

  // The candidate is reported unless it collides while avoidance is on, or it breaks the joint
  // limits. The flags always describe the candidate, so with avoidance off a colliding candidate
  // is returned with in_collision set to true.
  const Eigen::VectorXd* reported = &qpos;
  if (collisions.is_collision_present && avoid_self_collisions) {
    log_warning("Solved qpos " + markup_escape(format_array(qpos)) + " in collision, not updating configuration");
    log_warning("Colliding links: " + markup_escape(format_link_pairs(collisions.colliding_links)));
    log_warning("Colliding distances: " + markup_escape(format_numbers(collisions.colliding_distances)));
    reported = &configuration->q();
  } else if (!within_limits) {
    log_warning("Solved qpos " + markup_escape(format_array(qpos)) + " outside joint limits, not updating configuration");
    reported = &configuration->q();
  }
  return IKResult{joint_map(robot, *reported), collisions.is_collision_present, within_limits};
}

// Every barrier, the damping and the chosen back-end go to the step. NoSolutionError becomes a
// zero velocity of size nv, so solve still returns an answer; other errors propagate.
Eigen::VectorXd DifferentialCore::step_velocity(const std::vector<const diffik::Task*>& tasks) {
  std::vector<const diffik::Barrier*> active;
  for (const auto& barrier : barriers) active.push_back(barrier.get());
  try {
    return step_.solve(*configuration, tasks, dt, qp_solver, damping, active, /*safety_break=*/false);
  } catch (const diffik::NoSolutionError&) {
    log_error("Solver unable to solve for target(s). Setting velocity to 0");
    return Eigen::VectorXd::Zero(configuration->model().nv());
  }
}

}  // namespace plenix::ik::detail
