#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plenix/platform/qp/problem.hpp"

namespace plenix::platform::qp {

/// A QP back-end. An instance keeps its workspace between solves, so repeated
/// solves of problems of the same size do not allocate.
class Solver {
 public:
  virtual ~Solver() = default;

  /// Solves `problem` into `solution` (its vectors are resized as needed).
  /// Throws InvalidArgumentError for malformed problems (see validate()).
  virtual void solve(const Problem& problem, Solution& solution) = 0;

  Solution solve(const Problem& problem) {
    Solution solution;
    solve(problem, solution);
    return solution;
  }

  virtual std::string_view name() const = 0;
};

/// Names of the back-ends offered, default first.
const std::vector<std::string>& available_solvers();

/// The default back-end's name ("quadprog").
std::string_view default_solver();

/// A new back-end of that name; InvalidArgumentError for a name not offered.
std::unique_ptr<Solver> make_solver(std::string_view name);

/// One-off solve with a fresh back-end.
Solution solve_qp(const Problem& problem, std::string_view solver_name = default_solver());

}  // namespace plenix::platform::qp
