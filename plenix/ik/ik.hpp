#pragma once

#include <string>
#include <vector>

#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/ik/placo_ik.hpp"
#include "plenix/ik/placo_available.hpp"

namespace plenix::ik {

/// The package's public solver names: "BaseIKSolver", "LocalPinkIKSolver", and
/// "LocalPlacoIKSolver" when the whole-body solver is available.
const std::vector<std::string>& exported_names();

}  // namespace plenix::ik
