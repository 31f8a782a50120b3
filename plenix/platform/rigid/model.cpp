#include "plenix/platform/rigid/model.hpp"

#include <cmath>
#include <limits>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::platform::rigid {
namespace {

void append(Eigen::VectorXd& v, double value) {
  v.conservativeResize(v.size() + 1);
  v(v.size() - 1) = value;
}

}  // namespace

SE3 JointModel::motion(double value) const {
  switch (type) {
    case JointType::REVOLUTE: return SE3(exp3(axis * value), Eigen::Vector3d::Zero());
    case JointType::PRISMATIC: return SE3(Eigen::Matrix3d::Identity(), axis * value);
    case JointType::ROOT: break;
  }
  return SE3();
}

Model::Model()
    : names{"universe"},
      joints{JointModel{}},
      parents{0},
      joint_placements{SE3()},
      supports{{}},
      frames{Frame{"universe", 0, 0, SE3(), FrameType::FIXED_JOINT}} {}

JointIndex Model::add_joint(JointIndex parent, JointType type, const Eigen::Vector3d& axis, const SE3& placement,
                            const std::string& joint_name, double lower, double upper, double velocity,
                            double effort) {
  check_joint_index(parent);
  if (type == JointType::ROOT) throw InvalidArgumentError("Joint '" + joint_name + "': a ROOT joint cannot be added");
  const double norm = axis.norm();
  if (!(norm > 1e-12) || !std::isfinite(norm)) {
    throw InvalidArgumentError("Joint '" + joint_name + "' has a zero or non-finite axis");
  }
  if (exist_joint_name(joint_name)) throw InvalidArgumentError("Joint name '" + joint_name + "' is already taken");
  JointModel joint;
  joint.type = type;
  joint.axis = axis / norm;
  joint.idx_q = nq_;
  joint.idx_v = nv_;
  joint.nq = joint.nv = 1;
  const JointIndex index = joints.size();
  joints.push_back(joint);
  names.push_back(joint_name);
  parents.push_back(parent);
  joint_placements.push_back(placement);
  std::vector<JointIndex> support = supports[parent];
  support.push_back(index);
  supports.push_back(std::move(support));
  append(lower_position_limit, lower);
  append(upper_position_limit, upper);
  append(velocity_limit, velocity);
  append(effort_limit, effort);
  nq_ += 1;
  nv_ += 1;
  return index;
}

FrameIndex Model::add_frame(const Frame& frame) {
  check_joint_index(frame.parent_joint);
  check_frame_index(frame.parent_frame);
  if (get_frame_id(frame.name, frame.type) < nframes()) {
    throw InvalidArgumentError(std::string("A ") + to_string(frame.type) + " frame named '" + frame.name + "' already exists");
  }
  frames.push_back(frame);
  return frames.size() - 1;
}

JointIndex Model::get_joint_id(const std::string& joint_name) const {
  for (JointIndex i = 0; i < names.size(); ++i) {
    if (names[i] == joint_name) return i;
  }
  return names.size();
}

bool Model::exist_joint_name(const std::string& joint_name) const { return get_joint_id(joint_name) < njoints(); }

FrameIndex Model::get_frame_id(const std::string& frame_name) const {
  FrameIndex found = frames.size();
  for (FrameIndex i = 0; i < frames.size(); ++i) {
    if (frames[i].name != frame_name) continue;
    if (found != frames.size()) throw InvalidArgumentError("Frame name '" + frame_name + "' is ambiguous: it names more than one frame");
    found = i;
  }
  return found;
}

FrameIndex Model::get_frame_id(const std::string& frame_name, FrameType type) const {
  FrameIndex found = frames.size();
  for (FrameIndex i = 0; i < frames.size(); ++i) {
    if (frames[i].name != frame_name || frames[i].type != type) continue;
    if (found != frames.size()) throw InvalidArgumentError("Frame name '" + frame_name + "' is ambiguous: it names more than one frame");
    found = i;
  }
  return found;
}

bool Model::exist_frame(const std::string& frame_name) const {
  for (const Frame& f : frames) {
    if (f.name == frame_name) return true;
  }
  return false;
}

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
