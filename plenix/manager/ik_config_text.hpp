#pragma once

#include <string>

#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::manager {

/// The text form of an IK record: its type name and its fields with their values,
/// "LocalPinkIKConfig(solver_name='local_pink', target_frames=['L_ee', 'R_ee'], dt=0.02, ...)".
std::string ik_config_text(const configs::IKConfig& config);

}  // namespace plenix::manager
