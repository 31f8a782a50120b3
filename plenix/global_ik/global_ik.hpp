#pragma once

// The global IK package: start-up, export list and whether the optional
// nonlinear-programme solver is part of this build.

#include <functional>
#include <string>
#include <vector>

namespace plenix::global_ik {

/// True when the library is built with IPOPT (option PLENIX_WITH_IPOPT).
#ifdef PLENIX_WITH_IPOPT
inline constexpr bool IPOPT_AVAILABLE = true;
#else
inline constexpr bool IPOPT_AVAILABLE = false;
#endif

/// Runs the package start-up once per process and returns the export list:
/// "GlobalHybridIKSolver", "GlobalClosedLoopIKSolver", "GlobalPinkIKSolver", then
/// "GlobalCasadiJointIKSolver" when the nonlinear-programme solver is built in. Without it
/// the start-up logs three warnings, once.
const std::vector<std::string>& exported_names();

/// True when GlobalCasadiJointIKSolver is part of the package (runs the start-up).
bool casadi_joint_solver_loaded();

/// The start-up itself: `load_nlp_solver` fails with MissingComponentError when the
/// nonlinear-programme solver is absent, which gives the three warnings and the export list
/// without it; any other error propagates.
std::vector<std::string> start_package(const std::function<void()>& load_nlp_solver);

}  // namespace plenix::global_ik
