/*
 * Keeps, for each IK solver name, a shared default record built at once and a solver factory
 * loaded lazily. The constructor fills the record table. The first call that needs a factory runs
 * the loader under a mutex, validates the names it returns and stores the table; a throwing loader
 * leaves the table unset, so a later call retries. The library's registry lives in a
 * function-local static, and the free functions reach it only after plenix::initialize() has run.
 */
#include "plenix/configs/ik/ik_registry.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"

namespace plenix::configs {
namespace {

// Any name not matched above yields a GlobalCasadiJointIKConfig. The constructor passes only
// IK_SOLVER_NAMES entries, so only "global_casadi_joint" reaches that line.
std::shared_ptr<IKConfig> default_record(std::string_view name) {
  if (name == "global_hybrid") return std::make_shared<GlobalHybridIKConfig>();
  if (name == "global_closed_loop") return std::make_shared<GlobalClosedLoopIKConfig>();
  if (name == "global_pink") return std::make_shared<GlobalPinkIKConfig>();
  if (name == "local_pink") return std::make_shared<LocalPinkIKConfig>();
  if (name == "local_pink_ext") return std::make_shared<LocalPinkExtIKConfig>();
  if (name == "local_placo") return std::make_shared<LocalPlacoIKConfig>();
  return std::make_shared<GlobalCasadiJointIKConfig>();
}

// The options listed are the table's own keys, so callers see the names present in this build, for
// example without local_placo.
std::string not_registered(std::string_view what, const std::string& name, const std::vector<std::string>& options) {
  return std::string(what) + " '" + name + "' is not registered. Available options: " + format_names(options);
}

}  // namespace

IKSolverRegistry::IKSolverRegistry(bool placo_available, std::function<IKSolverFactoryList()> load_factories)
    : placo_available_(placo_available), load_factories_(std::move(load_factories)) {
  // Records follow IK_SOLVER_NAMES order. global_casadi_joint gets a record even when no factory
  // for it is loaded later.
  for (std::string_view name : IK_SOLVER_NAMES) {
    if (name == "local_placo" && !placo_available_) continue;
    configs_.insert_or_assign(std::string(name), default_record(name));
  }
}

void IKSolverRegistry::ensure_solver_registry() {
  std::lock_guard lock(fill_mutex_);
  // The table is set only after a successful load, so once present it is reused and the loader
  // never runs again.
  if (solvers_) return;
  IKSolverFactoryList loaded = load_factories_();
  for (const auto& entry : loaded) {
    // An unknown name aborts the load before any table is built, so solvers_ stays empty and the
    // next lookup runs the loader again.
    if (std::find(IK_SOLVER_NAMES.begin(), IK_SOLVER_NAMES.end(), entry.first) == IK_SOLVER_NAMES.end()) {
      throw InvalidArgumentError("Unknown IK solver name '" + entry.first + "' in the solver list. Known names: " +
                                 format_names(std::vector<std::string>(IK_SOLVER_NAMES.begin(), IK_SOLVER_NAMES.end())));
    }
  }
  OrderedMap<std::string, IKSolverFactory> table;
  for (std::string_view name : IK_SOLVER_NAMES) {
    if (name == "local_placo" && !placo_available_) continue;
    // The table follows IK_SOLVER_NAMES rather than the loader's order. If a name appears twice,
    // the first entry wins, and names the loader omits are simply absent.
    auto it = std::find_if(loaded.begin(), loaded.end(), [&](const auto& entry) { return entry.first == name; });
    if (it != loaded.end()) table.insert_or_assign(it->first, it->second);
  }
  solvers_ = std::move(table);
}

IKSolverFactory IKSolverRegistry::get_ik_solver(const std::string& name) {
  ensure_solver_registry();
  if (!solvers_->contains(name)) throw InvalidArgumentError(not_registered("IK solver", name, solvers_->keys()));
  return solvers_->at(name);
}

std::shared_ptr<IKConfig> IKSolverRegistry::get_ik_config(const std::string& name) const {
  // Every call for a name returns the same shared object, so changes made through it are seen by
  // later callers.
  if (!configs_.contains(name)) throw InvalidArgumentError(not_registered("IK config", name, configs_.keys()));
  return configs_.at(name);
}

std::vector<std::string> IKSolverRegistry::list_available_solvers() {
  ensure_solver_registry();
  return solvers_->keys();
}

bool IKSolverRegistry::is_solver_available(const std::string& name) {
  ensure_solver_registry();
  return solvers_->contains(name);
}

IKSolverRegistry& ik_registry() {
  // Built on the first call; the language guarantees this initialisation runs once even with
  // concurrent callers.
  static IKSolverRegistry registry(PLACO_AVAILABLE, builtin_ik_solver_factories);
  return registry;
}

namespace {
IKSolverRegistry& started_registry() {
  // Runs the library start-up before any registry access; the registry itself is still created by
  // ik_registry().
  plenix::initialize();
  return ik_registry();
}
}  // namespace

IKSolverFactory get_ik_solver(const std::string& name) { return started_registry().get_ik_solver(name); }
std::shared_ptr<IKConfig> get_ik_config(const std::string& name) { return started_registry().get_ik_config(name); }
std::vector<std::string> list_available_solvers() { return started_registry().list_available_solvers(); }
bool is_solver_available(const std::string& name) { return started_registry().is_solver_available(name); }

}  // namespace plenix::configs
