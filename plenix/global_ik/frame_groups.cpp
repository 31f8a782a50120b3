/*
 * Partitions target frames into groups that share moving joints. Each frame's support is the
 * sorted list of configuration coordinates of the joints from its parent joint up to, but not
 * including, joint 0. Frames with intersecting supports are merged with a union-find. Each group
 * then collects its frame positions in ascending order plus the deduplicated union of its members'
 * coordinates.
 */
#include "plenix/global_ik/frame_groups.hpp"

#include <algorithm>
#include <numeric>

namespace plenix::global_ik {
namespace rigid = platform::rigid;

std::vector<FrameGroup> group_frames_by_support(const rigid::Model& model,
                                                const std::vector<rigid::FrameIndex>& frame_ids) {
  // Configuration coordinates of the moving joints from each frame up to the root.
  std::vector<std::vector<Eigen::Index>> supports(frame_ids.size());
  for (std::size_t i = 0; i < frame_ids.size(); ++i) {
    // The walk stops at joint 0, whose coordinates are never added. A frame on joint 0 has an
    // empty support and ends in a group of its own.
    for (rigid::JointIndex j = model.frames[frame_ids[i]].parent_joint; j != 0; j = model.parents[j]) {
      const rigid::JointModel& joint = model.joints[j];
      for (int k = 0; k < joint.nq; ++k) supports[i].push_back(joint.idx_q + k);
    }
    // Sorting is required by std::set_intersection below.
    std::sort(supports[i].begin(), supports[i].end());
  }
  // Union of frames whose supports meet.
  std::vector<std::size_t> root(frame_ids.size());
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  for (std::size_t a = 0; a < frame_ids.size(); ++a) {
    for (std::size_t b = a + 1; b < frame_ids.size(); ++b) {
      std::vector<Eigen::Index> shared;
      std::set_intersection(supports[a].begin(), supports[a].end(), supports[b].begin(), supports[b].end(),
                            std::back_inserter(shared));
      // Merging is transitive. Frames 0 and 2 that each share a joint with frame 1, but not with
      // each other, still end up in one group.
      if (!shared.empty()) root[find(b)] = find(a);
    }
  }
  std::vector<FrameGroup> groups;
  // frame_ids.size() marks a root with no group yet, because no group index can reach it.
  std::vector<std::size_t> group_of_root(frame_ids.size(), frame_ids.size());
  for (std::size_t i = 0; i < frame_ids.size(); ++i) {
    const std::size_t r = find(i);
    if (group_of_root[r] == frame_ids.size()) {
      group_of_root[r] = groups.size();
      groups.emplace_back();
    }
    FrameGroup& group = groups[group_of_root[r]];
    // Positions in frame_ids are stored, not FrameIndex values. They are ascending because i
    // increases.
    group.frames.push_back(i);
    group.coordinates.insert(group.coordinates.end(), supports[i].begin(), supports[i].end());
  }
  for (FrameGroup& group : groups) {
    std::sort(group.coordinates.begin(), group.coordinates.end());
    // Members of a group can share coordinates, so the union is sorted and deduplicated.
    group.coordinates.erase(std::unique(group.coordinates.begin(), group.coordinates.end()), group.coordinates.end());
  }
  return groups;
}

}  // namespace plenix::global_ik
