#include "plenix/platform/rigid/urdf_model.hpp"

#include <limits>
#include <map>
#include <vector>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/rotation.hpp"

namespace plenix::platform::rigid {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();

struct Builder {
  const urdf::Robot& robot;
  Model model;
  std::map<std::string, std::vector<const urdf::Joint*>> children;  // by parent link, document order

  explicit Builder(const urdf::Robot& r) : robot(r) {
    for (const urdf::Joint& j : robot.joints) children[j.parent].push_back(&j);
  }

  // `pose`: the link's frame in the frame of joint `joint`; `body`: the link's BODY frame.
  void visit(const std::string& link, JointIndex joint, const SE3& pose, FrameIndex body) {
    for (const urdf::Joint* j : children[link]) {
      const SE3 placement = pose * to_se3(j->origin);
      switch (j->type) {
        case urdf::JointType::Revolute:
        case urdf::JointType::Prismatic: {
          const JointIndex index = add_movable(*j, joint, placement);
          const FrameIndex jf = model.add_frame(Frame{j->name, index, body, SE3(), FrameType::JOINT});
          const FrameIndex bf = model.add_frame(Frame{j->child, index, jf, SE3(), FrameType::BODY});
          visit(j->child, index, SE3(), bf);
          break;
        }
        case urdf::JointType::Fixed: {
          const FrameIndex jf = model.add_frame(Frame{j->name, joint, body, placement, FrameType::FIXED_JOINT});
          const FrameIndex bf = model.add_frame(Frame{j->child, joint, jf, placement, FrameType::BODY});
          visit(j->child, joint, placement, bf);
          break;
        }
        default:
          throw InvalidArgumentError("Joint '" + j->name + "' has unsupported type '" + urdf::to_string(j->type) +
                                     "': only revolute, prismatic and fixed joints are supported");
      }
    }
  }

  JointIndex add_movable(const urdf::Joint& j, JointIndex parent, const SE3& placement) {
    double lower = -kMax, upper = kMax, velocity = kMax, effort = kMax;
    if (j.limits) {
      lower = j.limits->lower.value_or(0.0);
      upper = j.limits->upper.value_or(0.0);
      velocity = j.limits->velocity.value_or(kMax);
      effort = j.limits->effort.value_or(kMax);
    }
    const JointType type = j.type == urdf::JointType::Revolute ? JointType::REVOLUTE : JointType::PRISMATIC;
    return model.add_joint(parent, type, j.axis, placement, j.name, lower, upper, velocity, effort);
  }
};

}  // namespace

SE3 to_se3(const urdf::Pose& pose) { return SE3(rpy_to_matrix(pose.rpy), pose.xyz); }

Model build_model(const urdf::Robot& robot) {
  Builder builder(robot);
  builder.model.name = robot.name;
  const FrameIndex root = builder.model.add_frame(Frame{robot.root_link, 0, 0, SE3(), FrameType::BODY});
  builder.visit(robot.root_link, 0, SE3(), root);
  return std::move(builder.model);
}

Model build_model_from_urdf(const std::string& urdf_path) { return build_model(urdf::parse_urdf_file(urdf_path)); }

}  // namespace plenix::platform::rigid
