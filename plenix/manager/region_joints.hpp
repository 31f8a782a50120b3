#pragma once

#include <Eigen/Core>
#include <functional>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"

namespace plenix {
class MotionManager;
}

namespace plenix::manager {

/// The texts one body region reports with.
struct RegionMessages {
  std::string all_locked;                              // warning: nothing can be set
  std::function<std::string(std::size_t)> bad_length;  // error text for a sequence of this many values
  std::string inactive;                                // warning: a range end cannot be read
};

/// Writes the region's given values into the manager's current joint mapping and sets it:
/// values for locked joints are skipped; a sequence must hold one value per table joint.
void set_region_joints(MotionManager& manager, const std::vector<std::string>& table, const Eigen::VectorXd& values,
                       const RegionMessages& messages);
void set_region_joints(MotionManager& manager, const std::vector<std::string>& table, const JointMap& values,
                       const RegionMessages& messages);

/// The configuration vector from the index of the table's first joint through its last;
/// empty (with the inactive warning) when either end is locked.
Eigen::VectorXd region_index_range(MotionManager& manager, const std::vector<std::string>& table,
                                   const RegionMessages& messages);

/// The values of the table's active joints, in table order.
Eigen::VectorXd region_active_values(MotionManager& manager, const std::vector<std::string>& table);

}  // namespace plenix::manager
