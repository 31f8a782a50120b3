/*
 * Flattens the per-section initial joint positions into one joint-to-position mapping, visiting
 * sections and their joints in table order.
 */
#include "plenix/configs/core/motion_manager_config.hpp"

namespace plenix::configs {

JointMap merge_sections(const InitialJointConfiguration& sections) {
  JointMap merged;
  for (const auto& [section, joints] : sections)
    for (const auto& [joint, position] : joints) merged.insert_or_assign(joint, position);
  return merged;
}

}  // namespace plenix::configs
