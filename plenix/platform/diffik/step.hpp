#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/diffik/barrier.hpp"
#include "plenix/platform/diffik/configuration.hpp"
#include "plenix/platform/diffik/task.hpp"
#include "plenix/platform/qp/solver.hpp"

namespace plenix::platform::diffik {

/// One differential-IK step as a QP over the displacement dq = v dt:
///   minimise   sum of the tasks' weighted residuals (see Task)
///              + 1/2 dq' diag(damping) dq + the barriers' safe-displacement terms
///   subject to the joint limits' box (see displacement_limits)
///              and each barrier's rows (see Barrier).
/// The object keeps the QP and its back-end between steps, so repeated steps of
/// the same shape reuse their buffers.
class StepSolver {
 public:
  /// `position_limit_gain` in (0, 1]: the share of the distance to a position limit
  /// that one step may cover.
  explicit StepSolver(double position_limit_gain = 0.5);

  /// Returns the joint velocity (nv entries).
  /// - `solver`: a back-end name of the QP front-end (InvalidArgumentError otherwise);
  /// - `damping`: nv entries, or empty for none;
  /// - `safety_break`: when set, a configuration outside its position limits is refused
  ///   with ConfigurationLimitError.
  /// Throws NoSolutionError when the QP has no solution; InvalidArgumentError for a
  /// non-positive dt or a damping vector of the wrong size.
  Eigen::VectorXd solve(const Configuration& configuration, const std::vector<const Task*>& tasks, double dt,
                        std::string_view solver, const Eigen::VectorXd& damping,
                        const std::vector<const Barrier*>& barriers, bool safety_break);

  /// The QP of the last step (for inspection).
  const qp::Problem& problem() const { return problem_; }

 private:
  void add_task(const Configuration& configuration, const Task& task);
  void add_barriers(const Configuration& configuration, const std::vector<const Barrier*>& barriers, double dt);
  qp::Solver& backend(std::string_view name);

  double position_limit_gain_;
  qp::Problem problem_;
  qp::Solution solution_;
  std::unique_ptr<qp::Solver> backend_;
  Eigen::MatrixXd jacobian_;
  Eigen::VectorXd error_;
  Eigen::VectorXd weights_;
};

/// One-off step with a fresh StepSolver (position-limit gain 0.5).
Eigen::VectorXd solve_ik(const Configuration& configuration, const std::vector<const Task*>& tasks, double dt,
                         std::string_view solver, const Eigen::VectorXd& damping,
                         const std::vector<const Barrier*>& barriers = {}, bool safety_break = true);

}  // namespace plenix::platform::diffik
