#include "plenix/configs/ik/ik_solver_factory.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/global_ik/global_pink_ik.hpp"
#include "plenix/ik/pink_ik.hpp"

namespace plenix::configs {
namespace {

// The two-arm closed-loop solver is registered under its name, but it is built from two
// end-effector names and its own settings, not from the common solver arguments.
IKSolverFactory closed_loop_factory() {
  return [](std::shared_ptr<utils::RobotWrapper>, std::shared_ptr<IKConfig>,
            const Eigen::VectorXd&) -> std::shared_ptr<ik::BaseIKSolver> {
    throw InvalidArgumentError(
        "IK solver 'global_closed_loop' cannot be built from (robot, config, initial_joint_configuration): "
        "GlobalClosedLoopIKSolver has its own interface (left_ee_name, right_ee_name, solve_CLIK)");
  };
}

}  // namespace

IKSolverFactoryList builtin_ik_solver_factories() {
  return {
      {"global_hybrid", make_ik_solver_factory<global_ik::GlobalHybridIKSolver>()},
      {"global_closed_loop", closed_loop_factory()},
      {"global_pink", make_ik_solver_factory<global_ik::GlobalPinkIKSolver>()},
      {"local_pink", make_ik_solver_factory<ik::LocalPinkIKSolver>()},
  };
}

}  // namespace plenix::configs
