#pragma once

#include <optional>

#include "plenix/fk/fk.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/manager/ik_targets.hpp"

namespace plenix::manager {

/// Goal poses of a planning request from positions and rotations per frame. `start_poses`
/// gives the frames' placements at the request's start; it is called (once, for every named
/// frame) only when the request is relative or one of the two mappings is absent.
///
/// Per frame: the position is the given one (plus the start translation when relative) or
/// the start translation; the rotation is the given one (composed after the start rotation,
/// about the frame's own axes, when relative) or the start rotation.
fk::FramePoses convert_pos_orient_to_poses(const std::optional<ik::TargetPositionMap>& goal_pos,
                                           const std::optional<ik::TargetRotationMap>& target_rot, bool relative,
                                           const CurrentPoses& start_poses);

/// InvalidArgumentError naming the frame unless every goal has a finite position and a
/// rotation part that is a rotation matrix (orthonormal, determinant 1).
void check_goal_poses(const fk::FramePoses& goal_poses);

}  // namespace plenix::manager
