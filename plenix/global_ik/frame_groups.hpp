#pragma once

#include <vector>

#include <Eigen/Core>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::global_ik {

/// Target frames that share no moving joint with the frames of other groups, and the
/// configuration coordinates that move them.
struct FrameGroup {
  std::vector<std::size_t> frames;           ///< indices into the frame list, ascending
  std::vector<Eigen::Index> coordinates;     ///< configuration coordinates, ascending
};

/// Groups the frames `frame_ids` by the joints that carry them: two frames fall in one group
/// when a moving joint supports both. Groups come in the order of their first frame.
std::vector<FrameGroup> group_frames_by_support(const platform::rigid::Model& model,
                                                const std::vector<platform::rigid::FrameIndex>& frame_ids);

}  // namespace plenix::global_ik
