#pragma once

// Dense nonlinear programmes solved by the IPOPT interior-point method:
//   min f(x)  subject to  x_lower <= x <= x_upper,  g_lower <= g(x) <= g_upper.

#include <Eigen/Core>
#include <functional>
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
};

/// Quasi-Newton update of the limited-memory Hessian.
enum class HessianUpdate { BFGS, SR1 };

/// Solver settings; the Hessian is always the limited-memory quasi-Newton approximation.
/// `constr_viol_tol` bounds the constraint violation of every converged answer, including
/// one stopped at the acceptable level.
struct NlpOptions {
  int max_iterations = 3000;
  double tol = 1e-8;
  double constr_viol_tol = 1e-4;
  double acceptable_tol = 1e-6;
  /// Number of past steps the quasi-Newton Hessian remembers.
  int limited_memory_max_history = 6;
  HessianUpdate hessian_update = HessianUpdate::BFGS;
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
/// bound or a lower bound above its upper bound, and re-raises what `evaluate` threw.
///
/// Solves are serialised by one process-wide lock, held from the creation of the solver
/// application until it and the programme are destroyed: the solver's sequential sparse
/// linear solver keeps process-wide state and cannot run twice at once.
NlpResult solve_nlp(const NlpProblem& problem, const Eigen::VectorXd& x0, const NlpOptions& options = {});

}  // namespace plenix::platform::optim
