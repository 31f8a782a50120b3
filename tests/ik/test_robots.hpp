/*
 * Shared robot fixtures for the IK tests, built from the test fixture files.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plenix/utils/robot_loading.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "tests/support/arms_only.hpp"

namespace plenix::ik::testing {

using test_support::fixture;

/// The two-arm fixture with every collision pair (no SRDF).
inline std::shared_ptr<utils::RobotWrapper> two_arms() {
  auto robot = utils::RobotWrapper::from_urdf(fixture("two_arms.urdf"));
  // Collision data is computed right after loading, from both the kinematic model and the
  // collision model of the robot just built.
  robot->collision_data = utils::process_collision_pairs(*robot->model, *robot->collision_model);
  return robot;
}

using test_support::arms_only;

}  // namespace plenix::ik::testing
