/*
 * Builds the public solver-name list once, on first call; the whole-body solver joins only when
 * compiled in.
 */
#include "plenix/ik/ik.hpp"

namespace plenix::ik {

const std::vector<std::string>& exported_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list{"BaseIKSolver", "LocalPinkIKSolver"};
    if (PLACO_AVAILABLE) list.emplace_back("LocalPlacoIKSolver");
    return list;
  }();
  return names;
}

}  // namespace plenix::ik
