#pragma once

// The tasks package: the ready-made tasks and their common base.

#include <string>
#include <vector>

#include "plenix/tasks/base_task.hpp"
#include "plenix/tasks/move_box_task.hpp"
#include "plenix/tasks/move_out_of_self_collision_task.hpp"
#include "plenix/tasks/move_to_configuration_task.hpp"
#include "plenix/tasks/move_to_pose_task.hpp"
#include "plenix/tasks/move_to_relative_pose_task.hpp"

namespace plenix::tasks {

/// The package's public classes: "BaseTask", "MoveToConfigurationTask", "MoveToPoseTask",
/// "MoveToRelativePoseTask", "MoveOutOfSelfCollisionTask", "MoveBoxTask".
const std::vector<std::string>& exported_names();

}  // namespace plenix::tasks
