#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plenix {

/// Loads the benchmark package through `load_package` (which returns the package's own
/// export list). Returns the library's export list: {"benchmarks"} when the package loaded,
/// empty when it failed with a missing-component error; other errors propagate.
std::vector<std::string> load_benchmarks_guarded(const std::function<std::vector<std::string>()>& load_package);

}  // namespace plenix
