/*
 * Solves a dense nonlinear programme with IPOPT. solve_nlp checks the problem and options, holds a
 * process-wide lock, sets IPOPT's options and runs DenseTnlp, which hands IPOPT the bounds, the
 * start point and fully dense Jacobian and lower-triangle Hessian patterns. DenseTnlp caches one
 * evaluation per point, so the objective, gradient, constraint and Jacobian callbacks at one x
 * share a single call of the problem's evaluate. An exception from user code is stored, makes
 * every later callback fail, and is rethrown by solve_nlp once the IPOPT objects are released. A
 * CPU-time limit is checked once per iteration and reported as Maximum_CpuTime_Exceeded.
 */
#include "plenix/platform/optim/ipopt_nlp.hpp"

#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>

#include <time.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace plenix::platform::optim {
namespace {

// IPOPT's sequential linear solver keeps process-wide state: one solve at a time.
std::mutex& solver_mutex() {
  // A function-local static is built on first use, and that initialisation is thread-safe.
  static std::mutex mutex;
  return mutex;
}

NlpStatus from_ipopt(Ipopt::ApplicationReturnStatus status) {
  switch (status) {
    case Ipopt::Solve_Succeeded: return NlpStatus::Solve_Succeeded;
    case Ipopt::Solved_To_Acceptable_Level: return NlpStatus::Solved_To_Acceptable_Level;
    case Ipopt::Infeasible_Problem_Detected: return NlpStatus::Infeasible_Problem_Detected;
    case Ipopt::Search_Direction_Becomes_Too_Small: return NlpStatus::Search_Direction_Becomes_Too_Small;
    case Ipopt::Diverging_Iterates: return NlpStatus::Diverging_Iterates;
    case Ipopt::User_Requested_Stop: return NlpStatus::User_Requested_Stop;
    case Ipopt::Feasible_Point_Found: return NlpStatus::Feasible_Point_Found;
    case Ipopt::Maximum_Iterations_Exceeded: return NlpStatus::Maximum_Iterations_Exceeded;
    case Ipopt::Restoration_Failed: return NlpStatus::Restoration_Failed;
    case Ipopt::Error_In_Step_Computation: return NlpStatus::Error_In_Step_Computation;
    case Ipopt::Maximum_CpuTime_Exceeded: return NlpStatus::Maximum_CpuTime_Exceeded;
    case Ipopt::Not_Enough_Degrees_Of_Freedom: return NlpStatus::Not_Enough_Degrees_Of_Freedom;
    case Ipopt::Invalid_Problem_Definition: return NlpStatus::Invalid_Problem_Definition;
    case Ipopt::Invalid_Option: return NlpStatus::Invalid_Option;
    case Ipopt::Invalid_Number_Detected: return NlpStatus::Invalid_Number_Detected;
    case Ipopt::Unrecoverable_Exception: return NlpStatus::Unrecoverable_Exception;
    case Ipopt::NonIpopt_Exception_Thrown: return NlpStatus::NonIpopt_Exception_Thrown;
    case Ipopt::Insufficient_Memory: return NlpStatus::Insufficient_Memory;
    case Ipopt::Internal_Error: return NlpStatus::Internal_Error;
  }
  // Reached only for a value outside the listed cases.
  return NlpStatus::Internal_Error;
}

// m may be 0 for an unconstrained programme. Infinite bounds pass; only NaN and lower > upper
// fail, so x_lower 1 with x_upper 0 gives "Variable bounds 0 must be numbers with lower <= upper".
void check_problem(const NlpProblem& problem, const Eigen::VectorXd& x0) {
  const Eigen::Index n = problem.x_lower.size(), m = problem.g_lower.size();
  if (n == 0) throw std::invalid_argument("The programme has no variables");
  if (problem.x_upper.size() != n || x0.size() != n) {
    throw std::invalid_argument("Variable bounds and start point must have the same size");
  }
  if (problem.g_upper.size() != m) throw std::invalid_argument("Constraint bounds must have the same size");
  if (!problem.evaluate) throw std::invalid_argument("The programme has no evaluation function");
  // NaN fails every comparison, so it needs the explicit test; equal bounds pass and fix that
  // variable.
  auto check_bounds = [](const Eigen::VectorXd& lower, const Eigen::VectorXd& upper, const char* what) {
    for (Eigen::Index i = 0; i < lower.size(); ++i) {
      if (std::isnan(lower(i)) || std::isnan(upper(i)) || lower(i) > upper(i)) {
        throw std::invalid_argument(std::string(what) + " bounds " + std::to_string(i) +
                                    " must be numbers with lower <= upper");
      }
    }
  };
  check_bounds(problem.x_lower, problem.x_upper, "Variable");
  check_bounds(problem.g_lower, problem.g_upper, "Constraint");
  // Only finiteness is required; the start point is not checked against the bounds here.
  if (!x0.allFinite()) throw std::invalid_argument("The start point must be finite");
}

// Processor time of the calling thread, seconds: what else runs on the machine does not
// count.
double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // tv_sec 2 and tv_nsec 500000000 give 2.5 s.
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The programme as the solver sees it. Every callback evaluates at most once per point and
// never lets an exception through: it is kept and raised again after the solve. The
// Hessian, when used, is dense: its whole lower triangle.
class DenseTnlp : public Ipopt::TNLP {
 public:
  // The evaluation buffers are sized here, before any callback, to n and m. The Hessian and
  // multiplier buffers exist only with an exact Hessian.
  DenseTnlp(const NlpProblem& problem, const Eigen::VectorXd& x0, bool exact_hessian, double max_cpu_time)
      : problem_(problem), x0_(x0), exact_hessian_(exact_hessian), max_cpu_time_(max_cpu_time) {
    const Eigen::Index n = problem.x_lower.size(), m = problem.g_lower.size();
    eval_.gradient.resize(n);
    eval_.constraints.resize(m);
    eval_.jacobian.resize(m, n);
    at_.resize(n);
    if (exact_hessian_) {
      hessian_.resize(n, n);
      multipliers_.resize(m);
    }
    result_.x = x0;
  }

  /// Starts the time limit's clock: the processor time of the calling thread, which is
  /// the one IPOPT runs on.
  void start_clock() { start_ = thread_cpu_seconds(); }
  bool timed_out() const { return timed_out_; }

  bool get_nlp_info(Ipopt::Index& n, Ipopt::Index& m, Ipopt::Index& nnz_jac_g, Ipopt::Index& nnz_h_lag,
                    IndexStyleEnum& index_style) override {
    n = static_cast<Ipopt::Index>(problem_.x_lower.size());
    m = static_cast<Ipopt::Index>(problem_.g_lower.size());
    // Every Jacobian entry is declared, m * n of them. With an exact Hessian the whole lower
    // triangle is declared too, so n = 3 gives 6 entries.
    nnz_jac_g = n * m;
    nnz_h_lag = exact_hessian_ ? n * (n + 1) / 2 : 0;
    // C_STYLE means row and column indices start at 0.
    index_style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Ipopt::Index n, Ipopt::Number* x_l, Ipopt::Number* x_u, Ipopt::Index m, Ipopt::Number* g_l,
                       Ipopt::Number* g_u) override {
    for (Ipopt::Index i = 0; i < n; ++i) {
      x_l[i] = problem_.x_lower(i);
      x_u[i] = problem_.x_upper(i);
    }
    for (Ipopt::Index j = 0; j < m; ++j) {
      g_l[j] = problem_.g_lower(j);
      g_u[j] = problem_.g_upper(j);
    }
    return true;
  }

  // Only the primal start is written; the multiplier arguments are ignored.
  bool get_starting_point(Ipopt::Index n, bool, Ipopt::Number* x, bool, Ipopt::Number*, Ipopt::Number*, Ipopt::Index,
                          bool, Ipopt::Number*) override {
    for (Ipopt::Index i = 0; i < n; ++i) x[i] = x0_(i);
    return true;
  }

  // The new_x flag is ignored, because evaluate compares x with the cached point itself.
  bool eval_f(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Number& obj_value) override {
    if (!evaluate(x)) return false;
    obj_value = eval_.objective;
    return true;
  }

  bool eval_grad_f(Ipopt::Index n, const Ipopt::Number* x, bool, Ipopt::Number* grad_f) override {
    if (!evaluate(x)) return false;
    for (Ipopt::Index i = 0; i < n; ++i) grad_f[i] = eval_.gradient(i);
    return true;
  }

  bool eval_g(Ipopt::Index, const Ipopt::Number* x, bool, Ipopt::Index m, Ipopt::Number* g) override {
    if (!evaluate(x)) return false;
    for (Ipopt::Index j = 0; j < m; ++j) g[j] = eval_.constraints(j);
    return true;
  }

  bool eval_jac_g(Ipopt::Index n, const Ipopt::Number* x, bool, Ipopt::Index m, Ipopt::Index, Ipopt::Index* iRow,
                  Ipopt::Index* jCol, Ipopt::Number* values) override {
    // A null values pointer is IPOPT's request for the pattern. The pattern is row-major, k = j *
    // n + i, the same order the value loop below uses.
    if (values == nullptr) {
      for (Ipopt::Index j = 0, k = 0; j < m; ++j) {
        for (Ipopt::Index i = 0; i < n; ++i, ++k) {
          iRow[k] = j;
          jCol[k] = i;
        }
      }
      return true;
    }
    if (!evaluate(x)) return false;
    for (Ipopt::Index j = 0, k = 0; j < m; ++j) {
      for (Ipopt::Index i = 0; i < n; ++i, ++k) values[k] = eval_.jacobian(j, i);
    }
    return true;
  }

  bool eval_h(Ipopt::Index n, const Ipopt::Number* x, bool, Ipopt::Number obj_factor, Ipopt::Index m,
              const Ipopt::Number* lambda, bool, Ipopt::Index, Ipopt::Index* iRow, Ipopt::Index* jCol,
              Ipopt::Number* values) override {
    // The pattern runs row by row over the lower triangle: n = 2 gives (0,0), (1,0), (1,1),
    // matching the value loop.
    if (values == nullptr) {
      for (Ipopt::Index i = 0, k = 0; i < n; ++i) {
        for (Ipopt::Index j = 0; j <= i; ++j, ++k) {
          iRow[k] = i;
          jCol[k] = j;
        }
      }
      return true;
    }
    // evaluate leaves at_ equal to x, which is the point the problem's hessian receives.
    if (!evaluate(x)) return false;
    // Cleared on each call; only entries with j <= i are copied out, so anything the problem
    // writes above the diagonal is ignored.
    hessian_.setZero();
    // lambda is read only when there are constraints; with m = 0, multipliers_ stays empty.
    if (m > 0) multipliers_ = Eigen::Map<const Eigen::VectorXd>(lambda, m);
    try {
      problem_.hessian(at_, obj_factor, multipliers_, hessian_);
    } catch (...) {
      // Kept and reported as a failed evaluation; from then on evaluate refuses every point and
      // intermediate_callback stops the run.
      error_ = std::current_exception();
      return false;
    }
    for (Ipopt::Index i = 0, k = 0; i < n; ++i) {
      for (Ipopt::Index j = 0; j <= i; ++j, ++k) values[k] = hessian_(i, j);
    }
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Ipopt::Index n, const Ipopt::Number* x, const Ipopt::Number*,
                         const Ipopt::Number*, Ipopt::Index m, const Ipopt::Number* g, const Ipopt::Number*,
                         Ipopt::Number obj_value, const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    // Without a final iterate nothing is stored and finalized_ stays false, so solve_nlp falls
    // back to the start point.
    if (x == nullptr) return;
    result_.x = Eigen::Map<const Eigen::VectorXd>(x, n);
    result_.objective = obj_value;
    // A missing constraint array leaves an empty vector.
    result_.constraints = g != nullptr ? Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(g, m)) : Eigen::VectorXd();
    finalized_ = true;
  }

  bool intermediate_callback(Ipopt::AlgorithmMode, Ipopt::Index iter, Ipopt::Number, Ipopt::Number, Ipopt::Number,
                             Ipopt::Number, Ipopt::Number, Ipopt::Number, Ipopt::Number, Ipopt::Number, Ipopt::Index,
                             const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    // Runs once per iteration. Returning false asks IPOPT to stop, either after a stored exception
    // or once the thread's processor time since start_clock reaches max_cpu_time_; max_cpu_time 0
    // therefore stops at the first call.
    result_.iterations = iter;
    if (error_) return false;
    // Without a time limit the run never reads a clock: its course depends on its input only.
    if (std::isfinite(max_cpu_time_) && thread_cpu_seconds() - start_ >= max_cpu_time_) {
      timed_out_ = true;
      return false;
    }
    return true;
  }

  NlpResult& result() { return result_; }
  bool finalized() const { return finalized_; }
  const std::exception_ptr& error() const { return error_; }

 private:
  // Evaluates at most once per point. x is compared bytewise with the cached point, so a
  // bitwise-equal x reuses eval_, and any other x re-evaluates, even 0.0 against -0.0.
  bool evaluate(const Ipopt::Number* x) {
    if (error_) return false;
    const Eigen::Index n = at_.size();
    if (has_eval_ && std::memcmp(x, at_.data(), sizeof(double) * static_cast<std::size_t>(n)) == 0) return true;
    at_ = Eigen::Map<const Eigen::VectorXd>(x, n);
    // Cleared before the call so that a throw half-way through never leaves a partly written eval_
    // marked current.
    has_eval_ = false;
    try {
      problem_.evaluate(at_, eval_);
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
    has_eval_ = true;
    return true;
  }

  // Held by reference: DenseTnlp lives only inside solve_nlp, while its problem argument is alive.
  const NlpProblem& problem_;
  Eigen::VectorXd x0_;
  const bool exact_hessian_;
  const double max_cpu_time_;
  // Set at construction and set again by start_clock just before OptimizeTNLP, so IPOPT's
  // initialisation is not counted.
  double start_ = thread_cpu_seconds();
  bool timed_out_ = false;
  Eigen::VectorXd at_;
  NlpEvaluation eval_;
  Eigen::MatrixXd hessian_;
  Eigen::VectorXd multipliers_;
  bool has_eval_ = false;
  bool finalized_ = false;
  std::exception_ptr error_;
  NlpResult result_;
};

}  // namespace

// The fallback covers values outside the listed cases.
const char* to_string(NlpStatus status) {
  switch (status) {
    case NlpStatus::Solve_Succeeded: return "Solve_Succeeded";
    case NlpStatus::Solved_To_Acceptable_Level: return "Solved_To_Acceptable_Level";
    case NlpStatus::Infeasible_Problem_Detected: return "Infeasible_Problem_Detected";
    case NlpStatus::Search_Direction_Becomes_Too_Small: return "Search_Direction_Becomes_Too_Small";
    case NlpStatus::Diverging_Iterates: return "Diverging_Iterates";
    case NlpStatus::User_Requested_Stop: return "User_Requested_Stop";
    case NlpStatus::Feasible_Point_Found: return "Feasible_Point_Found";
    case NlpStatus::Maximum_Iterations_Exceeded: return "Maximum_Iterations_Exceeded";
    case NlpStatus::Restoration_Failed: return "Restoration_Failed";
    case NlpStatus::Error_In_Step_Computation: return "Error_In_Step_Computation";
    case NlpStatus::Maximum_CpuTime_Exceeded: return "Maximum_CpuTime_Exceeded";
    case NlpStatus::Maximum_WallTime_Exceeded: return "Maximum_WallTime_Exceeded";
    case NlpStatus::Not_Enough_Degrees_Of_Freedom: return "Not_Enough_Degrees_Of_Freedom";
    case NlpStatus::Invalid_Problem_Definition: return "Invalid_Problem_Definition";
    case NlpStatus::Invalid_Option: return "Invalid_Option";
    case NlpStatus::Invalid_Number_Detected: return "Invalid_Number_Detected";
    case NlpStatus::Unrecoverable_Exception: return "Unrecoverable_Exception";
    case NlpStatus::NonIpopt_Exception_Thrown: return "NonIpopt_Exception_Thrown";
    case NlpStatus::Insufficient_Memory: return "Insufficient_Memory";
    case NlpStatus::Internal_Error: return "Internal_Error";
  }
  return "Internal_Error";
}

// An acceptable-level stop counts as converged.
bool converged(NlpStatus status) {
  return status == NlpStatus::Solve_Succeeded || status == NlpStatus::Solved_To_Acceptable_Level;
}

// True for stops at an iteration or time limit, as against failures.
bool limit_stop(NlpStatus status) {
  return status == NlpStatus::Maximum_Iterations_Exceeded || status == NlpStatus::Maximum_CpuTime_Exceeded ||
         status == NlpStatus::Maximum_WallTime_Exceeded;
}

NlpResult solve_nlp(const NlpProblem& problem, const Eigen::VectorXd& x0, const NlpOptions& options) {
  check_problem(problem, x0);
  // Negated so that NaN is rejected. Infinity passes and means no time limit, since
  // intermediate_callback checks the limit only when it is finite.
  if (options.max_iterations < 0) throw std::invalid_argument("max_iterations must not be negative");
  if (!(options.max_cpu_time >= 0.0)) throw std::invalid_argument("max_cpu_time must be a number >= 0");
  // An exact Hessian needs both the option and a hessian callback; otherwise the limited-memory
  // approximation is used.
  const bool exact_hessian = options.exact_hessian && static_cast<bool>(problem.hessian);

  // Held until return, across the solve, the release of the IPOPT objects and the rethrow.
  std::lock_guard lock(solver_mutex());
  NlpResult result;
  std::exception_ptr error;
  {
    // The inner scope releases the IPOPT application and DenseTnlp, which refers to problem,
    // before the result is returned or the stored exception is rethrown.
    Ipopt::SmartPtr<DenseTnlp> tnlp = new DenseTnlp(problem, x0, exact_hessian, options.max_cpu_time);
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
    // Suppresses IPOPT's start-up banner.
    app->Options()->SetStringValue("sb", "yes");
    app->Options()->SetIntegerValue("print_level", options.print_level);
    if (exact_hessian) {
      app->Options()->SetStringValue("hessian_approximation", "exact");
    } else {
      app->Options()->SetStringValue("hessian_approximation", "limited-memory");
      app->Options()->SetIntegerValue("limited_memory_max_history", options.limited_memory_max_history);
      // Any update other than SR1 selects BFGS.
      app->Options()->SetStringValue("limited_memory_update_type",
                                     options.hessian_update == HessianUpdate::SR1 ? "sr1" : "bfgs");
    }
    app->Options()->SetIntegerValue("max_iter", options.max_iterations);
    app->Options()->SetNumericValue("tol", options.tol);
    app->Options()->SetNumericValue("constr_viol_tol", options.constr_viol_tol);
    app->Options()->SetNumericValue("acceptable_tol", options.acceptable_tol);
    // The solver's default lets an "acceptable" stop violate rows by up to 0.01.
    app->Options()->SetNumericValue("acceptable_constr_viol_tol", options.constr_viol_tol);
    // The default 1000 % extra workspace makes every factorisation of these small systems
    // allocate and release megabytes; 10 % is plenty for dense programmes of this size.
    app->Options()->SetIntegerValue("mumps_mem_percent", 10);
    // 0 turns MUMPS's scaling off; otherwise the solver's default stays.
    if (!options.linear_solver_scaling) app->Options()->SetIntegerValue("mumps_scaling", 0);
    std::istringstream no_option_file;  // never read an options file from the working directory
    // An empty stream reads as no options. If initialisation fails, its status stands, the
    // optimisation is skipped and no iterate is finalized.
    Ipopt::ApplicationReturnStatus status = app->Initialize(no_option_file);
    if (status == Ipopt::Solve_Succeeded) {
      tnlp->start_clock();
      // IPOPT's SmartPtr counts references inside the object, so this second pointer shares tnlp's
      // count.
      status = app->OptimizeTNLP(Ipopt::SmartPtr<Ipopt::TNLP>(GetRawPtr(tnlp)));
    }
    result = std::move(tnlp->result());
    // A time-limit stop reaches IPOPT as a user stop from intermediate_callback, so the flag takes
    // precedence over IPOPT's status.
    result.status = tnlp->timed_out() ? NlpStatus::Maximum_CpuTime_Exceeded : from_ipopt(status);
    // Statistics are absent when the optimisation never ran; in that case the count from
    // intermediate_callback stays.
    if (Ipopt::IsValid(app->Statistics())) result.iterations = app->Statistics()->IterationCount();
    if (!tnlp->finalized()) {
      // No iterate was reported: answer with the start point as it evaluates.
      result.x = x0;
      // Objective and constraints are NaN, since no evaluation was reported.
      result.constraints = Eigen::VectorXd::Constant(problem.g_lower.size(), std::nan(""));
      result.objective = std::nan("");
    }
    // Copied out before the scope ends. A stored exception outranks the result, which is then
    // discarded.
    error = tnlp->error();
  }
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace plenix::platform::optim
