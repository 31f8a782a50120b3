/*
 * Gives the base IK record clone and equality with T = IKConfig, so it never equals a derived
 * record.
 */
#include "plenix/configs/ik/ik_config.hpp"

namespace plenix::configs {

std::shared_ptr<IKConfig> IKConfig::clone() const { return detail::clone_record(*this); }

bool IKConfig::equals(const IKConfig& other) const { return detail::equal_records(*this, other); }

}  // namespace plenix::configs
