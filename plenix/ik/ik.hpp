#pragma once

#include <string>
#include <vector>

#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/pink_ik.hpp"

namespace plenix::ik {

/// True when the whole-body solver (LocalPlacoIKSolver) is built into the library.
#ifdef PLENIX_WITH_PLACO
inline constexpr bool PLACO_AVAILABLE = true;
#else
inline constexpr bool PLACO_AVAILABLE = false;
#endif

/// The package's public solver names: "BaseIKSolver", "LocalPinkIKSolver", and
/// "LocalPlacoIKSolver" when the whole-body solver is available.
const std::vector<std::string>& exported_names();

}  // namespace plenix::ik
