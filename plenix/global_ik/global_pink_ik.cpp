#include "plenix/global_ik/global_pink_ik.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

const configs::GlobalPinkIKConfig& pink_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalPinkIKConfig*>(config.get());
  if (record == nullptr) throw InvalidArgumentError("GlobalPinkIKSolver needs a GlobalPinkIKConfig record");
  return *record;
}

// The nested local record, shared with (and kept alive by) the outer record.
std::shared_ptr<configs::IKConfig> nested_local_record(const std::shared_ptr<configs::IKConfig>& config) {
  const configs::GlobalPinkIKConfig& record = pink_record(config);
  return std::shared_ptr<configs::IKConfig>(
      config, const_cast<configs::LocalPinkIKConfig*>(&record.local_pink_ik_config));
}

rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  return rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

}  // namespace

GlobalPinkIKSolver::GlobalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                       std::shared_ptr<configs::IKConfig> config,
                                       const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  const configs::GlobalPinkIKConfig& record = pink_record(this->config());
  local_ik_solver_ = std::make_unique<ik::LocalPinkIKSolver>(this->robot(), nested_local_record(this->config()),
                                                             initial_joint_configuration);
  num_samples_ = record.num_samples;
  pose_error_threshold_ = record.pose_error_threshold;
  avoid_self_collisions_ = record.local_pink_ik_config.avoid_self_collisions;
  max_iterations_ = record.max_iterations;
  convergence_threshold_ = record.convergence_threshold;
}

void GlobalPinkIKSolver::add_target_frame(const std::string& frame_name) {
  BaseIKSolver::add_target_frame(frame_name);
  local_ik_solver_->add_target_frame(frame_name);
}

void GlobalPinkIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  local_ik_solver_->remove_target_frame(frame_name);
}

void GlobalPinkIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) { local_ik_solver_->set_joint_pos(qpos); }

ik::IKResult GlobalPinkIKSolver::solve_ik(const ik::IKTargets& targets) {
  if (!targets.target_pose_dict && !targets.target_positions_dict) {
    throw InvalidArgumentError("target_poses_dict must be provided or derived from position/orientation");
  }
  const std::optional<ik::TargetPoseMap> built = _check_solve_ik_arguments(targets);
  const ik::TargetPoseMap& target_poses = built ? *built : *targets.target_pose_dict;

  std::vector<std::string> frame_names;
  std::vector<rigid::SE3> target_transforms;
  for (const auto& entry : target_frames_to_ids_dict()) {
    frame_names.push_back(entry.first);
    const Eigen::MatrixXd& pose = target_poses.at(entry.first);  // KeyError for a missing frame
    if (pose.rows() < 3 || pose.cols() < 4) {
      throw InvalidArgumentError("Target pose for " + entry.first + " must be a 4x4 numpy array");
    }
    target_transforms.push_back(to_se3(pose));
  }

  utils::RobotWrapper& robot = *this->robot();
  const Eigen::MatrixXd starts =
      utils::sample_states(robot, {.collision_free = avoid_self_collisions_, .num_of_samples = num_samples_});
  const std::vector<std::string> joint_names = utils::get_joint_names(robot);

  std::optional<JointMap> best_result;
  double best_error = std::numeric_limits<double>::infinity();
  long best_index = -1;
  for (Eigen::Index idx = 0; idx < starts.rows(); ++idx) {
    if (idx % 10 == 0) {
      log_info("Trying initial state " + std::to_string(idx) + "/" + std::to_string(num_samples_) +
               ", best error so far: " + format_number(best_error));
    }
    try {
      local_ik_solver_->set_joint_pos(starts.row(idx).transpose());
      std::optional<JointMap> local_best;
      double local_best_error = std::numeric_limits<double>::infinity();
      double previous_error = std::numeric_limits<double>::infinity();
      for (int step = 0; step < max_iterations_; ++step) {
        const ik::IKResult result = local_ik_solver_->solve_ik({.target_pose_dict = target_poses});
        const JointMap& joints = *result.joint_positions;
        local_ik_solver_->set_joint_pos(utils::get_qpos_from_joint_dict(robot, joints));
        Eigen::VectorXd q(static_cast<Eigen::Index>(joint_names.size()));
        for (std::size_t j = 0; j < joint_names.size(); ++j) q(static_cast<Eigen::Index>(j)) = joints.at(joint_names[j]);
        const utils::FramePoses current = utils::compute_fk(robot, q, frame_names);
        double error = 0.0;
        for (std::size_t i = 0; i < frame_names.size(); ++i) {
          error += rigid::log6(target_transforms[i].act_inv(current.at(frame_names[i]))).squaredNorm();
        }
        if (error < local_best_error) {
          local_best_error = error;
          local_best = joints;
        }
        if (std::abs(error - previous_error) < convergence_threshold_) {
          log_warning("Local optima reached at iteration " + std::to_string(step) + " with error " +
                      format_number(error));
          break;
        }
        previous_error = error;
      }
      if (local_best_error < best_error) {
        best_result = local_best;
        best_error = local_best_error;
        best_index = static_cast<long>(idx);
        log_info("New best solution found at iteration " + std::to_string(idx) + " with error " +
                 format_number(best_error));
      }
      if (best_error < pose_error_threshold_) {
        log_info("Pose error below threshold: " + format_number(best_error) + " < " +
                 format_number(pose_error_threshold_) + ". Breaking early at iteration " + std::to_string(idx));
        break;
      }
    } catch (const std::exception& error) {
      log_error("Optimization attempt " + std::to_string(idx) + " failed with error: " + markup_escape(error.what()));
    }
  }

  if (best_result && !(best_error < pose_error_threshold_)) {
    log_warning("No initial guess reached the pose error threshold " + format_number(pose_error_threshold_) +
                "; best error: " + format_number(best_error));
    best_result.reset();
  }
  if (!best_result) throw RuntimeError("IK solver failed to converge from any initial guess");
  log_info("IK solved successfully. Final error: " + format_number(best_error) +
           ", Found at iteration: " + std::to_string(best_index) + "/" + std::to_string(num_samples_));

  const bool in_collision =
      utils::check_collisions_at_state(robot, utils::get_qpos_from_joint_dict(robot, *best_result), 0.0, true)
          .is_collision_present;
  const bool within_limits = utils::is_joints_within_limits(robot, *best_result);
  return {best_result, in_collision, within_limits};
}

}  // namespace plenix::global_ik
