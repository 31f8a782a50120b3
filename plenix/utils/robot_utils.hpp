#pragma once

// The robot utilities: loading and reducing robots, joint tables and limits, forward
// kinematics, self-collision checks, configuration sampling and pose functions.

#include <Eigen/Core>

#include "plenix/fk/fk.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/poses.hpp"
#include "plenix/utils/robot_loading.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "plenix/utils/state_sampling.hpp"

namespace plenix::utils {

using fk::compute_fk;
using fk::FramePoses;
using fk::get_frame_pose;

/// Joint and frame placements of `qpos` into the handle's own kinematic buffer.
void set_robot_qpos(RobotWrapper& robot, const Eigen::VectorXd& qpos);

}  // namespace plenix::utils
