#pragma once

#include <Eigen/Core>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::plan {

/// A ball that holds every position a frame can take, whatever the joint values.
struct ReachBall {
  /// A point fixed in the world: the origin of the first joint of the frame's chain.
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  /// The link offsets from there to the frame, plus the travel of its prismatic joints.
  double radius = 0.0;
};

/// The reach of `frame` on `model` (a frame on the fixed root has radius 0).
ReachBall frame_reach(const platform::rigid::Model& model, platform::rigid::FrameIndex frame);

}  // namespace plenix::plan
