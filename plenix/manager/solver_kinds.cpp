/*
 * Maps the manager's IK kind names to solver registry names and picks an installed solver for a
 * request. Each mapping is a small constexpr table of name pairs scanned by look_up, which stops
 * at the first matching key. Class-name substrings identify the kind of a solver already
 * installed. choose_ik_solver checks a request against the local or global slot before handing
 * that slot's solver out.
 */
#include "plenix/manager/solver_kinds.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "plenix/core/errors.hpp"
#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::manager {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Linear scan that returns a copy of the value of the first row whose key equals the key exactly,
// and nothing otherwise.
template <std::size_t N>
std::optional<std::string> look_up(const std::array<Pair, N>& table, const std::string& key) {
  for (const auto& [name, value] : table)
    if (name == key) return std::string(value);
  return std::nullopt;
}

constexpr std::array<Pair, 3> kLocalShortKinds = {
    {{"pink", "local_pink"}, {"pink_ext", "local_pink_ext"}, {"placo", "local_placo"}}};

constexpr std::array<Pair, 4> kOmplGlobalKinds = {{{"hybrid", "global_hybrid"},
                                                   {"pink", "global_pink"},
                                                   {"casadi", "global_casadi_joint"},
                                                   {"closed_loop", "global_closed_loop"}}};

// "auto" is accepted as a local kind and maps to the pink solver.
constexpr std::array<Pair, 4> kLocalRequestKinds = {
    {{"pink", "local_pink"}, {"auto", "local_pink"}, {"pink_ext", "local_pink_ext"}, {"placo", "local_placo"}}};

constexpr std::array<Pair, 7> kGlobalRequestKinds = {{{"global_hybrid", "global_hybrid"},
                                                      {"hybrid", "global_hybrid"},
                                                      {"global_pink", "global_pink"},
                                                      {"global_pink_ik", "global_pink"},
                                                      {"global_casadi", "global_casadi_joint"},
                                                      {"global_casadi_joint", "global_casadi_joint"},
                                                      {"global_closed_loop", "global_closed_loop"}}};

// Class-name substring of each global solver kind, in test order.
constexpr std::array<Pair, 4> kGlobalClassMarks = {{{"Hybrid", "global_hybrid"},
                                                    {"GlobalPink", "global_pink"},
                                                    {"Casadi", "global_casadi_joint"},
                                                    {"ClosedLoop", "global_closed_loop"}}};

// Unlike the other global tables, "auto" maps to itself so global_request_kind can detect it, and
// "casadi" maps to global_casadi.
constexpr std::array<Pair, 5> kGlobalShortKinds = {{{"auto", "auto"},
                                                    {"hybrid", "global_hybrid"},
                                                    {"pink", "global_pink"},
                                                    {"casadi", "global_casadi"},
                                                    {"closed_loop", "global_closed_loop"}}};

constexpr std::array<Pair, 4> kAutoGlobalKinds = {{{"Hybrid", "global_hybrid"},
                                                   {"GlobalPink", "global_pink"},
                                                   {"Casadi", "global_casadi"},
                                                   {"ClosedLoop", "global_closed_loop"}}};

// A null solver never matches; an empty mark matches any class name, since find of an empty view
// returns 0.
bool class_contains(const std::shared_ptr<ik::BaseIKSolver>& solver, std::string_view mark) {
  return solver && solver->class_name().find(mark) != std::string::npos;
}

// One row of step D: the side a kind uses, the class-name mark it needs (empty: any), and
// the message when the check fails.
struct KindCheck {
  std::array<std::string_view, 2> kinds;
  bool global;
  std::string_view mark;
  std::string_view unavailable;
};

// Rows are tried in order and the first whose kinds contain the request wins; an empty second kind
// means the row has one name, and an empty mark accepts any solver in that slot.
constexpr std::array<KindCheck, 7> kKindChecks = {{
    {{"pink", ""}, false, "", "Pink IK solver not available"},
    {{"placo", ""}, false, "Placo", "Placo IK solver not available"},
    {{"pink_ext", ""}, false, "", "Pink Ext IK solver not available"},
    {{"global_hybrid", "hybrid"}, true, "Hybrid", "Global Hybrid IK solver not available"},
    {{"global_pink", "global_pink_ik"}, true, "GlobalPink", "Global Pink IK solver not available"},
    {{"global_casadi", "global_casadi_joint"}, true, "Casadi", "Global CasADi IK solver not available"},
    {{"global_closed_loop", ""}, true, "ClosedLoop", "Global Closed Loop IK solver not available"},
}};

}  // namespace

std::string constructor_local_solver_name(const std::string& local_ik_solver_type) {
  if (local_ik_solver_type == "placo") return "local_placo";
  if (local_ik_solver_type == "pink_ext") return "local_pink_ext";
  // Any other value, including empty or misspelled text, falls to the pink solver without error.
  return "local_pink";
}

std::string interpolation_solver_name(const std::string& ik_type) {
  return look_up(kLocalShortKinds, ik_type).value_or(ik_type);
}

std::string ompl_global_solver_name(const std::string& global_ik_type) {
  // Unknown values are not reported; "rrt" gives global_hybrid.
  return look_up(kOmplGlobalKinds, global_ik_type).value_or("global_hybrid");
}

bool is_local_ik_kind(const std::string& type) { return look_up(kLocalRequestKinds, type).has_value(); }

bool is_global_ik_kind(const std::string& type) { return look_up(kGlobalRequestKinds, type).has_value(); }

// value() throws std::bad_optional_access for a type outside the table, so is_local_ik_kind must
// be checked first; the same holds for the global variant below.
std::string local_kind_solver_name(const std::string& type) { return look_up(kLocalRequestKinds, type).value(); }

std::string global_kind_solver_name(const std::string& type) { return look_up(kGlobalRequestKinds, type).value(); }

std::optional<std::string> current_global_solver_name(const ik::BaseIKSolver* solver) {
  if (solver == nullptr) return std::nullopt;
  const std::string name = solver->class_name();
  // Marks are tested in table order and the first substring found decides; a class name holding
  // both Hybrid and Casadi counts as hybrid.
  for (const auto& [mark, kind] : kGlobalClassMarks)
    if (name.find(mark) != std::string::npos) return std::string(kind);
  return std::nullopt;
}

std::string global_request_kind(const std::string& type, const ik::BaseIKSolver& installed) {
  std::string kind;
  // "pink" maps to global_pink, "global_foo" passes as is, and "foo" becomes global_foo; only
  // "auto" goes on to the class-name test.
  if (const auto mapped = look_up(kGlobalShortKinds, type)) kind = *mapped;
  else if (type.starts_with("global_")) kind = type;
  else kind = "global_" + type;
  if (kind != "auto") return kind;
  const std::string name = installed.class_name();
  for (const auto& [mark, mapped] : kAutoGlobalKinds)
    if (name.find(mark) != std::string::npos) return std::string(mapped);
  return "global_hybrid";
}

const std::shared_ptr<ik::BaseIKSolver>& choose_ik_solver(const std::string& type,
                                                          const std::shared_ptr<ik::BaseIKSolver>& local,
                                                          const std::shared_ptr<ik::BaseIKSolver>& global) {
  if (type == "auto") {
    if (local) return local;
    if (global) return global;
    throw RuntimeError("No IK solver initialized");
  }
  for (const KindCheck& check : kKindChecks) {
    // A row matches on either of its names, so "hybrid" matches the global_hybrid row through its
    // second name.
    if (type != check.kinds[0] && (check.kinds[1].empty() || type != check.kinds[1])) continue;
    const std::shared_ptr<ik::BaseIKSolver>& solver = check.global ? global : local;
    // A missing solver and one of another class both give the row's unavailable message.
    if (!solver || !class_contains(solver, check.mark)) throw RuntimeError(std::string(check.unavailable));
    return solver;
  }
  // Reached only when no row names the type.
  throw InvalidArgumentError("Unknown IK solver type: " + type +
                             ". Available types: auto, pink, pink_ext, placo, global_hybrid, global_pink, "
                             "global_casadi, global_closed_loop");
}

}  // namespace plenix::manager
