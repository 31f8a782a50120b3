#pragma once

// Kinematic tree: joints (one coordinate each), frames and limits.

#include <Eigen/Core>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "plenix/platform/rigid/se3.hpp"

namespace plenix::platform::rigid {

using JointIndex = std::size_t;
using FrameIndex = std::size_t;

enum class JointType {
  ROOT,       ///< joint 0, "universe": no coordinate
  REVOLUTE,   ///< rotation about a unit axis of the joint frame
  PRISMATIC,  ///< translation along a unit axis of the joint frame
};

/// One joint of the tree. The joint frame is the parent joint frame moved by
/// the joint placement, then by the joint motion about/along `axis`.
struct JointModel {
  JointType type = JointType::ROOT;
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX();  ///< unit vector
  int idx_q = 0;  ///< first configuration coordinate
  int idx_v = 0;  ///< first velocity coordinate
  int nq = 0;
  int nv = 0;

  /// Motion of the joint at coordinate value `value` (identity for ROOT).
  SE3 motion(double value) const;
};

enum class FrameType {
  OP_FRAME,     ///< added by the user
  JOINT,        ///< a movable joint
  FIXED_JOINT,  ///< a fixed (or locked) joint
  BODY,         ///< a link
};

/// A named frame rigidly attached to a joint.
struct Frame {
  std::string name;
  JointIndex parent_joint = 0;  ///< joint that carries the frame
  FrameIndex parent_frame = 0;  ///< previous frame in the tree
  SE3 placement;                ///< placement in the parent joint frame
  FrameType type = FrameType::OP_FRAME;
};

/// One joint for Model::add_joints: the arguments of Model::add_joint.
struct JointDefinition {
  JointIndex parent = 0;
  JointType type = JointType::REVOLUTE;
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
  SE3 placement;
  std::string name;
  double lower = 0.0;
  double upper = 0.0;
  double velocity = 0.0;
  double effort = 0.0;
};

/// Kinematic model. Built once (from a URDF or by reduction) and then shared
/// read-only; every thread computes into its own Data. Joints and frames are added
/// only through add_joint(s) and add_frame, which keep the name indices.
class Model {
 public:
  /// A model holding only joint 0 "universe" and frame 0 "universe".
  Model();

  std::string name;
  std::vector<std::string> names;          ///< joint names; names[0] == "universe"
  std::vector<JointModel> joints;          ///< depth-first order, joints[0] is ROOT
  std::vector<JointIndex> parents;         ///< parent joint of each joint (parents[0] == 0)
  std::vector<SE3> joint_placements;       ///< joint frame in the parent joint frame, at zero
  std::vector<Frame> frames;
  Eigen::VectorXd lower_position_limit;    ///< nq entries
  Eigen::VectorXd upper_position_limit;    ///< nq entries
  Eigen::VectorXd velocity_limit;          ///< nv entries
  Eigen::VectorXd effort_limit;            ///< nv entries

  std::size_t njoints() const { return joints.size(); }
  std::size_t nframes() const { return frames.size(); }
  int nq() const { return nq_; }
  int nv() const { return nv_; }

  /// Appends a REVOLUTE or PRISMATIC joint under `parent` (axis normalised).
  /// Joints must be added parents first. Returns its index.
  JointIndex add_joint(JointIndex parent, JointType type, const Eigen::Vector3d& axis, const SE3& placement,
                       const std::string& joint_name, double lower, double upper, double velocity, double effort);

  /// Appends joints in order, each as add_joint would (a parent before its children),
  /// in time linear in their number. Nothing is added when one of them is refused.
  void add_joints(const std::vector<JointDefinition>& definitions);

  /// Appends a frame; no other frame of the same type may carry its name. Returns its index.
  FrameIndex add_frame(const Frame& frame);

  /// Index of the joint with that name, or njoints() when absent.
  JointIndex get_joint_id(const std::string& joint_name) const;
  bool exist_joint_name(const std::string& joint_name) const;

  /// Index of the frame with that name, or nframes() when absent. Throws
  /// InvalidArgumentError when two frames carry the name.
  FrameIndex get_frame_id(const std::string& frame_name) const;
  /// As above, among the frames of one type.
  FrameIndex get_frame_id(const std::string& frame_name, FrameType type) const;
  bool exist_frame(const std::string& frame_name) const;

  /// Neutral configuration: 0 for every joint.
  Eigen::VectorXd neutral() const;

  /// Throws InvalidArgumentError "The configuration vector is not of right size" unless size == nq.
  void check_configuration_size(Eigen::Index size) const;
  /// Throws InvalidArgumentError naming the index unless it is < njoints() / nframes().
  void check_joint_index(JointIndex joint) const;
  void check_frame_index(FrameIndex frame) const;

 private:
  void check_joint_definition(const JointDefinition& joint, JointIndex count) const;
  void append_joint(const JointDefinition& joint);

  int nq_ = 0;
  int nv_ = 0;
  std::unordered_map<std::string, JointIndex> joint_ids_;
  std::unordered_map<std::string, std::vector<FrameIndex>> frame_ids_;
};

/// Working buffers of a model, templated on the scalar type. Cheap to copy.
template <typename Scalar>
struct DataTpl {
  DataTpl() = default;
  explicit DataTpl(const Model& model)
      : oMi(model.njoints()), oMf(model.nframes()), path(model.njoints()) {}

  std::vector<SE3Tpl<Scalar>> oMi;  ///< joint placements in the world
  std::vector<SE3Tpl<Scalar>> oMf;  ///< frame placements in the world
  std::vector<JointIndex> path;     ///< scratch: a joint's ancestors, for partial updates
};

using Data = DataTpl<double>;

const char* to_string(JointType type);
const char* to_string(FrameType type);

}  // namespace plenix::platform::rigid
