#pragma once

#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::configs {

// Range checks of the local IK records, run where a record builds a solver. Each failure is
// an InvalidArgumentError naming the record and the field:
// "LocalPinkIKConfig.dt must be positive and finite, got 0.0."

/// dt, collision_pairs, collision_margin, safety_buffer and the damping weights of a
/// LocalPinkIKConfig (or a record derived from it, named by its own type).
void check_local_pink_ik_config(const LocalPinkIKConfig& record);

/// dt, collision_margin, collision_trigger (not below the margin) and the four task weights.
void check_local_placo_ik_config(const LocalPlacoIKConfig& record);

}  // namespace plenix::configs
