#pragma once

#include <Eigen/Core>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::ik {
class BaseIKSolver;
}
namespace plenix::utils {
class RobotWrapper;
}

namespace plenix::configs {

/// Builds a solver from the common solver arguments: robot handle, IK record, initial
/// configuration vector.
using IKSolverFactory = std::function<std::shared_ptr<ik::BaseIKSolver>(
    std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<IKConfig> config,
    const Eigen::VectorXd& initial_joint_configuration)>;

/// Solver name to factory, as handed to the IK registry.
using IKSolverFactoryList = std::vector<std::pair<std::string, IKSolverFactory>>;

/// The factory of a solver class that takes the common solver arguments.
template <typename Solver>
IKSolverFactory make_ik_solver_factory() {
  return [](std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<IKConfig> config,
            const Eigen::VectorXd& initial_joint_configuration) -> std::shared_ptr<ik::BaseIKSolver> {
    return std::make_shared<Solver>(std::move(robot), std::move(config), initial_joint_configuration);
  };
}

/// The solver classes built into the library, one entry per class.
IKSolverFactoryList builtin_ik_solver_factories();

}  // namespace plenix::configs
