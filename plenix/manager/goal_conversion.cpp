/*
 * Turns per-frame position and rotation inputs into goal SE3 poses and checks finished goals.
 * convert_pos_orient_to_poses fixes the frame order with target_frame_set, fetches start poses at
 * most once, then per frame resolves the translation before the rotation; each gap that needs a
 * missing start pose raises an InvalidArgumentError naming the frame. check_goal_poses is a
 * separate pass that accepts any FramePoses.
 */
#include "plenix/manager/goal_conversion.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/utils/poses.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::manager {
namespace {

using platform::rigid::SE3;

// Returns a pointer into the map, valid only while the map lives; null when the map or the frame
// is absent.
template <typename V>
const V* entry(const std::optional<OrderedMap<std::string, V>>& map, const std::string& frame) {
  return map && map->contains(frame) ? &map->at(frame) : nullptr;
}

// Only matrix inputs are checked here; other rotation forms pass through unchanged.
void check_rotation_input(const utils::RotationInput& rotation, const std::string& frame) {
  if (rotation.is_matrix() && !utils::is_rotation_matrix(rotation.matrix()))
    throw InvalidArgumentError("Rotation for frame " + frame + " is not a rotation matrix");
}

// Builds a throwaway pose with identity rotation just to reuse the helper's size check: [1, 2, 3]
// yields (1, 2, 3), while a two-value vector throws.
Eigen::Vector3d three_values(const Eigen::VectorXd& position) {
  // The pose helpers give the size message for anything that is not three values.
  const Eigen::Matrix4d pose = utils::pose_from_position_rotation(position, Eigen::Matrix3d(Eigen::Matrix3d::Identity()));
  return pose.topRightCorner<3, 1>();
}

}  // namespace

fk::FramePoses convert_pos_orient_to_poses(const std::optional<ik::TargetPositionMap>& goal_pos,
                                           const std::optional<ik::TargetRotationMap>& target_rot, bool relative,
                                           const CurrentPoses& start_poses) {
  const std::vector<std::string> frames = target_frame_set(goal_pos, target_rot);
  if (frames.empty()) throw InvalidArgumentError("No target frames specified");

  fk::FramePoses current;
  // When both maps are given and the request is absolute, start_poses is never called, so a frame
  // present in only one map fails below with the "cannot get current pose" message.
  if (relative || !goal_pos || !target_rot) current = start_poses(frames);

  fk::FramePoses goal_poses;
  for (const std::string& frame : frames) {
    // Null when start_poses left this frame out of its result.
    const SE3* start = current.contains(frame) ? &current.at(frame) : nullptr;

    Eigen::Vector3d position;
    if (const auto* given = entry(goal_pos, frame)) {
      position = three_values(*given);
      if (relative) {
        if (!start) throw InvalidArgumentError("Cannot get current pose for frame " + frame);
        // Offset (0, 0, 0.1) on a start translation (0.5, 0, 1) gives (0.5, 0, 1.1).
        position += start->translation();
      }
    } else {
      if (!start)
        throw InvalidArgumentError("Position not specified for frame " + frame + " and cannot get current pose");
      position = start->translation();
    }

    SE3 pose;
    if (const auto* rotation = entry(target_rot, frame)) {
      check_rotation_input(*rotation, frame);
      if (relative) {
        if (!start) throw InvalidArgumentError("Cannot get current pose for frame " + frame);
        const Eigen::Matrix4d turned =
            utils::apply_relative_pose(start->to_homogeneous(), {.relative_rotation = *rotation});
        pose = SE3(turned.topLeftCorner<3, 3>(), position);
      } else {
        pose = SE3(utils::pose_from_position_rotation(position, *rotation));
      }
    } else {
      if (!start)
        throw InvalidArgumentError("Orientation not specified for frame " + frame + " and cannot get current pose");
      pose = SE3(start->rotation(), position);
    }
    goal_poses.insert_or_assign(frame, pose);
  }
  return goal_poses;
}

void check_goal_poses(const fk::FramePoses& goal_poses) {
  for (const auto& [frame, pose] : goal_poses) {
    // allFinite rejects NaN as well as positive and negative infinity.
    if (!pose.translation().allFinite())
      throw InvalidArgumentError("Goal position for frame " + frame + " must hold finite values");
    if (!utils::is_rotation_matrix(pose.rotation()))
      throw InvalidArgumentError("Goal rotation for frame " + frame + " is not a rotation matrix");
  }
}

}  // namespace plenix::manager
