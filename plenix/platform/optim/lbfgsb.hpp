#pragma once

// Bounded quasi-Newton minimisation (L-BFGS-B) over LBFGS++.

#include <atomic>
#include <functional>
#include <string>

#include <Eigen/Core>

namespace plenix::platform::optim {

/// Objective value at x; writes the gradient into `gradient` (already sized like x).
using Objective = std::function<double(const Eigen::VectorXd& x, Eigen::VectorXd& gradient)>;

/// How each iteration finds its step along the search direction.
enum class LineSearch {
  /// More-Thuente search for the strong Wolfe conditions.
  more_thuente,
  /// Sufficient decrease alone, halving the step from 1 (or the box edge) on every rise; does
  /// not give up at a jump of the objective as long as a shorter step decreases it.
  backtracking,
};

struct LbfgsbOptions {
  /// Iteration limit; 0 makes no iteration (the start is evaluated once and reported unsuccessful).
  int max_iterations = 100;
  /// Number of correction pairs kept for the Hessian approximation.
  int history = 10;
  /// Converged when the infinity norm of the projected gradient is at most this.
  double epsilon = 1e-5;
  /// Converged when the projected gradient is at most this times |x| (0: off).
  double epsilon_rel = 0.0;
  /// Converged when the value changed by at most delta * max(|f|, |f_past|, 1) over `past`
  /// iterations.
  int past = 1;
  double delta = 2.22e-9;
  /// Trial steps per line search before the search gives up.
  int max_linesearch = 20;
  LineSearch line_search = LineSearch::more_thuente;
};

/// Outcome of one minimisation.
struct MinimizeResult {
  /// Final point (within the bounds).
  Eigen::VectorXd x;
  /// Objective value at `x`.
  double fun = 0.0;
  /// A convergence test was met (not the iteration limit, not a failed line search, not a stop).
  bool success = false;
  /// Iterations made.
  int iterations = 0;
  /// How the minimisation ended: "converged", "iteration limit", "stopped", or the line
  /// search's own failure text.
  std::string message;
};

/// Minimises `objective` from `x0` within [lower, upper] (x0 is first projected into the box).
/// InvalidArgumentError for sizes that differ, bounds that are not finite, lower > upper, or
/// negative option values. A line search that fails (a step to the box edge that does not
/// decrease the objective counts as failed) refreshes the correction memory and restarts from
/// the last accepted iterate; when the first search after a (re)start fails too, the run ends
/// unsuccessfully there. When `stop` is given and becomes true, the run ends unsuccessfully
/// at the last accepted iterate before its next evaluation. Exceptions of the objective itself
/// reach the caller.
MinimizeResult minimize_lbfgsb(const Objective& objective, const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                               const Eigen::VectorXd& upper, const LbfgsbOptions& options = {},
                               const std::atomic<bool>* stop = nullptr);

}  // namespace plenix::platform::optim
