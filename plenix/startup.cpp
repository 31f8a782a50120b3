/*
 * Calls the package loader and turns a missing-component failure into an empty export list.
 */
#include "plenix/startup.hpp"

#include "plenix/core/errors.hpp"

namespace plenix {

std::vector<std::string> load_benchmarks_guarded(const std::function<std::vector<std::string>()>& load_package) {
  try {
    load_package();
  } catch (const MissingComponentError&) {
    return {};
  }
  return {"benchmarks"};
}

}  // namespace plenix
