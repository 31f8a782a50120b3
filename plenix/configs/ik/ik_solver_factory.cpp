#include "plenix/configs/ik/ik_solver_factory.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/global_ik/global_ik.hpp"
#include "plenix/global_ik/global_pink_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#ifdef PLENIX_WITH_IPOPT
#include "plenix/global_ik/global_casadi_joint_ik.hpp"
#endif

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
  IKSolverFactoryList factories = {
      {"global_hybrid", make_ik_solver_factory<global_ik::GlobalHybridIKSolver>()},
      {"global_closed_loop", closed_loop_factory()},
      {"global_pink", make_ik_solver_factory<global_ik::GlobalPinkIKSolver>()},
      {"local_pink", make_ik_solver_factory<ik::LocalPinkIKSolver>()},
  };
  // The global IK package start-up runs here, at the first solver lookup.
  if (global_ik::casadi_joint_solver_loaded()) {
#ifdef PLENIX_WITH_IPOPT
    factories.emplace_back("global_casadi_joint", make_ik_solver_factory<global_ik::GlobalCasadiJointIKSolver>());
#endif
  }
  return factories;
}

}  // namespace plenix::configs
