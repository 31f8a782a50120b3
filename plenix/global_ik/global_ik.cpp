/*
 * Builds the package's export list once per process, always holding three solver names and adding
 * the nonlinear-programme joint solver only when the start-up check finds IPOPT compiled in. The
 * check's MissingComponentError becomes warnings, and the cached list answers whether that solver
 * is loaded.
 */
#include "plenix/global_ik/global_ik.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"

namespace plenix::global_ik {
namespace {

constexpr const char* kNlpSolver = "GlobalCasadiJointIKSolver";

void load_nlp_solver() {
  if (!IPOPT_AVAILABLE) {
    throw MissingComponentError("GlobalCasadiJointIKSolver needs IPOPT; the library was built without it");
  }
}

}  // namespace

std::vector<std::string> start_package(const std::function<void()>& load_nlp_solver) {
  std::vector<std::string> names = {"GlobalHybridIKSolver", "GlobalClosedLoopIKSolver", "GlobalPinkIKSolver"};
  try {
    load_nlp_solver();
    names.emplace_back(kNlpSolver);
  } catch (const MissingComponentError&) {
    log_warning("Casadi dependencies not available, skipping Casadi IK solvers");
    log_warning("Use GlobalHybridIKSolver instead, or install IPOPT with the command below and configure with "
                "-DPLENIX_WITH_IPOPT=ON");
    log_warning("sudo apt-get install coinor-libipopt-dev pkg-config");
  }
  return names;
}

const std::vector<std::string>& exported_names() {
  // A function-local static, so start-up and its warnings run once, on the first call, with
  // initialisation that C++ makes thread-safe.
  static const std::vector<std::string> names = start_package(load_nlp_solver);
  return names;
}

bool casadi_joint_solver_loaded() {
  const auto& names = exported_names();
  return std::find(names.begin(), names.end(), kNlpSolver) != names.end();
}

}  // namespace plenix::global_ik
