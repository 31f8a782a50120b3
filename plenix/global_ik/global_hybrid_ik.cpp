#include "plenix/global_ik/global_hybrid_ik.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/markup.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/hybrid_objective.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "plenix/utils/state_sampling.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;
namespace optim = platform::optim;

namespace {

const configs::GlobalHybridIKConfig& hybrid_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalHybridIKConfig*>(config.get());
  if (record == nullptr) throw InvalidArgumentError("GlobalHybridIKSolver needs a GlobalHybridIKConfig record");
  return *record;
}

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  return rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

}  // namespace

optim::MinimizeResult _optimize_state(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                      const std::atomic<bool>* stop) {
  if (workspace.model == nullptr) throw RuntimeError("Model is not initialized.");
  HybridObjective objective(*workspace.model, workspace.data, workspace.geometry,
                            workspace.geometry != nullptr ? &workspace.geometry_data : nullptr, task.target_poses,
                            task.target_frame_ids, task.collision_penalty, task.avoid_self_collisions);
  optim::LbfgsbOptions options;
  options.max_iterations = std::max(task.max_iters, 0);
  return optim::minimize_lbfgsb([&](const Eigen::VectorXd& q, Eigen::VectorXd& gradient) { return objective(q, gradient); },
                                task.initial_state, task.bounds.col(0), task.bounds.col(1), options, stop);
}

struct GlobalHybridIKSolver::Best {
  std::optional<Eigen::VectorXd> x;
  double error = std::numeric_limits<double>::infinity();
  long index = -1;
  // Lowest final value of any attempt, usable or not.
  double lowest = std::numeric_limits<double>::infinity();
};

GlobalHybridIKSolver::GlobalHybridIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                           std::shared_ptr<configs::IKConfig> config,
                                           const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  const configs::GlobalHybridIKConfig& record = hybrid_record(this->config());
  collision_penalty_ = record.collision_penalty;
  max_iterations_ = record.max_iterations;
  num_samples_ = record.num_samples;
  pose_error_threshold_ = record.pose_error_threshold;
  avoid_self_collisions_ = record.avoid_self_collisions;
  enable_parallel_optimization_ = record.enable_parallel_optimization;
}

GlobalHybridIKSolver::~GlobalHybridIKSolver() = default;

void GlobalHybridIKSolver::prepare_workspaces(std::size_t count) {
  const utils::RobotWrapper& robot = *this->robot();
  const rigid::Model& model = *robot.model;
  const rigid::GeometryModel* geometry = robot.collision_model.get();
  while (workspaces_.size() < count) workspaces_.push_back(std::make_unique<HybridWorkspace>());
  for (std::size_t w = 0; w < count; ++w) {
    HybridWorkspace& workspace = *workspaces_[w];
    workspace.model = &model;
    if (workspace.data.oMi.size() != model.njoints() || workspace.data.oMf.size() != model.nframes()) {
      workspace.data = rigid::Data(model);
    }
    workspace.geometry = geometry;
    if (geometry == nullptr) continue;
    // Rebuilt only when the geometry changed (obstacles); the robot's own buffer carries
    // which pairs are active, which is copied on every solve.
    const bool rebuilt = workspace.geometry_pairs != geometry->collision_pairs ||
                         workspace.geometry_data.oMg.size() != geometry->ngeoms();
    if (rebuilt) {
      workspace.geometry_data = robot.collision_data ? *robot.collision_data : rigid::GeometryData(*geometry);
      workspace.geometry_data.resize(*geometry);
      workspace.geometry_data.set_security_margins(0.0);
      workspace.geometry_pairs = geometry->collision_pairs;
    } else if (robot.collision_data &&
               robot.collision_data->active_collision_pairs.size() == geometry->npairs()) {
      workspace.geometry_data.active_collision_pairs = robot.collision_data->active_collision_pairs;
    }
  }
}

bool GlobalHybridIKSolver::examine(std::size_t index, const optim::AttemptOutcome<optim::MinimizeResult>& outcome,
                                   Best& best) const {
  if (outcome.error) {
    log_warning("Optimization attempt " + std::to_string(index) +
                " failed with error: " + markup_escape(error_text(outcome.error)));
    return false;
  }
  const optim::MinimizeResult& result = *outcome.result;
  best.lowest = std::min(best.lowest, result.fun);
  // An attempt stopped by the iteration limit still counts when it got below the threshold.
  const bool usable = result.success || result.fun < pose_error_threshold_;
  if (usable && result.fun < best.error) {
    best.x = result.x;
    best.error = result.fun;
    best.index = static_cast<long>(index);
    log_info("New best solution found at iteration " + std::to_string(index) + " with error " +
             format_number(best.error));
  }
  if (best.error < pose_error_threshold_) {
    log_info("Pose error below threshold: " + format_number(best.error) + " < " +
             format_number(pose_error_threshold_) + ". Breaking early at iteration " + std::to_string(index));
    return true;
  }
  return false;
}

void GlobalHybridIKSolver::run_parallel(const std::vector<HybridAttemptTask>& tasks, Best& best) {
  log_info("Starting parallel optimization with " + std::to_string(tasks.size()) + " initial states");
  if (tasks.empty()) return;
  if (!pool_) pool_ = std::make_unique<optim::MultiStartPool>(optim::default_worker_count(static_cast<std::size_t>(num_samples_)));
  prepare_workspaces(pool_->size());
  pool_->run_attempts<optim::MinimizeResult>(
      tasks.size(),
      [&](std::size_t index, std::size_t worker, const std::atomic<bool>& stop) {
        return _optimize_state(tasks[index], *workspaces_[worker], &stop);
      },
      [&](std::size_t index, optim::AttemptOutcome<optim::MinimizeResult>& outcome) {
        return examine(index, outcome, best);
      });
}

void GlobalHybridIKSolver::run_sequential(const std::vector<HybridAttemptTask>& tasks, Best& best) {
  log_info("Starting sequential optimization with " + std::to_string(tasks.size()) + " initial states");
  if (tasks.empty()) return;
  prepare_workspaces(1);
  for (std::size_t index = 0; index < tasks.size(); ++index) {
    if (index % 10 == 0) {
      log_info("Random restart iteration " + std::to_string(index) + "/" + std::to_string(num_samples_) +
               ", best error so far: " + format_number(best.error));
    }
    optim::AttemptOutcome<optim::MinimizeResult> outcome;
    try {
      outcome.result = _optimize_state(tasks[index], *workspaces_[0]);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    if (examine(index, outcome, best)) break;
  }
}

ik::IKResult GlobalHybridIKSolver::solve_ik(const ik::IKTargets& targets) {
  if (!targets.target_pose_dict && !targets.target_positions_dict) {
    throw InvalidArgumentError("target_pose_dict must be provided or derived from position/orientation");
  }
  const std::optional<ik::TargetPoseMap> built = _check_solve_ik_arguments(targets);
  const ik::TargetPoseMap& target_poses = built ? *built : *targets.target_pose_dict;
  _validate_target_poses(target_poses);

  utils::RobotWrapper& robot = *this->robot();
  if (!robot.model) throw RuntimeError("Model is not initialized.");
  const rigid::Model& model = *robot.model;

  HybridAttemptTask common;
  for (const auto& [frame_name, frame_id] : target_frames_to_ids_dict()) {
    common.target_poses.push_back(to_se3(target_poses.at(frame_name)));
    common.target_frame_ids.push_back(frame_id);
  }
  common.bounds.resize(model.nq(), 2);
  common.bounds.col(0) = model.lower_position_limit;
  common.bounds.col(1) = model.upper_position_limit;
  common.max_iters = max_iterations_;
  common.collision_penalty = collision_penalty_;
  common.avoid_self_collisions = avoid_self_collisions_;

  const Eigen::MatrixXd starts = utils::sample_states(
      robot, {.collision_free = avoid_self_collisions_, .num_of_samples = num_samples_});
  std::vector<HybridAttemptTask> tasks(static_cast<std::size_t>(starts.rows()), common);
  for (Eigen::Index row = 0; row < starts.rows(); ++row) {
    tasks[static_cast<std::size_t>(row)].initial_state = starts.row(row).transpose();
  }

  Best best;
  if (enable_parallel_optimization_) {
    run_parallel(tasks, best);
  } else {
    run_sequential(tasks, best);
  }

  if (!(best.error < pose_error_threshold_) && best.lowest < std::numeric_limits<double>::infinity()) {
    log_warning("No initial guess reached the pose error threshold " + format_number(pose_error_threshold_) +
                "; best error: " + format_number(best.lowest));
    best.x.reset();
  }
  if (!best.x) throw RuntimeError("IK solver failed to converge from any initial guess");
  log_info("IK solved successfully. Final error: " + format_number(best.error) +
           ", Found at iteration: " + std::to_string(best.index) + "/" + std::to_string(num_samples_));

  const std::vector<std::string> names = utils::get_joint_names(robot);
  JointMap solution;
  for (std::size_t i = 0; i < names.size(); ++i) {
    solution.insert_or_assign(names[i], (*best.x)(static_cast<Eigen::Index>(i)));
  }
  const bool in_collision =
      utils::check_collisions_at_state(robot, utils::get_qpos_from_joint_dict(robot, solution), 0.0, true)
          .is_collision_present;
  const bool within_limits = utils::is_joints_within_limits(robot, solution);
  return {solution, in_collision, within_limits};
}

}  // namespace plenix::global_ik
