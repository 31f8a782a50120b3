#include "plenix/platform/qp/quadprog_solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenix::platform::qp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Pivots below this fraction of the largest diagonal entry count as singular.
constexpr double kSingularPivot = 1e-12;
// Regularisation added to a nearly singular H, relative to its largest diagonal entry.
constexpr double kRegularisation = 1e-10;
// Constraint violation tolerated at the solution, in units of x.
constexpr double kFeasibilityTolerance = 1e-10;
// |J2' n|^2 below this fraction of |J' n|^2: n depends linearly on the active normals.
constexpr double kDependence = 1e-20;

struct Rotation {
  double c = 1.0;
  double s = 0.0;
};

// Rotation that maps (a, b) to (hypot(a, b), 0); a and b are overwritten accordingly.
// A zero b needs no rotation (s == 0) and leaves a as it is.
Rotation make_rotation(double& a, double& b) {
  if (b == 0.0) return {};
  const double h = std::sqrt(a * a + b * b);
  Rotation rot{a / h, b / h};
  a = h;
  b = 0.0;
  return rot;
}

// Applies the rotation to columns i and i+1 of m.
void rotate_columns(Eigen::MatrixXd& m, Eigen::Index i, const Rotation& rot) {
  for (Eigen::Index row = 0; row < m.rows(); ++row) {
    const double a = m(row, i);
    const double b = m(row, i + 1);
    m(row, i) = rot.c * a + rot.s * b;
    m(row, i + 1) = -rot.s * a + rot.c * b;
  }
}

}  // namespace

void QuadprogSolver::solve(const Problem& problem, Solution& solution) {
  validate(problem);
  reserve(problem);

  if (!factorize(problem.H)) {
    x_.setZero();
    write_solution(problem, Status::kNotConvex, solution);
    return;
  }
  invert_factor();

  // Unconstrained minimum x = -H^-1 c.
  d_.noalias() = J_.transpose() * problem.c;
  x_.noalias() = -J_ * d_;

  Status status = Status::kInfeasible;
  int iterations = 0;
  if (prepare_constraints(problem) && add_equalities(problem)) {
    const int max_iterations = static_cast<int>(10 * (num_constraints_ + n_) + 100);
    status = run_active_set(problem, max_iterations, iterations);
  }
  write_solution(problem, status, solution);
  solution.iterations = iterations;
}

void QuadprogSolver::reserve(const Problem& p) {
  n_ = p.num_variables();
  num_equalities_ = p.A.rows();
  num_general_ = p.G.rows();
  num_lower_ = p.lb.size();
  num_constraints_ = num_equalities_ + num_general_ + num_lower_ + p.ub.size();
  U_.resize(n_, n_);
  J_.resize(n_, n_);
  R_.resize(n_, n_);
  x_.resize(n_);
  d_.resize(n_);
  z_.resize(n_);
  r_.resize(n_);
  normal_.resize(n_);
  u_.resize(n_ + 1);
  scales_.resize(num_constraints_);
  tolerances_.resize(num_constraints_);
  slacks_.resize(num_constraints_);
  active_.resize(static_cast<std::size_t>(n_ + 1));
}

bool QuadprogSolver::factorize(const Eigen::MatrixXd& H) {
  double scale = 1.0;
  for (Eigen::Index i = 0; i < n_; ++i) scale = std::max(scale, std::abs(H(i, i)));
  if (cholesky(H, 0.0, kSingularPivot * scale)) return true;
  // Nearly singular (or slightly indefinite by round-off): shift the spectrum a little.
  return cholesky(H, kRegularisation * scale, 0.0);
}

// H = U'U with U upper triangular, built column by column.
bool QuadprogSolver::cholesky(const Eigen::MatrixXd& H, double shift, double pivot_floor) {
  U_.setZero();
  for (Eigen::Index j = 0; j < n_; ++j) {
    for (Eigen::Index i = 0; i < j; ++i) {
      U_(i, j) = (H(i, j) - U_.col(i).head(i).dot(U_.col(j).head(i))) / U_(i, i);
    }
    const double pivot = H(j, j) + shift - U_.col(j).head(j).squaredNorm();
    if (!(pivot > pivot_floor)) return false;
    U_(j, j) = std::sqrt(pivot);
  }
  return true;
}

// J = U^-1 = L^-T, column by column by back substitution.
void QuadprogSolver::invert_factor() {
  J_.setZero();
  for (Eigen::Index k = 0; k < n_; ++k) {
    auto column = J_.col(k);
    column(k) = 1.0;
    for (Eigen::Index i = k; i >= 0; --i) {
      column(i) /= U_(i, i);
      column.head(i) -= column(i) * U_.col(i).head(i);
    }
  }
  R_.setZero();
  active_count_ = 0;
}

// Scales and tolerances; false when a constraint can never hold (an infinite bound
// on the wrong side, an empty equality row with a non-zero right-hand side).
bool QuadprogSolver::prepare_constraints(const Problem& p) {
  if ((p.h.array() == -kInf).any() || (p.lb.array() == kInf).any() || (p.ub.array() == -kInf).any())
    return false;
  // Squared normal norms, then offsets, in the constraint order; G is read by columns.
  auto norms = scales_.head(num_equalities_ + num_general_);
  norms.head(num_equalities_) = p.A.rowwise().squaredNorm();
  auto general = norms.tail(num_general_);
  general.setZero();
  for (Eigen::Index j = 0; j < n_; ++j) general += p.G.col(j).cwiseAbs2();
  scales_.tail(num_constraints_ - norms.size()).setOnes();
  for (Eigen::Index i = 0; i < num_equalities_; ++i) {
    if (norms(i) == 0.0 && std::abs(p.b(i)) > kFeasibilityTolerance) return false;
  }
  scales_ = (scales_.array() > 0.0).select(scales_.array().sqrt().inverse(), 1.0);

  tolerances_ << p.b, p.h, p.lb, p.ub;
  tolerances_ = kFeasibilityTolerance * (1.0 + tolerances_.array().abs() * scales_.array());
  return true;
}

// Writes constraint k's normal into normal_ and returns its offset.
double QuadprogSolver::load_constraint(const Problem& p, Eigen::Index k) {
  if (k < num_equalities_) {
    normal_ = p.A.row(k).transpose();
    return p.b(k);
  }
  k -= num_equalities_;
  if (k < num_general_) {
    normal_ = -p.G.row(k).transpose();
    return -p.h(k);
  }
  k -= num_general_;
  normal_.setZero();
  if (k < num_lower_) {
    normal_(k) = 1.0;
    return p.lb(k);
  }
  k -= num_lower_;
  normal_(k) = -1.0;
  return -p.ub(k);
}

void QuadprogSolver::update_slacks(const Problem& p) {
  auto general = slacks_.segment(num_equalities_, num_general_);
  general.noalias() = -p.G * x_;
  general += p.h;
  slacks_.segment(num_equalities_ + num_general_, num_lower_) = x_ - p.lb;
  slacks_.tail(p.ub.size()) = p.ub - x_;
}

// d = J' n, z = J2 d2 (primal direction), r = R^-1 d1 (dual direction).
void QuadprogSolver::compute_directions() {
  const Eigen::Index q = active_count_;
  d_.noalias() = J_.transpose() * normal_;
  z_.noalias() = J_.rightCols(n_ - q) * d_.tail(n_ - q);
  for (Eigen::Index i = q - 1; i >= 0; --i) {
    double sum = d_(i);
    for (Eigen::Index j = i + 1; j < q; ++j) sum -= R_(i, j) * r_(j);
    r_(i) = sum / R_(i, i);
  }
}

// Appends constraint k to the active set; d must hold J' n_k.
void QuadprogSolver::add_to_active_set(Eigen::Index k) {
  const Eigen::Index q = active_count_;
  for (Eigen::Index j = n_ - 1; j > q; --j) {
    const Rotation rot = make_rotation(d_(j - 1), d_(j));
    if (rot.s != 0.0) rotate_columns(J_, j - 1, rot);
  }
  R_.col(q).head(q + 1) = d_.head(q + 1);
  active_[static_cast<std::size_t>(q)] = k;
  ++active_count_;
}

// Removes the constraint at `position` of the active set, with its multiplier; the
// multipliers behind it (the pending one included) move up one place.
void QuadprogSolver::drop_from_active_set(Eigen::Index position) {
  const Eigen::Index q = active_count_;
  for (Eigen::Index j = position; j < q - 1; ++j) {
    R_.col(j).head(j + 2) = R_.col(j + 1).head(j + 2);
    active_[static_cast<std::size_t>(j)] = active_[static_cast<std::size_t>(j + 1)];
  }
  for (Eigen::Index j = position; j < q; ++j) u_(j) = u_(j + 1);
  R_.col(q - 1).setZero();
  // Columns position..q-2 are now Hessenberg; restore the triangle.
  for (Eigen::Index j = position; j < q - 1; ++j) {
    const Rotation rot = make_rotation(R_(j, j), R_(j + 1, j));
    if (rot.s == 0.0) continue;
    for (Eigen::Index col = j + 1; col < q - 1; ++col) {
      const double a = R_(j, col);
      const double b = R_(j + 1, col);
      R_(j, col) = rot.c * a + rot.s * b;
      R_(j + 1, col) = -rot.s * a + rot.c * b;
    }
    rotate_columns(J_, j, rot);
  }
  --active_count_;
}

bool QuadprogSolver::add_equalities(const Problem& p) {
  for (Eigen::Index k = 0; k < num_equalities_; ++k) {
    const double offset = load_constraint(p, k);
    compute_directions();
    const double zn = d_.tail(n_ - active_count_).squaredNorm();
    const double s = normal_.dot(x_) - offset;
    if (zn <= kDependence * d_.squaredNorm()) {
      // Linearly dependent on earlier equalities: redundant or contradictory.
      if (std::abs(s) * scales_(k) > tolerances_(k)) return false;
      continue;
    }
    const double t = -s / zn;
    x_ += t * z_;
    const Eigen::Index q = active_count_;
    u_.head(q) -= t * r_.head(q);
    u_(q) = t;
    add_to_active_set(k);
  }
  return true;
}

// The inequality with the largest scaled violation beyond its tolerance, or -1.
// Overwrites slacks_ with the scaled margins.
Eigen::Index QuadprogSolver::most_violated() {
  const Eigen::Index m = num_constraints_ - num_equalities_;
  if (m == 0) return -1;
  auto margins = slacks_.tail(m);
  margins.array() = margins.array() * scales_.tail(m).array() + tolerances_.tail(m).array();
  for (Eigen::Index j = 0; j < active_count_; ++j) {
    const Eigen::Index k = active_[static_cast<std::size_t>(j)];
    if (k >= num_equalities_) slacks_(k) = kInf;
  }
  Eigen::Index worst = 0;
  if (!(margins.minCoeff(&worst) < 0.0)) return -1;
  return num_equalities_ + worst;
}

Status QuadprogSolver::run_active_set(const Problem& p, int max_iterations, int& iterations) {
  while (iterations < max_iterations) {
    update_slacks(p);
    const Eigen::Index constraint = most_violated();
    if (constraint < 0) return Status::kSolved;
    const double offset = load_constraint(p, constraint);
    u_(active_count_) = 0.0;

    bool added = false;
    while (!added) {
      if (++iterations > max_iterations) return Status::kIterationLimit;
      compute_directions();
      const Eigen::Index q = active_count_;

      // Dual step bound: an active inequality whose multiplier would turn negative.
      double t_dual = kInf;
      Eigen::Index blocking = -1;
      for (Eigen::Index j = 0; j < q; ++j) {
        if (active_[static_cast<std::size_t>(j)] < num_equalities_) continue;
        if (r_(j) > 0.0 && u_(j) / r_(j) < t_dual) {
          t_dual = u_(j) / r_(j);
          blocking = j;
        }
      }
      // Primal step: the full step makes the constraint hold with equality.
      const double zn = d_.tail(n_ - q).squaredNorm();
      const bool dependent = zn <= kDependence * d_.squaredNorm();
      const double t_primal = dependent ? kInf : -(normal_.dot(x_) - offset) / zn;

      const double t = std::min(t_dual, t_primal);
      if (t == kInf) return Status::kInfeasible;

      u_.head(q) -= t * r_.head(q);
      u_(q) += t;
      if (!dependent) x_ += t * z_;
      if (t_primal <= t_dual) {
        add_to_active_set(constraint);
        added = true;
      } else {
        drop_from_active_set(blocking);
      }
    }
  }
  return Status::kIterationLimit;
}

void QuadprogSolver::write_solution(const Problem& p, Status status, Solution& s) {
  s.status = status;
  s.x = x_;
  s.ineq_multipliers.setZero(num_general_);
  s.eq_multipliers.setZero(num_equalities_);
  s.bound_multipliers.setZero(n_);
  s.iterations = 0;
  if (status == Status::kSolved) {
    // Back to H x + c + G' ineq + A' eq + bound = 0.
    for (Eigen::Index j = 0; j < active_count_; ++j) {
      Eigen::Index k = active_[static_cast<std::size_t>(j)];
      const double u = u_(j);
      if (k < num_equalities_) {
        s.eq_multipliers(k) = -u;
      } else if ((k -= num_equalities_) < num_general_) {
        s.ineq_multipliers(k) = u;
      } else if ((k -= num_general_) < num_lower_) {
        s.bound_multipliers(k) -= u;
      } else {
        s.bound_multipliers(k - num_lower_) += u;
      }
    }
  }
  d_.noalias() = p.H * x_;
  s.objective = 0.5 * x_.dot(d_) + p.c.dot(x_);
}

}  // namespace plenix::platform::qp
