#include "plenix/plan/frame_reach.hpp"

#include <algorithm>
#include <cmath>

namespace plenix::plan {
namespace rigid = platform::rigid;

ReachBall frame_reach(const rigid::Model& model, rigid::FrameIndex frame) {
  model.check_frame_index(frame);
  const rigid::Frame& f = model.frames[frame];
  rigid::JointIndex joint = f.parent_joint;
  if (joint == 0) return {f.placement.translation(), 0.0};
  // Joint origins keep their distance from their parent's origin under rotation; a
  // prismatic joint moves its origin by at most its travel.
  double radius = f.placement.translation().norm();
  while (true) {
    const rigid::JointModel& model_joint = model.joints[joint];
    if (model_joint.type == rigid::JointType::PRISMATIC) {
      radius += std::max(std::abs(model.lower_position_limit[model_joint.idx_q]),
                         std::abs(model.upper_position_limit[model_joint.idx_q]));
    }
    const rigid::JointIndex parent = model.parents[joint];
    if (parent == 0) return {model.joint_placements[joint].translation(), radius};
    radius += model.joint_placements[joint].translation().norm();
    joint = parent;
  }
}

}  // namespace plenix::plan
