#pragma once

// Manager options shared by tests and benchmarks (header only).

#include <optional>
#include <string>
#include <utility>

#include "plenix/motion_manager.hpp"

namespace plenix::test_support {

/// The robot stage of a manager only: robot, initial configuration and the type's default
/// locking; every later stage off.
inline MotionManagerOptions robot_stage_only(std::optional<std::string> robot_type = "orun_1") {
  return {.robot_type = std::move(robot_type),
          .init_global_ik = false,
          .init_local_ik = false,
          .init_planner = false,
          .init_trajectory_generator = false,
          .init_trajectory_smoother = false,
          .init_visualizer = false};
}

}  // namespace plenix::test_support
