/*
 * Builds and queries the kinematic tree. The constructor seeds joint 0 and frame 0, both named
 * "universe". add_joint goes through add_joints, which checks every definition before append_joint
 * changes anything, then grows the four limit vectors once. Each added joint takes one
 * configuration and one velocity coordinate, numbered by the running counters nq_ and nv_. Lookups
 * go through joint_ids_ (one index per name) and frame_ids_ (a list per name, since frames of
 * different types may share one), and an absent name yields the container size.
 */
#include "plenix/platform/rigid/model.hpp"

#include <cmath>
#include <limits>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::platform::rigid {
namespace {

}  // namespace

SE3 JointModel::motion(double value) const {
  switch (type) {
    // Rotation by exp3 of the scaled axis: axis (0,0,1) at value 0.5 turns 0.5 rad about z, with
    // no translation.
    case JointType::REVOLUTE: return SE3(exp3(axis * value), Eigen::Vector3d::Zero());
    case JointType::PRISMATIC: return SE3(Eigen::Matrix3d::Identity(), axis * value);
    case JointType::ROOT: break;
  }
  // Reached for ROOT, whose motion is the identity.
  return SE3();
}

// The universe joint is a default JointModel (ROOT, nq = nv = 0) and is its own parent; the limit
// vectors start empty and nq_ at 0.
Model::Model()
    : names{"universe"},
      joints{JointModel{}},
      parents{0},
      joint_placements{SE3()},
      frames{Frame{"universe", 0, 0, SE3(), FrameType::FIXED_JOINT}},
      joint_ids_{{"universe", 0}},
      frame_ids_{{"universe", {0}}} {}

JointIndex Model::add_joint(JointIndex parent, JointType type, const Eigen::Vector3d& axis, const SE3& placement,
                            const std::string& joint_name, double lower, double upper, double velocity,
                            double effort) {
  // add_joints either appended exactly this one joint or threw, so the last index is the new
  // joint's.
  add_joints({JointDefinition{parent, type, axis, placement, joint_name, lower, upper, velocity, effort}});
  return joints.size() - 1;
}

// `count` is the number of joints before this one, so a parent may be an earlier joint of the same
// batch.
void Model::check_joint_definition(const JointDefinition& joint, JointIndex count) const {
  if (joint.parent >= count) {
    throw InvalidArgumentError("Joint index " + std::to_string(joint.parent) + " is out of range (the model has " +
                               std::to_string(count) + " joints)");
  }
  if (joint.type == JointType::ROOT) throw InvalidArgumentError("Joint '" + joint.name + "': a ROOT joint cannot be added");
  const double norm = joint.axis.norm();
  // The negated comparison also refuses a NaN norm, and isfinite refuses an infinite one.
  if (!(norm > 1e-12) || !std::isfinite(norm)) {
    throw InvalidArgumentError("Joint '" + joint.name + "' has a zero or non-finite axis");
  }
}

void Model::append_joint(const JointDefinition& definition) {
  JointModel joint;
  joint.type = definition.type;
  // Cannot divide by zero: check_joint_definition has already required a norm above 1e-12.
  joint.axis = definition.axis / definition.axis.norm();
  joint.idx_q = nq_;
  joint.idx_v = nv_;
  joint.nq = joint.nv = 1;
  // Recorded before push_back, so joints.size() is still the index the joint is about to take.
  joint_ids_.emplace(definition.name, joints.size());
  joints.push_back(joint);
  names.push_back(definition.name);
  parents.push_back(definition.parent);
  joint_placements.push_back(definition.placement);
  nq_ += 1;
  nv_ += 1;
}

void Model::add_joints(const std::vector<JointDefinition>& definitions) {
  // Every check first, so that a refused joint leaves the model as it was.
  std::unordered_map<std::string, std::size_t> new_names;
  for (std::size_t k = 0; k < definitions.size(); ++k) {
    const JointDefinition& joint = definitions[k];
    check_joint_definition(joint, njoints() + k);
    // exist_joint_name catches clashes with joints already in the model; new_names catches clashes
    // within this batch.
    if (exist_joint_name(joint.name) || !new_names.emplace(joint.name, k).second) {
      throw InvalidArgumentError("Joint name '" + joint.name + "' is already taken");
    }
  }
  // A single offset serves both position and velocity limits because every added joint has nq ==
  // nv == 1. With nv_ = 2 and two new joints, the vectors grow to 4 and entries 2 and 3 are
  // written.
  const Eigen::Index old_size = nv_;
  const auto added = static_cast<Eigen::Index>(definitions.size());
  joints.reserve(joints.size() + definitions.size());
  names.reserve(names.size() + definitions.size());
  parents.reserve(parents.size() + definitions.size());
  joint_placements.reserve(joint_placements.size() + definitions.size());
  for (const JointDefinition& joint : definitions) append_joint(joint);
  lower_position_limit.conservativeResize(old_size + added);
  upper_position_limit.conservativeResize(old_size + added);
  velocity_limit.conservativeResize(old_size + added);
  effort_limit.conservativeResize(old_size + added);
  for (Eigen::Index k = 0; k < added; ++k) {
    const JointDefinition& joint = definitions[static_cast<std::size_t>(k)];
    lower_position_limit(old_size + k) = joint.lower;
    upper_position_limit(old_size + k) = joint.upper;
    velocity_limit(old_size + k) = joint.velocity;
    effort_limit(old_size + k) = joint.effort;
  }
}

FrameIndex Model::add_frame(const Frame& frame) {
  check_joint_index(frame.parent_joint);
  check_frame_index(frame.parent_frame);
  // Names need only be unique within one frame type; this lookup throws if two frames of that type
  // already share the name.
  if (get_frame_id(frame.name, frame.type) < nframes()) {
    throw InvalidArgumentError(std::string("A ") + to_string(frame.type) + " frame named '" + frame.name + "' already exists");
  }
  frames.push_back(frame);
  // operator[] creates the name's list the first time it is seen.
  frame_ids_[frame.name].push_back(frames.size() - 1);
  return frames.size() - 1;
}

JointIndex Model::get_joint_id(const std::string& joint_name) const {
  const auto it = joint_ids_.find(joint_name);
  // names.size() equals njoints(), the absent sentinel.
  return it == joint_ids_.end() ? names.size() : it->second;
}

bool Model::exist_joint_name(const std::string& joint_name) const { return get_joint_id(joint_name) < njoints(); }

FrameIndex Model::get_frame_id(const std::string& frame_name) const {
  const auto it = frame_ids_.find(frame_name);
  if (it == frame_ids_.end()) return frames.size();
  // A name shared by frames of different types is ambiguous here; the typed overload tells them
  // apart.
  if (it->second.size() > 1) throw InvalidArgumentError("Frame name '" + frame_name + "' is ambiguous: it names more than one frame");
  return it->second.front();
}

FrameIndex Model::get_frame_id(const std::string& frame_name, FrameType type) const {
  const auto it = frame_ids_.find(frame_name);
  FrameIndex found = frames.size();
  if (it == frame_ids_.end()) return found;
  for (FrameIndex i : it->second) {
    if (frames[i].type != type) continue;
    // A second match of the same type means the name is ambiguous.
    if (found != frames.size()) throw InvalidArgumentError("Frame name '" + frame_name + "' is ambiguous: it names more than one frame");
    found = i;
  }
  return found;
}

// True even for a name shared by several frames, where get_frame_id would throw.
bool Model::exist_frame(const std::string& frame_name) const { return frame_ids_.contains(frame_name); }

Eigen::VectorXd Model::neutral() const { return Eigen::VectorXd::Zero(nq_); }

void Model::check_configuration_size(Eigen::Index size) const {
  if (size != nq_) throw InvalidArgumentError("The configuration vector is not of right size");
}

void Model::check_joint_index(JointIndex joint) const {
  if (joint >= njoints()) {
    throw InvalidArgumentError("Joint index " + std::to_string(joint) + " is out of range (the model has " +
                               std::to_string(njoints()) + " joints)");
  }
}

void Model::check_frame_index(FrameIndex frame) const {
  if (frame >= nframes()) {
    throw InvalidArgumentError("Frame index " + std::to_string(frame) + " is out of range (the model has " +
                               std::to_string(nframes()) + " frames)");
  }
}

const char* to_string(JointType type) {
  switch (type) {
    case JointType::ROOT: return "ROOT";
    case JointType::REVOLUTE: return "REVOLUTE";
    case JointType::PRISMATIC: return "PRISMATIC";
  }
  return "UNKNOWN";
}

const char* to_string(FrameType type) {
  switch (type) {
    case FrameType::OP_FRAME: return "OP_FRAME";
    case FrameType::JOINT: return "JOINT";
    case FrameType::FIXED_JOINT: return "FIXED_JOINT";
    case FrameType::BODY: return "BODY";
  }
  return "UNKNOWN";
}

}  // namespace plenix::platform::rigid
