/*
 * Builds a MotionManager's region components (head, two arms, two hands and torso), each a list of
 * joint names with the error texts its region helpers need. The setters and getters forward those
 * names and texts to set_region_joints, region_index_range or region_active_values, and the
 * std::vector overloads first copy into an Eigen vector. Hands take their names from the manager's
 * joints_to_lock record and only warn when it has none. The torso picks its joints from the
 * manager's joint index table when it is constructed, and fills its damping overrides to match.
 */
#include "plenix/manager/components.hpp"

#include "plenix/configs/core/joints_to_lock_config.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/manager/region_joints.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::manager {
namespace {

// Chosen when either name is in the manager's joint index table.
const std::vector<std::string> kOrun1uTorsoJoints = {"Lift", "torso_flip"};
const std::vector<std::string> kStandardTorsoJoints = {"torso_j1", "torso_j2", "torso_j3"};

// For example, ("head_j", 3) gives head_j1, head_j2, head_j3, and a count of 0 gives an empty
// list.
std::vector<std::string> numbered_joints(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// The three texts, in order: all joints locked on set, a wrong value count (built from the count
// given), and values that cannot be read on get.
RegionMessages head_messages() {
  return {"All head joints are locked. Cannot set head position",
          [](std::size_t given) { return "Expected 3 joint values for head, got " + std::to_string(given); },
          "Head joints are not active. Cannot get head positions"};
}

// Any side other than 'L' is worded as the right arm.
RegionMessages arm_messages(char side) {
  const std::string arm = side == 'L' ? "left arm" : "right arm";
  const std::string title = side == 'L' ? "Left arm" : "Right arm";
  return {"All " + arm + " joints are locked. Cannot set " + arm + " position",
          [arm](std::size_t given) { return "Expected 7 joint values for " + arm + ", got " + std::to_string(given); },
          title + " joints are not active. Cannot get " + arm + " positions"};
}

// [=] copies hand, separator and names into the builder, so it never refers to this function's
// locals after return. The get text is empty because the hand getter never passes messages.
RegionMessages hand_messages(bool left, const std::vector<std::string>& names) {
  const std::string hand = left ? "left hand" : "right hand";
  // The right hand's length text has no blank after the comma.
  const std::string separator = left ? ", got " : ",got ";
  return {"All " + hand + " joints are locked. Cannot set " + hand + " position",
          [=](std::size_t given) {
            return "Expected " + std::to_string(names.size()) + " joint values for " + hand + separator +
                   std::to_string(given) + ". Joint names: " + format_names(names);
          },
          ""};
}

// The count follows the chosen table: three standard torso joints, or lift and flip.
RegionMessages torso_messages(std::size_t count) {
  return {"All torso joints are locked. Cannot set torso position",
          [count](std::size_t given) {
            return "Expected " + std::to_string(count) + " joint values for torso, got " + std::to_string(given);
          },
          "Torso joints are not active. Cannot get torso positions"};
}

// The map views the caller's data, and returning it copies that data into a new VectorXd. An empty
// vector gives a size-0 vector.
Eigen::VectorXd as_vector(const std::vector<double>& values) {
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace

HeadComponent::HeadComponent(MotionManager& motion_manager)
    : motion_manager(motion_manager), joint_names(numbered_joints("head_j", 3)) {}

void HeadComponent::set_joint_pos(const Eigen::VectorXd& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, head_messages());
}
void HeadComponent::set_joint_pos(const std::vector<double>& joint_pos) { set_joint_pos(as_vector(joint_pos)); }
void HeadComponent::set_joint_pos(const JointMap& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, head_messages());
}
Eigen::VectorXd HeadComponent::get_joint_pos() const {
  return region_index_range(motion_manager, joint_names, head_messages());
}

// Side 'L' gives L_arm_j1..L_arm_j7 and frame L_ee. The same char prefixes both for any side.
ArmComponent::ArmComponent(MotionManager& motion_manager, char side)
    : motion_manager(motion_manager),
      joint_names(numbered_joints(std::string(1, side) + "_arm_j", 7)),
      frame_name(std::string(1, side) + "_ee"),
      side_(side) {}

void ArmComponent::set_joint_pos(const Eigen::VectorXd& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, arm_messages(side_));
}
void ArmComponent::set_joint_pos(const std::vector<double>& joint_pos) { set_joint_pos(as_vector(joint_pos)); }
void ArmComponent::set_joint_pos(const JointMap& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, arm_messages(side_));
}
Eigen::VectorXd ArmComponent::get_joint_pos() const {
  return region_index_range(motion_manager, joint_names, arm_messages(side_));
}

// joint_names stays empty when the record has no group for this hand or the group lists no joints.
// has_hand_ is fixed here and never recomputed.
HandComponent::HandComponent(MotionManager& motion_manager, bool left) : motion_manager(motion_manager), left_(left) {
  const auto& record = motion_manager.config().joints_to_lock;
  if (auto group = record.get_group(left ? configs::JointRegion::LEFT_HAND : configs::JointRegion::RIGHT_HAND))
    joint_names = group->joints;
  has_hand_ = !joint_names.empty();
}

// Warns again on every call made without a hand.
bool HandComponent::usable() const {
  if (has_hand_) return true;
  const std::string hand = left_ ? "left hand" : "right hand";
  log_warning("Robot has no " + hand + " joints. Cannot set " + hand + " position");
  return false;
}

void HandComponent::set_joint_pos(const Eigen::VectorXd& joint_pos) {
  if (!usable()) return;
  set_region_joints(motion_manager, joint_names, joint_pos, hand_messages(left_, joint_names));
}
void HandComponent::set_joint_pos(const std::vector<double>& joint_pos) { set_joint_pos(as_vector(joint_pos)); }
void HandComponent::set_joint_pos(const JointMap& joint_pos) {
  if (!usable()) return;
  set_region_joints(motion_manager, joint_names, joint_pos, hand_messages(left_, joint_names));
}
Eigen::VectorXd HandComponent::get_joint_pos() const {
  // Unlike the setters, reading without a hand returns an empty vector and gives no warning.
  if (!has_hand_) return Eigen::VectorXd();
  return region_active_values(motion_manager, joint_names);
}

// A missing index table throws RuntimeError before any field is chosen.
TorsoComponent::TorsoComponent(MotionManager& motion_manager) : motion_manager(motion_manager) {
  const auto& table = motion_manager.joint_name_to_q_idx_dict();
  if (!table) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  const bool upper_body = table->contains(kOrun1uTorsoJoints[0]) || table->contains(kOrun1uTorsoJoints[1]);
  joint_names = upper_body ? kOrun1uTorsoJoints : kStandardTorsoJoints;
  // Cleared first, so the override holds exactly the chosen torso joints at 1e-20.
  torso_ik_damping.override.clear();
  for (const std::string& joint : joint_names) torso_ik_damping.override.insert_or_assign(joint, 1e-20);
}

void TorsoComponent::set_joint_pos(const Eigen::VectorXd& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, torso_messages(joint_names.size()));
}
void TorsoComponent::set_joint_pos(const std::vector<double>& joint_pos) { set_joint_pos(as_vector(joint_pos)); }
void TorsoComponent::set_joint_pos(const JointMap& joint_pos) {
  set_region_joints(motion_manager, joint_names, joint_pos, torso_messages(joint_names.size()));
}
Eigen::VectorXd TorsoComponent::get_joint_pos() const {
  return region_index_range(motion_manager, joint_names, torso_messages(joint_names.size()));
}

}  // namespace plenix::manager
