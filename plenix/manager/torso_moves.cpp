// Frame moves of the torso component: one differential step each.
#include "plenix/core/errors.hpp"
#include "plenix/manager/components.hpp"
#include "plenix/manager/frame_narrowing.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/poses.hpp"

namespace plenix::manager {
namespace {

constexpr const char* kDefaultFrame = "head_l1";

}  // namespace

void TorsoComponent::move_ee_xz(const Eigen::VectorXd& delta_xz, const std::optional<std::string>& target_frame) {
  // Only the first two entries are used, as x and z; extra values are ignored.
  if (delta_xz.size() < 2)
    throw InvalidArgumentError("Expected 2 values (x, z) for delta_xz, got " + std::to_string(delta_xz.size()));
  step_towards(target_frame.value_or(kDefaultFrame), Eigen::Vector3d(delta_xz[0], 0.0, delta_xz[1]),
               Eigen::Vector3d::Zero());
}

void TorsoComponent::move_ee_xz(std::initializer_list<double> delta_xz, const std::optional<std::string>& target_frame) {
  move_ee_xz(vector_of(delta_xz), target_frame);
}

void TorsoComponent::move_ee_pitch(double delta_pitch, const std::optional<std::string>& target_frame) {
  // The pitch is the middle entry of the roll-pitch-yaw vector, and no position change is
  // requested.
  step_towards(target_frame.value_or(kDefaultFrame), Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, delta_pitch, 0.0));
}

void TorsoComponent::step_towards(const std::string& frame, const Eigen::Vector3d& delta_xyz,
                                  const Eigen::Vector3d& delta_rpy) {
  narrow_to_frame(motion_manager, frame);

  // A fresh config is built on every step and replaces the one in the component's member; its
  // damping weights come from torso_ik_damping.
  torso_ik_config = std::make_shared<configs::LocalPinkIKConfig>();
  torso_ik_config->damping_weights = torso_ik_damping;
  torso_ik_config->target_frames = {frame};

  // The pose comes from forward kinematics as a 4 x 4 matrix, so each step starts from where the
  // frame is now rather than from an earlier target.
  const Eigen::Matrix4d current_pos = motion_manager.fk({frame}).at(frame).to_homogeneous();
  // Position offset in world axes; rotation composed on the right (about the frame's own axes).
  const Eigen::Matrix4d new_pos = utils::apply_relative_pose(
      current_pos, {.relative_position = Eigen::MatrixXd(delta_xyz), .relative_rotation = utils::RotationInput(delta_rpy)});

  // One IK request for the single frame, with the "pink" kind and the config built above.
  const ik::IKResult result = motion_manager.ik(
      {.target_pose = ik::TargetPoseMap{{frame, Eigen::MatrixXd(new_pos)}}, .type = "pink", .custom_config = torso_ik_config});
  // The step is applied as returned, whatever its collision and limit flags say.
  if (!result.joint_positions) throw RuntimeError("IK step returned no configuration");
  // When the result holds no configuration, the error is thrown before any position is set.
  motion_manager.set_joint_pos(*result.joint_positions);
}

}  // namespace plenix::manager
