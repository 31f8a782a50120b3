#pragma once

// Dense nonlinear programmes solved by the IPOPT interior-point method:
//   min f(x)  subject to  x_lower <= x <= x_upper,  g_lower <= g(x) <= g_upper.

#include <Eigen/Core>
#include <functional>
#include <limits>
#include <string>

namespace plenix::platform::optim {

/// Values and first derivatives of a programme at one point.
struct NlpEvaluation {
  double objective = 0.0;
  Eigen::VectorXd gradient;     ///< n entries
  Eigen::VectorXd constraints;  ///< m entries
  Eigen::MatrixXd jacobian;     ///< m x n, dense
};

/// A programme with n variables and m constraint rows. Infinite bounds are open.
struct NlpProblem {
  Eigen::VectorXd x_lower;
  Eigen::VectorXd x_upper;
  Eigen::VectorXd g_lower;
  Eigen::VectorXd g_upper;
  /// Fills every field of `out` at `x`; `out` arrives sized (n, n, m, m x n). An exception
  /// stops the solve and is raised again from solve_nlp.
  std::function<void(const Eigen::VectorXd& x, NlpEvaluation& out)> evaluate;
  /// Optional: the Hessian of the Lagrangian, objective_factor * f + sum_j multipliers(j) g_j,
  /// at `x` into `H` (n x n, arrives zero; only its lower triangle is read). It is called
  /// right after `evaluate` ran at the same `x`, so it may reuse what that call computed.
  /// An exception stops the solve and is raised again from solve_nlp.
  std::function<void(const Eigen::VectorXd& x, double objective_factor, const Eigen::VectorXd& multipliers,
                     Eigen::MatrixXd& H)>
      hessian;
};

/// Quasi-Newton update of the limited-memory Hessian.
enum class HessianUpdate { BFGS, SR1 };

/// Solver settings. Steps use the programme's Hessian when it has one and `exact_hessian`
/// is set, otherwise the limited-memory quasi-Newton approximation. `constr_viol_tol`
/// bounds the constraint violation of every converged answer, including one stopped at
/// the acceptable level.
struct NlpOptions {
  /// Most iterations, feasibility-restoration iterations included.
  int max_iterations = 3000;
  /// Bound on the processor time of the solving thread, seconds, checked at every
  /// iteration (also inside the feasibility restoration); infinity for none. 0 stops at the
  /// start point. Other processes' time does not count towards it, but their load stretches
  /// the thread's own (shared caches, context switches): only the iteration limit ends a run
  /// at the same iterate on every machine.
  double max_cpu_time = std::numeric_limits<double>::infinity();
  bool exact_hessian = true;
  double tol = 1e-8;
  double constr_viol_tol = 1e-4;
  double acceptable_tol = 1e-6;
  /// Number of past steps the quasi-Newton Hessian remembers (limited-memory only).
  int limited_memory_max_history = 6;
  HessianUpdate hessian_update = HessianUpdate::BFGS;
  /// The sparse linear solver's own scaling of every system it factorises. It costs about
  /// half of each iteration on small dense programmes whose rows are already balanced.
  bool linear_solver_scaling = true;
  int print_level = 0;
};

/// How a solve ended (the solver's own return codes).
enum class NlpStatus {
  Solve_Succeeded,
  Solved_To_Acceptable_Level,
  Infeasible_Problem_Detected,
  Search_Direction_Becomes_Too_Small,
  Diverging_Iterates,
  User_Requested_Stop,
  Feasible_Point_Found,
  Maximum_Iterations_Exceeded,
  Restoration_Failed,
  Error_In_Step_Computation,
  Maximum_CpuTime_Exceeded,
  Maximum_WallTime_Exceeded,
  Not_Enough_Degrees_Of_Freedom,
  Invalid_Problem_Definition,
  Invalid_Option,
  Invalid_Number_Detected,
  Unrecoverable_Exception,
  NonIpopt_Exception_Thrown,
  Insufficient_Memory,
  Internal_Error,
};

/// The status name, e.g. "Solve_Succeeded".
const char* to_string(NlpStatus status);

/// True for the two converged statuses.
bool converged(NlpStatus status);
/// True for the iteration and time limits.
bool limit_stop(NlpStatus status);

struct NlpResult {
  NlpStatus status = NlpStatus::Internal_Error;
  Eigen::VectorXd x;            ///< last iterate (the start point when none was made)
  double objective = 0.0;       ///< f at x
  Eigen::VectorXd constraints;  ///< g at x
  int iterations = 0;
};

/// Solves `problem` from `x0`. Throws std::invalid_argument for inconsistent sizes, a NaN
/// bound, a lower bound above its upper bound, a negative iteration limit or a negative or
/// NaN time limit, and re-raises what `evaluate` or `hessian` threw.
///
/// Solves are serialised by one process-wide lock, held from the creation of the solver
/// application until it and the programme are destroyed: the solver's sequential sparse
/// linear solver keeps process-wide state and cannot run twice at once.
NlpResult solve_nlp(const NlpProblem& problem, const Eigen::VectorXd& x0, const NlpOptions& options = {});

}  // namespace plenix::platform::optim
