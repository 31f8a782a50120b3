#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/rigid/se3.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::fk {

/// Frame name to world placement, one entry per distinct name in order of first request.
using FramePoses = OrderedMap<std::string, platform::rigid::SE3>;

/// Placements of all frames at `qpos`, returned for `frame_names`. With `update_robot_state`
/// the handle's own buffer is used and keeps this state; otherwise a scratch buffer is used
/// and the handle is left untouched. Unknown frame names are an out-of-range error.
FramePoses compute_fk(utils::RobotWrapper& robot, const Eigen::VectorXd& qpos,
                      const std::vector<std::string>& frame_names, bool update_robot_state = true);

/// Placements of `frame_names` as last computed into the handle's own buffer.
FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names);

/// Placements of `frame_names` as last computed into `data`.
FramePoses get_frame_pose(const utils::RobotWrapper& robot, const std::vector<std::string>& frame_names,
                          const utils::RobotWrapper::Data& data);

}  // namespace plenix::fk
