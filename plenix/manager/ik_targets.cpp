/*
 * Computes the 4x4 IK target poses from either full poses or separate position and rotation maps.
 * target_frame_set fixes the frame order. build_ik_targets then takes one of three paths: it
 * copies target_pose as given, applies relative offsets to the results of one batched current-pose
 * query, or builds absolute poses and queries current poses per frame only for a missing part.
 * pose_of and current_pose turn a missing robot or a missing FK entry into errors.
 */
#include "plenix/manager/ik_targets.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"
#include "plenix/utils/poses.hpp"

namespace plenix::manager {
namespace {

void add_unique(std::vector<std::string>& frames, const std::string& frame) {
  // The linear search keeps first-seen order and drops a frame that both maps name.
  if (std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
}

template <typename V>
const V* entry(const std::optional<OrderedMap<std::string, V>>& map, const std::string& frame) {
  return map && map->contains(frame) ? &map->at(frame) : nullptr;
}

// The current pose of one frame out of an FK result, as a 4x4 matrix.
Eigen::Matrix4d pose_of(const fk::FramePoses& poses, const std::string& frame) {
  // An FK result without the requested frame is reported as an argument error that names the
  // frame.
  if (!poses.contains(frame)) throw InvalidArgumentError("Cannot get current pose for frame " + frame);
  return poses.at(frame).to_homogeneous();
}

Eigen::Matrix4d current_pose(const CurrentPoses& current_poses, const std::string& frame) {
  // An empty std::function means there is no robot; it is checked first, since calling an empty
  // function would throw std::bad_function_call.
  if (!current_poses) throw RuntimeError("Robot not initialized");
  // Every frame comes from one of the two maps, so in the absolute path at most one of the two
  // lookups runs for a given frame.
  return pose_of(current_poses({frame}), frame);
}

}  // namespace

std::vector<std::string> target_frame_set(const std::optional<ik::TargetPositionMap>& positions,
                                          const std::optional<ik::TargetRotationMap>& rotations) {
  std::vector<std::string> frames;
  if (positions)
    for (const auto& [frame, value] : *positions) add_unique(frames, frame);
  if (rotations)
    for (const auto& [frame, value] : *rotations) add_unique(frames, frame);
  return frames;
}

ik::TargetPoseMap build_ik_targets(const std::optional<ik::TargetPoseMap>& target_pose,
                                   const std::optional<ik::TargetPositionMap>& target_pos,
                                   const std::optional<ik::TargetRotationMap>& target_rot, bool relative,
                                   const CurrentPoses& current_poses) {
  ik::TargetPoseMap targets;
  if (target_pose) {
    // When given, the other inputs and `relative` are ignored; an empty map falls through to the
    // final check.
    targets = *target_pose;
  } else {
    if (!target_pos && !target_rot)
      throw InvalidArgumentError("Must specify either target_pose or target_pos/target_rot");
    const std::vector<std::string> frames = target_frame_set(target_pos, target_rot);
    // Reached when both maps are present but empty.
    if (frames.empty()) throw InvalidArgumentError("No target frames specified");

    if (relative) {
      if (!current_poses) throw RuntimeError("Robot not initialized");
      // A single batched query covers every frame.
      const fk::FramePoses poses = current_poses(frames);
      for (const std::string& frame : frames) {
        const Eigen::Matrix4d current = pose_of(poses, frame);
        utils::RelativePoseOffset offset;
        // Absent parts stay unset in the offset, so a frame named only in target_rot is only
        // turned.
        if (const auto* position = entry(target_pos, frame)) offset.relative_position = *position;
        if (const auto* rotation = entry(target_rot, frame)) offset.relative_rotation = *rotation;
        targets.insert_or_assign(frame, Eigen::MatrixXd(utils::apply_relative_pose(current, offset)));
      }
    } else {
      for (const std::string& frame : frames) {
        const auto* position = entry(target_pos, frame);
        const auto* rotation = entry(target_rot, frame);
        const Eigen::VectorXd translation =
            position ? *position : Eigen::VectorXd(current_pose(current_poses, frame).topRightCorner<3, 1>());
        Eigen::Matrix4d pose;
        if (rotation) {
          pose = utils::pose_from_position_rotation(translation, *rotation);
        } else {
          // Keeps the frame's rotation; the translation must still be three values.
          pose = utils::pose_from_position_rotation(
              translation, Eigen::Matrix3d(current_pose(current_poses, frame).topLeftCorner<3, 3>()));
        }
        // insert_or_assign keeps the frame order from target_frame_set, which has no duplicates.
        targets.insert_or_assign(frame, Eigen::MatrixXd(pose));
      }
    }
  }
  // Only an empty target_pose can reach this, since the other paths add at least one frame.
  if (targets.empty()) throw InvalidArgumentError("target_pose cannot be empty");
  return targets;
}

}  // namespace plenix::manager
