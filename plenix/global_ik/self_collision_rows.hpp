#pragma once

// Self-collision rows of the nonlinear-programme IK solver: the robot's chains as straight
// segments between frame origins, and one distance row per pair of segments that share no
// frame.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::global_ik {

/// The 22 frames of the torso, head and arm chains of the orun family.
const std::vector<std::string>& fixed_collision_frames();

/// A straight segment from the origin of one frame to the origin of another.
struct LinkSegment {
  std::string start_frame;
  std::string end_frame;
  platform::rigid::FrameIndex start_id = 0;
  platform::rigid::FrameIndex end_id = 0;
  bool operator==(const LinkSegment&) const = default;
};

/// The rows of one programme: segments[first] and segments[second] at least
/// `min_distance` apart, for each pair.
struct SelfCollisionRows {
  struct Pair {
    std::size_t first = 0;
    std::size_t second = 0;
    bool operator==(const Pair&) const = default;
  };
  std::vector<LinkSegment> segments;
  std::vector<Pair> pairs;
  double min_distance = 0.0;
};

/// First run of decimal digits in `name` as an integer ("R_arm_j7" -> 7), 0 without digits.
long long extract_number(const std::string& name);

/// A new list ordered by extract_number, equal numbers keeping their order.
std::vector<std::string> sort_arm_frames(const std::vector<std::string>& frames);

/// The bodies (joints) that carry the origin of `frame_id` rigidly: the frame's parent joint,
/// then each ancestor reached while the origin lies on the axis of the revolute joint below
/// it. Two origins with a body in common stay a fixed distance apart.
std::vector<platform::rigid::JointIndex> carrying_joints(const platform::rigid::Model& model,
                                                         platform::rigid::FrameIndex frame_id);

/// The self-collision step of a solve, with its log lines. With `avoid_self_collisions` off
/// there is nothing. Chains come from the fixed frames when at least 12 of the 22 exist,
/// else from the arm frames found by name. Pairs that share a frame are skipped, and so are
/// pairs that no configuration can change or separate: all four end points on one body, or
/// an end of each segment held by one body at most `collision_threshold` apart (a short link
/// between them). Such a row could only make every programme infeasible.
SelfCollisionRows build_self_collision_rows(const platform::rigid::Model& model, bool avoid_self_collisions,
                                            double collision_threshold);

}  // namespace plenix::global_ik
