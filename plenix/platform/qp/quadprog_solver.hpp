#pragma once

#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/qp/solver.hpp"

namespace plenix::platform::qp {

/// Goldfarb-Idnani dual active-set method for strictly convex QPs.
///
/// Starts from the unconstrained minimum and adds violated constraints one at a time,
/// keeping the dual feasible; the active set is kept as a QR factorisation of the
/// active normals in the metric of H (J = U^-1 Q with H = U'U), updated by Givens rotations.
/// A nearly singular H is regularised with a tiny multiple of the identity.
class QuadprogSolver final : public Solver {
 public:
  static constexpr std::string_view kName = "quadprog";

  using Solver::solve;
  void solve(const Problem& problem, Solution& solution) override;
  std::string_view name() const override { return kName; }

 private:
  void reserve(const Problem& problem);
  bool factorize(const Eigen::MatrixXd& H);
  bool cholesky(const Eigen::MatrixXd& H, double shift, double pivot_floor);
  void invert_factor();
  bool prepare_constraints(const Problem& problem);
  double load_constraint(const Problem& problem, Eigen::Index k);
  bool add_equalities(const Problem& problem);
  Status run_active_set(const Problem& problem, int max_iterations, int& iterations);
  void update_slacks(const Problem& problem);
  Eigen::Index most_violated();
  void compute_directions();
  void add_to_active_set(Eigen::Index constraint);
  void drop_from_active_set(Eigen::Index position);
  void write_solution(const Problem& problem, Status status, Solution& solution);

  // Constraints are numbered: equalities (rows of A), rows of G, lower bounds, upper
  // bounds; each reads normal' x >= offset (= for equalities).
  Eigen::Index n_ = 0;
  Eigen::Index num_equalities_ = 0;
  Eigen::Index num_general_ = 0;
  Eigen::Index num_lower_ = 0;
  Eigen::Index num_constraints_ = 0;
  Eigen::Index active_count_ = 0;

  Eigen::MatrixXd U_;           // Cholesky factor of H = U'U
  Eigen::MatrixXd J_;           // U^-1 Q
  Eigen::MatrixXd R_;           // upper-triangular part of the active-set factorisation
  Eigen::VectorXd scales_;      // 1 / |normal| per constraint
  Eigen::VectorXd tolerances_;  // allowed scaled violation per constraint
  Eigen::VectorXd slacks_;      // normal' x - offset per constraint
  Eigen::VectorXd normal_;      // normal of the constraint being handled
  Eigen::VectorXd x_;
  Eigen::VectorXd d_;
  Eigen::VectorXd z_;
  Eigen::VectorXd r_;
  Eigen::VectorXd u_;           // multipliers of the active set, plus the pending one
  std::vector<Eigen::Index> active_;
};

}  // namespace plenix::platform::qp
