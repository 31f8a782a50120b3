/*
 * Forwards all solving to a DifferentialCore built from a LocalPinkIKConfig. The base class keeps
 * the registered target frames, and the core keeps the tasks and the configuration. Each frame
 * change goes to the base class first and then to the core, so the two stay in step. The core is
 * built with the policy that fails construction when avoidance is on and the start state breaks
 * the margin.
 */
#include "plenix/ik/pink_ik.hpp"

#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::ik {
namespace {

// Throws before core_ is built when the record is of another kind.
const configs::LocalPinkIKConfig& local_pink_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::LocalPinkIKConfig*>(config.get());
  if (!record) throw InvalidArgumentError("LocalPinkIKSolver needs a LocalPinkIKConfig record");
  return *record;
}

}  // namespace

LocalPinkIKSolver::LocalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                     std::shared_ptr<configs::IKConfig> config,
                                     const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration),
      core_(*this->robot(), local_pink_record(this->config()), initial_joint_configuration,
            detail::StartMarginPolicy::kFailWhenAvoiding) {}

Eigen::VectorXd LocalPinkIKSolver::_get_damping_weights(
    const configs::IKDampingWeightsConfig& ik_damping_weights_config) const {
  return detail::DifferentialCore::damping_weights(*robot(), ik_damping_weights_config);
}

void LocalPinkIKSolver::add_target_frame(const std::string& frame_name) {
  BaseIKSolver::add_target_frame(frame_name);
  core_.add_frame_task(frame_name);
}

void LocalPinkIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  // By this point the base class has already unregistered the frame, so the KeyError comes after
  // that change.
  if (!core_.remove_task(frame_name)) throw KeyError("'" + frame_name + "'");
}

void LocalPinkIKSolver::add_posture_task() { core_.add_posture_task(); }

void LocalPinkIKSolver::remove_posture_task() { core_.remove_posture_task(); }

void LocalPinkIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) { core_.set_joint_pos(qpos); }

// Only target_pose_dict and target_configuration are accepted. The validator lambda lets the core
// check poses through this solver before any task changes.
IKResult LocalPinkIKSolver::solve_ik(const IKTargets& targets) {
  if (targets.target_positions_dict || targets.target_rotations_dict) {
    throw InvalidArgumentError("LocalPinkIKSolver.solve_ik() takes only target_pose_dict and target_configuration");
  }
  return core_.solve(*robot(), targets, target_frames_to_ids_dict(),
                     [this](const TargetPoseMap& poses) { _validate_target_poses(poses); });
}

}  // namespace plenix::ik
