#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenix/smooth_trajectory/base_trajectory.hpp"

namespace plenix::smooth_trajectory {

/// What the registry holds for a processor class: builds a new processor from a robot and a
/// record. InvalidArgumentError when the record is not the processor's own record type.
using TrajectoryProcessorFactory =
    std::function<std::unique_ptr<BaseTrajectory>(RobotPtr robot, const TrajectoryConfigPtr& config)>;

/// The factory registered under `name` ("toppra", "ruckig", "gaussian"); InvalidArgumentError
/// "Trajectory processor '{name}' is not registered. Available options: [...]" otherwise.
const TrajectoryProcessorFactory& get_trajectory_processor(const std::string& name);

/// The shared default record of `name`, the same instance on every call; InvalidArgumentError
/// "Trajectory config '{name}' is not registered. Available options: [...]" otherwise.
TrajectoryConfigPtr get_trajectory_config(const std::string& name);

/// A new list of the registered names: "toppra", "ruckig", "gaussian".
std::vector<std::string> list_available_processors();

/// True when `name` is registered (exact, case-sensitive).
bool is_processor_available(const std::string& name);

}  // namespace plenix::smooth_trajectory
