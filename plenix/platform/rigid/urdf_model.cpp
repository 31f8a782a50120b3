/*
 * Builds a kinematic model from a parsed URDF tree. build visits links depth-first from the root.
 * Each revolute or prismatic joint becomes a model joint with a JOINT frame and a BODY frame. Each
 * fixed joint becomes a FIXED_JOINT frame and a BODY frame on the current joint, using the
 * accumulated placement. Joints and frames are collected during the walk and added to the model
 * only afterwards. frame_reach then rejects any frame whose summed offsets overflow, and the
 * geometry builder uses the same check.
 */
#include "plenix/platform/rigid/urdf_model.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/rotation.hpp"

namespace plenix::platform::rigid {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr const char* kTooFar =
    "lies too far from the root: the offsets on its path add up beyond the largest finite number";

JointDefinition movable(const urdf::Joint& j, JointIndex parent, const SE3& placement) {
  // Without a limit element all four stay at the largest double, which leaves the joint unbounded.
  double lower = -kMax, upper = kMax, velocity = kMax, effort = kMax;
  if (j.limits) {
    // With a limit element, a missing lower or upper bound becomes 0, while a missing velocity or
    // effort stays unbounded.
    lower = j.limits->lower.value_or(0.0);
    upper = j.limits->upper.value_or(0.0);
    velocity = j.limits->velocity.value_or(kMax);
    effort = j.limits->effort.value_or(kMax);
  }
  // Called only for revolute or prismatic joints, so every type other than Revolute is treated as
  // prismatic.
  const JointType type = j.type == urdf::JointType::Revolute ? JointType::REVOLUTE : JointType::PRISMATIC;
  return JointDefinition{parent, type, j.axis, placement, j.name, lower, upper, velocity, effort};
}

// Depth-first from the root with the children of each link in document order, as a
// recursion would visit them, but with an explicit stack (a chain may be as long as the
// file allows). The joints are added in one step, then the frames in visiting order.
Model build(const urdf::Robot& robot) {
  std::unordered_map<std::string, std::vector<const urdf::Joint*>> children;  // by parent link
  // Groups joints by their parent link, keeping document order within each list.
  for (const urdf::Joint& j : robot.joints) children[j.parent].push_back(&j);
  // Shared empty list for leaf links, so every Visit can point at a list without allocating one.
  static const std::vector<const urdf::Joint*> kNone;

  struct Visit {
    const std::vector<const urdf::Joint*>* joints;  // the link's child joints
    std::size_t next;                               // the next of them to visit
    JointIndex joint;                               // joint that carries the link
    SE3 pose;                                       // the link's frame in that joint's frame
    FrameIndex body;                                // the link's BODY frame
  };
  const auto child_joints = [&](const std::string& link) {
    const auto it = children.find(link);
    return it == children.end() ? &kNone : &it->second;
  };

  Model model;
  model.name = robot.name;
  std::vector<JointDefinition> joints;
  std::vector<Frame> frames{Frame{robot.root_link, 0, 0, SE3(), FrameType::BODY}};
  // Frame indices stored in new frames must match those that add_frame assigns later, so they are
  // offset by the frames the model already holds.
  const FrameIndex offset = model.nframes();  // frames[k] becomes frame offset + k
  std::vector<Visit> stack{Visit{child_joints(robot.root_link), 0, 0, SE3(), offset}};
  while (!stack.empty()) {
    Visit& top = stack.back();
    if (top.next == top.joints->size()) {
      stack.pop_back();
      continue;
    }
    // Advancing next before pushing the child makes the walk resume with the following sibling
    // once the child's subtree is done.
    const urdf::Joint& j = *(*top.joints)[top.next++];
    const SE3 placement = top.pose * to_se3(j.origin);
    // jf is the index the joint's own frame will get, and the child's BODY frame follows it at jf
    // + 1.
    const FrameIndex jf = offset + frames.size();
    Visit child{child_joints(j.child), 0, top.joint, placement, jf + 1};
    switch (j.type) {
      case urdf::JointType::Revolute:
      case urdf::JointType::Prismatic:
        joints.push_back(movable(j, top.joint, placement));
        // The model's existing joints plus this joint's position in `joints`; e.g. with 1 joint
        // already present and this the third one pushed, 1 + 3 - 1 = 3.
        child.joint = model.njoints() + joints.size() - 1;
        // A movable joint starts a new joint frame, so the child link's pose restarts at the
        // identity.
        child.pose = SE3();
        frames.push_back(Frame{j.name, child.joint, top.body, SE3(), FrameType::JOINT});
        frames.push_back(Frame{j.child, child.joint, jf, SE3(), FrameType::BODY});
        break;
      case urdf::JointType::Fixed:
        // A fixed joint adds no model joint: the child stays on top.joint, and child.pose already
        // holds the composed placement from its initialiser.
        frames.push_back(Frame{j.name, top.joint, top.body, placement, FrameType::FIXED_JOINT});
        frames.push_back(Frame{j.child, top.joint, jf, placement, FrameType::BODY});
        break;
      default:
        throw InvalidArgumentError("Joint '" + j.name + "' has unsupported type '" + urdf::to_string(j.type) +
                                   "': only revolute, prismatic and fixed joints are supported");
    }
    stack.push_back(std::move(child));  // invalidates `top`
  }
  model.add_joints(joints);
  for (const Frame& frame : frames) model.add_frame(frame);
  // Runs after the frames are added, so reach is computed from the model's own placements and
  // parents.
  const std::vector<double> reach = frame_reach(model);
  for (FrameIndex f = 0; f < model.nframes(); ++f) {
    if (!std::isfinite(reach[f])) throw InvalidArgumentError("Frame '" + model.frames[f].name + "' " + kTooFar);
  }
  return model;
}

}  // namespace

std::vector<double> frame_reach(const Model& model) {
  std::vector<double> joint(model.njoints(), 0.0);
  for (JointIndex j = 1; j < model.njoints(); ++j) {
    // joint[parents[j]] is read as already set, which needs parents[j] < j. By the triangle
    // inequality the sum bounds the joint's distance from the root; e.g. offsets of length 3 and 4
    // give a reach of 7 whatever their directions. stableNorm keeps the norm itself from
    // overflowing.
    joint[j] = joint[model.parents[j]] + model.joint_placements[j].translation().stableNorm();
  }
  std::vector<double> frame(model.nframes());
  for (FrameIndex f = 0; f < model.nframes(); ++f) {
    // A frame's reach is its joint's reach plus the length of its own offset.
    frame[f] = joint[model.frames[f].parent_joint] + model.frames[f].placement.translation().stableNorm();
  }
  return frame;
}

// The URDF origin's rpy becomes the rotation through rpy_to_matrix, and its xyz becomes the
// translation.
SE3 to_se3(const urdf::Pose& pose) { return SE3(rpy_to_matrix(pose.rpy), pose.xyz); }

Model build_model(const urdf::Robot& robot) { return build(robot); }

// Parses the file and builds the model; errors from either step propagate unchanged.
Model build_model_from_urdf(const std::string& urdf_path) { return build_model(urdf::parse_urdf_file(urdf_path)); }

}  // namespace plenix::platform::rigid
