#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plenix/fk/fk.hpp"
#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::manager {

/// Placements of frames at the manager's current (or the request's start) configuration,
/// computed without touching the robot's own data. Empty when the manager has no robot.
using CurrentPoses = std::function<fk::FramePoses(const std::vector<std::string>& frame_names)>;

/// The frames named by positions and rotations: first-seen order, positions first.
std::vector<std::string> target_frame_set(const std::optional<ik::TargetPositionMap>& positions,
                                          const std::optional<ik::TargetRotationMap>& rotations);

/// The 4x4 target poses of an IK request. `target_pose` wins when given. Otherwise each frame
/// named by `target_pos` or `target_rot` gets a pose: absolute (a missing position or rotation
/// keeps the frame's current one) or, with `relative`, the current pose moved by the position
/// offset in world axes and turned by the rotation about the frame's own axes.
ik::TargetPoseMap build_ik_targets(const std::optional<ik::TargetPoseMap>& target_pose,
                                   const std::optional<ik::TargetPositionMap>& target_pos,
                                   const std::optional<ik::TargetRotationMap>& target_rot, bool relative,
                                   const CurrentPoses& current_poses);

}  // namespace plenix::manager
