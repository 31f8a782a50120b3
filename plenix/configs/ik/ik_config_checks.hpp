#pragma once

#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::configs {

// Range checks of the IK records, run where a record builds a solver. Each failure is
// an InvalidArgumentError naming the record and the field:
// "LocalPinkIKConfig.dt must be positive and finite, got 0.0."

/// dt, collision_pairs, collision_margin, safety_buffer and the damping weights of a
/// LocalPinkIKConfig (or a record derived from it, named by its own type).
void check_local_pink_ik_config(const LocalPinkIKConfig& record);

/// dt, collision_margin, collision_trigger (not below the margin) and the four task weights.
void check_local_placo_ik_config(const LocalPlacoIKConfig& record);

/// collision_penalty, max_iterations, num_samples and pose_error_threshold (infinity allowed:
/// no bound beyond the solver's accuracy).
void check_global_hybrid_ik_config(const GlobalHybridIKConfig& record);

/// num_samples, pose_error_threshold, max_iterations and convergence_threshold; the nested
/// local record is checked by the solver it builds.
void check_global_pink_ik_config(const GlobalPinkIKConfig& record);

/// error_threshold, max_iterations, dt and damping_factor.
void check_global_closed_loop_ik_config(const GlobalClosedLoopIKConfig& record);

/// collision_threshold, rot_weight, the two error thresholds (the orientation one at most
/// pi), max_iterations and the two penalties.
void check_global_casadi_joint_ik_config(const GlobalCasadiJointIKConfig& record);

}  // namespace plenix::configs
