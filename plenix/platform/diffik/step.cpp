/*
 * Turns one differential-IK step into a QP over the displacement dq and returns dq / dt. solve
 * rebuilds the member problem_ in a fixed order: H and c are cleared, then the damping and each
 * task's least-squares terms are added, then the bounds come from displacement_limits, then the
 * barrier rows, whose safe-displacement terms also add to H. The back-end and the buffers persist
 * between calls on one StepSolver.
 */
#include "plenix/platform/diffik/step.hpp"

#include <cmath>
#include <stdexcept>

#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/diffik/limits.hpp"

namespace plenix::platform::diffik {

// The negated test also rejects NaN.
StepSolver::StepSolver(double position_limit_gain) : position_limit_gain_(position_limit_gain) {
  if (!(position_limit_gain > 0.0 && position_limit_gain <= 1.0)) {
    throw InvalidArgumentError("Position-limit gain must lie in (0, 1]");
  }
}

qp::Solver& StepSolver::backend(std::string_view name) {
  // A back-end is made only when none exists or the requested name differs from the current one.
  if (!backend_ || backend_->name() != name) backend_ = qp::make_solver(name);
  return *backend_;
}

Eigen::VectorXd StepSolver::solve(const Configuration& configuration, const std::vector<const Task*>& tasks,
                                  double dt, std::string_view solver, const Eigen::VectorXd& damping,
                                  const std::vector<const Barrier*>& barriers, bool safety_break) {
  const Eigen::Index nv = configuration.model().nv();
  if (!(dt > 0.0 && std::isfinite(dt))) throw InvalidArgumentError("Time step must be positive and finite");
  if (damping.size() != 0 && damping.size() != nv) {
    throw InvalidArgumentError("Damping vector must have one entry per degree of freedom");
  }
  qp::Solver& qp_solver = backend(solver);
  if (safety_break && !configuration.within_limits()) {
    throw ConfigurationLimitError("Configuration lies outside its joint position limits");
  }

  // setZero with sizes both resizes and clears: tasks and barriers only add to H and c, so the
  // previous step's values must go.
  problem_.H.setZero(nv, nv);
  problem_.c.setZero(nv);
  if (damping.size() != 0) problem_.H.diagonal() += damping;
  for (const Task* task : tasks) add_task(configuration, *task);

  problem_.lb.resize(nv);
  problem_.ub.resize(nv);
  displacement_limits(configuration, dt, position_limit_gain_, problem_.lb, problem_.ub);
  add_barriers(configuration, barriers, dt);

  qp_solver.solve(problem_, solution_);
  if (!solution_.solved()) {
    throw NoSolutionError(std::string("QP found no solution: ") + qp::to_string(solution_.status));
  }
  // solution_.x is dq, so dq = 0.02 rad with dt = 0.01 s gives 2 rad/s.
  return solution_.x / dt;
}

void StepSolver::add_task(const Configuration& configuration, const Task& task) {
  const Eigen::Index rows = task.dimension(configuration);
  const Eigen::Index nv = configuration.model().nv();
  jacobian_.resize(rows, nv);
  error_.resize(rows);
  weights_.resize(rows);
  task.compute(configuration, error_, jacobian_);
  task.weights(configuration, weights_);

  // Weighted residual W (J dq - gain e).
  weights_ = weights_.cwiseAbs2();
  const Eigen::MatrixXd weighted = weights_.asDiagonal() * jacobian_;
  problem_.H.noalias() += jacobian_.transpose() * weighted;
  problem_.c.noalias() -= task.gain() * (weighted.transpose() * error_);
  if (task.lm_damping() > 0.0) {
    // With lm_damping 1e-3, weight 2 and e = 0.1, this adds 1e-3 * 4 * 0.01 = 4e-5 to every
    // diagonal entry.
    problem_.H.diagonal().array() += task.lm_damping() * error_.dot(weights_.asDiagonal() * error_);
  }
}

void StepSolver::add_barriers(const Configuration& configuration, const std::vector<const Barrier*>& barriers,
                              double dt) {
  const Eigen::Index nv = configuration.model().nv();
  Eigen::Index rows = 0;
  // The second loop asks dimension again, so it must give the same count both times.
  for (const Barrier* barrier : barriers) rows += barrier->dimension(configuration);
  problem_.G.resize(rows, nv);
  problem_.h.resize(rows);

  Eigen::Index row = 0;
  for (const Barrier* barrier : barriers) {
    const Eigen::Index n = barrier->dimension(configuration);
    if (n == 0) continue;
    auto J = problem_.G.middleRows(row, n);
    auto values = problem_.h.segment(row, n);
    barrier->compute(configuration, values, J);
    // Adds gain / |J|² to each diagonal entry: gain 1 with |J|² = 4 adds 0.25. An all-zero J is
    // skipped to avoid dividing by zero.
    const double norm2 = J.squaredNorm();
    if (barrier->safe_displacement_gain() > 0.0 && norm2 > 0.0) {
      problem_.H.diagonal().array() += barrier->safe_displacement_gain() / norm2;
    }
    // J dq >= -gain dt h   <=>   -J dq <= gain dt h
    J = -J;
    // With gain 0.5, dt 0.01 and h = 0.02, the row becomes -J dq <= 1e-4.
    values *= barrier->gain() * dt;
    row += n;
  }
}

Eigen::VectorXd solve_ik(const Configuration& configuration, const std::vector<const Task*>& tasks, double dt,
                         std::string_view solver, const Eigen::VectorXd& damping,
                         const std::vector<const Barrier*>& barriers, bool safety_break) {
  StepSolver step;
  return step.solve(configuration, tasks, dt, solver, damping, barriers, safety_break);
}

}  // namespace plenix::platform::diffik
