#pragma once

#include <memory>
#include <optional>
#include <string>

namespace plenix::ik {
class BaseIKSolver;
}

namespace plenix::manager {

// The kind names of the manager and the IK registry names they select. The tables differ in
// how they treat names outside them, so each keeps its own function.

/// Constructor's local kind: "pink_ext" and "placo" map to their solvers, anything else to
/// "local_pink".
std::string constructor_local_solver_name(const std::string& local_ik_solver_type);

/// Interpolation planner's `ik_type`: "pink", "pink_ext", "placo" map to their solvers; any
/// other text is used as the registry name unchanged.
std::string interpolation_solver_name(const std::string& ik_type);

/// Sampling planner's `global_ik_type`: "hybrid", "pink", "casadi", "closed_loop" map to
/// their solvers; any other value gives "global_hybrid".
std::string ompl_global_solver_name(const std::string& global_ik_type);

/// `ik` kinds of the local side: "auto", "pink", "pink_ext", "placo".
bool is_local_ik_kind(const std::string& type);
/// `ik` kinds of the global side: "global_hybrid", "hybrid", "global_pink",
/// "global_pink_ik", "global_casadi", "global_casadi_joint", "global_closed_loop".
bool is_global_ik_kind(const std::string& type);

/// Registry name of a temporary solver for a local `ik` kind ("auto" builds "local_pink").
std::string local_kind_solver_name(const std::string& type);
/// Registry name of a temporary solver for a global `ik` kind.
std::string global_kind_solver_name(const std::string& type);

/// Registry name of the installed global solver's kind, from its class name; absent when no
/// solver is installed or its class name matches no known kind.
std::optional<std::string> current_global_solver_name(const ik::BaseIKSolver* solver);

/// The `ik` kind of a `global_ik` kind: the short names map to their global kinds, other
/// names starting with "global_" pass, the rest get "global_" in front; "auto" follows the
/// installed solver's class name ("global_hybrid" when it matches none).
std::string global_request_kind(const std::string& type, const ik::BaseIKSolver& installed);

/// Step D of `ik`: the solver that serves `type`, or the error of the kind (RuntimeError when
/// the solver is missing or of another kind, InvalidArgumentError for an unknown kind).
const std::shared_ptr<ik::BaseIKSolver>& choose_ik_solver(const std::string& type,
                                                          const std::shared_ptr<ik::BaseIKSolver>& local,
                                                          const std::shared_ptr<ik::BaseIKSolver>& global);

}  // namespace plenix::manager
