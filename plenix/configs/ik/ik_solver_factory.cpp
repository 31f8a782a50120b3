/*
 * Assembles the name-to-factory list that the registry loads on its first solver lookup. Six
 * entries are always present, including local_placo, which the registry drops itself when that
 * solver is not available. global_casadi_joint is appended only when the casadi joint solver
 * reports itself loaded and the build defines PLENIX_WITH_IPOPT.
 */
#include "plenix/configs/ik/ik_solver_factory.hpp"

#include "plenix/global_ik/global_closed_loop_ik_adapter.hpp"
#include "plenix/global_ik/global_hybrid_ik.hpp"
#include "plenix/global_ik/global_ik.hpp"
#include "plenix/global_ik/global_pink_ik.hpp"
#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#ifdef PLENIX_WITH_IPOPT
#include "plenix/global_ik/global_casadi_joint_ik.hpp"
#endif
#include "plenix/ik/placo_ik.hpp"

namespace plenix::configs {

IKSolverFactoryList builtin_ik_solver_factories() {
  IKSolverFactoryList factories = {
      {"global_hybrid", make_ik_solver_factory<global_ik::GlobalHybridIKSolver>()},
      {"global_closed_loop", make_ik_solver_factory<global_ik::GlobalClosedLoopIKAdapter>()},
      {"global_pink", make_ik_solver_factory<global_ik::GlobalPinkIKSolver>()},
      {"local_pink", make_ik_solver_factory<ik::LocalPinkIKSolver>()},
      {"local_pink_ext", make_ik_solver_factory<ik::LocalPinkExtIKSolver>()},
      {"local_placo", make_ik_solver_factory<ik::LocalPlacoIKSolver>()},
  };
  // The global IK package start-up runs here, at the first solver lookup.
  if (global_ik::casadi_joint_solver_loaded()) {
#ifdef PLENIX_WITH_IPOPT
    // Appended last in this list, but the registry orders its table by IK_SOLVER_NAMES, where this
    // name is also last.
    factories.emplace_back("global_casadi_joint", make_ik_solver_factory<global_ik::GlobalCasadiJointIKSolver>());
#endif
  }
  return factories;
}

}  // namespace plenix::configs
