/*
 * Maps back-end names to Solver instances; quadprog is the only name offered, and solve_qp solves
 * once with a fresh instance.
 */
#include "plenix/platform/qp/solver.hpp"

#include "plenix/platform/qp/errors.hpp"
#include "plenix/platform/qp/quadprog_solver.hpp"

namespace plenix::platform::qp {

const std::vector<std::string>& available_solvers() {
  // Built once, on the first call, and kept for the program's life, so the returned reference
  // stays valid.
  static const std::vector<std::string> names{std::string(QuadprogSolver::kName)};
  return names;
}

std::string_view default_solver() { return QuadprogSolver::kName; }

std::unique_ptr<Solver> make_solver(std::string_view name) {
  if (name == QuadprogSolver::kName) return std::make_unique<QuadprogSolver>();
  throw InvalidArgumentError("Unknown QP solver: " + std::string(name));
}

Solution solve_qp(const Problem& problem, std::string_view solver_name) {
  return make_solver(solver_name)->solve(problem);
}

}  // namespace plenix::platform::qp
