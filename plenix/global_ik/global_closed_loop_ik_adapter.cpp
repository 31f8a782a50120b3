/*
 * Puts the two-arm closed-loop solver behind the common solver interface. The constructor copies
 * four checked settings from a GlobalClosedLoopIKConfig. Each solve builds a fresh
 * GlobalClosedLoopIKSolver from the initial configuration and runs it with its console text
 * swallowed. It then measures the returned configuration's pose error itself and raises when the
 * error misses the threshold; a result that meets it becomes a joint map with collision and limit
 * flags.
 */
#include "plenix/global_ik/global_closed_loop_ik_adapter.hpp"

#include <sstream>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/global_closed_loop_ik.hpp"
#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

// Accepts only a GlobalClosedLoopIKConfig behind the pointer; any other record type, or a null
// pointer, raises InvalidArgumentError.
const configs::GlobalClosedLoopIKConfig& closed_loop_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalClosedLoopIKConfig*>(config.get());
  if (record == nullptr) {
    throw InvalidArgumentError("GlobalClosedLoopIKAdapter needs a GlobalClosedLoopIKConfig record");
  }
  return *record;
}

}  // namespace

GlobalClosedLoopIKAdapter::GlobalClosedLoopIKAdapter(std::shared_ptr<utils::RobotWrapper> robot,
                                                     std::shared_ptr<configs::IKConfig> config,
                                                     const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  const configs::GlobalClosedLoopIKConfig& record = closed_loop_record(this->config());
  configs::check_global_closed_loop_ik_config(record);
  error_threshold_ = record.error_threshold;
  max_iterations_ = record.max_iterations;
  dt_ = record.dt;
  damping_factor_ = record.damping_factor;
}

ik::IKResult GlobalClosedLoopIKAdapter::solve_ik(const ik::IKTargets& targets) {
  const std::optional<ik::TargetPoseMap> built = _check_solve_ik_arguments(targets);
  if (!built && !targets.target_pose_dict) {
    throw InvalidArgumentError("target_pose_dict must be provided or derived from position/orientation");
  }
  const ik::TargetPoseMap& target_poses = built ? *built : *targets.target_pose_dict;
  _validate_target_poses(target_poses);
  const ik::FrameIdMap& frames = target_frames_to_ids_dict();
  if (frames.size() != 2) {
    throw InvalidArgumentError("The closed-loop solver needs exactly two target frames (left, right), got " +
                               std::to_string(frames.size()));
  }
  // The first key becomes the left end effector and the second the right, so the map's key order
  // decides the sides.
  const std::vector<std::string> names = frames.keys();

  // Both the solver's constructor and solve_CLIK write progress here, and nothing reads it.
  std::ostringstream discarded;
  const GlobalClosedLoopIKSolver solver(robot(), names[0], names[1], error_threshold_, max_iterations_, dt_,
                                        damping_factor_, initial_joint_configuration(), discarded);
  const Eigen::VectorXd q = solver.solve_CLIK(target_poses.at(names[0]), target_poses.at(names[1]), discarded);

  utils::RobotWrapper& handle = *robot();
  Eigen::Matrix<double, 12, 1> error;
  const utils::FramePoses reached = utils::compute_fk(handle, q, names, false);
  for (std::size_t side = 0; side < 2; ++side) {
    // Each side fills six entries of the error, left at 0..5 and right at 6..11, from log6 of
    // goal⁻¹ · reached; one norm over all twelve is then compared.
    const rigid::SE3 goal(Eigen::Matrix4d(target_poses.at(names[side])));
    error.segment<6>(static_cast<Eigen::Index>(6 * side)) = rigid::log6(goal.act_inv(reached.at(names[side])));
  }
  // Written as a negated <= so that a NaN norm raises as well.
  if (!(error.norm() <= error_threshold_)) {
    throw RuntimeError("Closed-loop IK did not reach the target poses: error " + format_number(error.norm()) +
                       " > " + format_number(error_threshold_));
  }
  JointMap solution;
  const std::vector<std::string> joint_names = utils::get_joint_names(handle);
  // Entry i of q goes to the i-th joint name, so the name list must follow the configuration's
  // order.
  for (std::size_t i = 0; i < joint_names.size(); ++i) {
    solution.insert_or_assign(joint_names[i], q(static_cast<Eigen::Index>(i)));
  }
  // Collision is checked with zero margin; both flags are only reported, never raised.
  const bool in_collision = utils::check_collisions_at_state(handle, q, 0.0, true).is_collision_present;
  const bool within_limits = utils::is_joints_within_limits(handle, solution);
  return {solution, in_collision, within_limits};
}

}  // namespace plenix::global_ik
