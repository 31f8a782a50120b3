#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace plenix::benchmarks {

inline constexpr const char* kDescription = "Plenix benchmark system for performance testing and validation.";

/// A benchmark component: its exported name and how to load it (throws when unavailable).
struct Component {
  std::string name;
  std::function<void()> load;
};

/// The components this build provides, in load order.
std::vector<Component> built_components();

/// Loads `components` in order and returns the package's export list. A missing
/// component stops the load: one warning line goes to `out` and the list is empty.
/// Any other error propagates.
std::vector<std::string> load_package(const std::vector<Component>& components, std::ostream& out);

}  // namespace plenix::benchmarks
