#include "plenix/manager/components.hpp"

#include "plenix/configs/core/joints_to_lock_config.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::manager {
namespace {

const std::vector<std::string> kOrun1uTorsoJoints = {"Lift", "torso_flip"};
const std::vector<std::string> kStandardTorsoJoints = {"torso_j1", "torso_j2", "torso_j3"};

std::vector<std::string> numbered_joints(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

}  // namespace

HeadComponent::HeadComponent(MotionManager& motion_manager)
    : motion_manager(motion_manager), joint_names(numbered_joints("head_j", 3)) {}

ArmComponent::ArmComponent(MotionManager& motion_manager, char side)
    : motion_manager(motion_manager),
      joint_names(numbered_joints(std::string(1, side) + "_arm_j", 7)),
      frame_name(std::string(1, side) + "_ee") {}

HandComponent::HandComponent(MotionManager& motion_manager, bool left) : motion_manager(motion_manager) {
  const auto& record = motion_manager.config().joints_to_lock;
  if (auto group = record.get_group(left ? configs::JointRegion::LEFT_HAND : configs::JointRegion::RIGHT_HAND))
    joint_names = group->joints;
  has_hand_ = !joint_names.empty();
}

TorsoComponent::TorsoComponent(MotionManager& motion_manager) : motion_manager(motion_manager) {
  const auto& table = motion_manager.joint_name_to_q_idx_dict();
  if (!table) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  const bool upper_body = table->contains(kOrun1uTorsoJoints[0]) || table->contains(kOrun1uTorsoJoints[1]);
  joint_names = upper_body ? kOrun1uTorsoJoints : kStandardTorsoJoints;
  torso_ik_damping.override.clear();
  for (const std::string& joint : joint_names) torso_ik_damping.override.insert_or_assign(joint, 1e-20);
}

}  // namespace plenix::manager
