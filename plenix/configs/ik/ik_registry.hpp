#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/ik/ik_solver_factory.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/placo_available.hpp"

namespace plenix::configs {

/// True when the whole-body ("local_placo") solver is built into the library; probed from
/// the local IK package.
using ik::PLACO_AVAILABLE;

/// Every solver name the registry knows, in table order.
inline constexpr std::array<std::string_view, 7> IK_SOLVER_NAMES = {
    "global_hybrid", "global_closed_loop", "global_pink",        "local_pink",
    "local_pink_ext", "local_placo",       "global_casadi_joint"};

/// Maps each IK solver name to a solver factory and to one shared default record.
///
/// The record table is built with the registry. The factory table is filled on the first
/// solver lookup from `load_factories`; when that throws, the table stays empty and the next
/// lookup tries again. Both tables keep the order of IK_SOLVER_NAMES; "local_placo" is in
/// neither unless `placo_available`.
class IKSolverRegistry {
 public:
  IKSolverRegistry(bool placo_available, std::function<IKSolverFactoryList()> load_factories);

  /// The factory registered under `name` (exact match).
  IKSolverFactory get_ik_solver(const std::string& name);
  /// The one shared record registered under `name`; never fills the factory table.
  std::shared_ptr<IKConfig> get_ik_config(const std::string& name) const;
  /// Names of the factory table, in order (a new list).
  std::vector<std::string> list_available_solvers();
  /// Whether `name` is in the factory table; false for unknown names.
  bool is_solver_available(const std::string& name);

 private:
  void ensure_solver_registry();

  bool placo_available_;
  std::function<IKSolverFactoryList()> load_factories_;
  OrderedMap<std::string, std::shared_ptr<IKConfig>> configs_;
  std::optional<OrderedMap<std::string, IKSolverFactory>> solvers_;
  std::mutex fill_mutex_;
};

/// The library's registry, with the built-in solver classes.
IKSolverRegistry& ik_registry();

IKSolverFactory get_ik_solver(const std::string& name);
std::shared_ptr<IKConfig> get_ik_config(const std::string& name);
std::vector<std::string> list_available_solvers();
bool is_solver_available(const std::string& name);

}  // namespace plenix::configs
