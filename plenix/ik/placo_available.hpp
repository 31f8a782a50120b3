#pragma once

namespace plenix::ik {

/// True when the whole-body solver (LocalPlacoIKSolver) is built into the library.
#ifdef PLENIX_WITH_PLACO
inline constexpr bool PLACO_AVAILABLE = true;
#else
inline constexpr bool PLACO_AVAILABLE = false;
#endif

}  // namespace plenix::ik
