#pragma once

#include <Eigen/Core>

#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::utils {

struct SampleStatesOptions {
  /// Keep only draws without self-collision.
  bool collision_free = false;
  /// Padding of that collision check (m).
  double distance_padding = 0.0;
  int num_of_samples = 1;
  /// Time budget of the collision-free mode, in seconds.
  double timeout = 60.0;
};

/// Configurations drawn uniformly within the joint position limits, one per row.
///
/// Plain mode: a num_of_samples x dof array; a negative count is an InvalidArgumentError.
/// Collision-free mode: draws until enough are free; after every draw, once more than
/// `timeout` seconds have passed, logs two warnings and throws a RuntimeError. A count of
/// zero or less gives an empty 0 x 0 array at once. Leaves the handle's buffers at the last
/// draw.
Eigen::MatrixXd sample_states(RobotWrapper& robot, const SampleStatesOptions& options = {});

}  // namespace plenix::utils
