#pragma once

#include <Eigen/Core>

#include "plenix/platform/diffik/configuration.hpp"

namespace plenix::platform::diffik {

/// Box on the step's displacement dq from the joint limits at the configuration:
///  - position: gain * (q_min + buffer - q) <= dq <= gain * (q_max - buffer - q), the
///    buffer being the configuration's safety buffer (reduced to half the range on
///    joints narrower than two buffers);
///  - velocity: |dq| <= dt * v_max.
/// When q lies outside its limits the box pulls it back no faster than the velocity
/// limit allows, so the box is never empty. Infinite limits give infinite bounds.
void displacement_limits(const Configuration& configuration, double dt, double position_gain,
                         Eigen::Ref<Eigen::VectorXd> lower, Eigen::Ref<Eigen::VectorXd> upper);

}  // namespace plenix::platform::diffik
