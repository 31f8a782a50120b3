/*
 * Reads and writes one body region's joints, given as an ordered table of names, through a motion
 * manager. A joint counts as active when the manager's name-to-index table holds it. Writes copy
 * the manager's whole current mapping, overwrite the region's entries and set it back, so joints
 * outside the region keep their values.
 */
#include "plenix/manager/region_joints.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::manager {
namespace {

const utils::JointIndexMap& index_table(const MotionManager& manager) {
  const auto& table = manager.joint_name_to_q_idx_dict();
  // The table is optional on the manager; using it before it exists is an error rather than an
  // empty lookup.
  if (!table) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  return *table;
}

// False (after the warning) when no joint of the region is active.
bool any_active(const MotionManager& manager, const std::vector<std::string>& table, const RegionMessages& messages) {
  const auto& index = index_table(manager);
  for (const auto& name : table)
    if (index.contains(name)) return true;
  log_warning(messages.all_locked);
  return false;
}

}  // namespace

void set_region_joints(MotionManager& manager, const std::vector<std::string>& table, const Eigen::VectorXd& values,
                       const RegionMessages& messages) {
  if (!any_active(manager, table, messages)) return;
  JointMap mapping = manager.get_joint_pos_dict();
  // The length is checked only after the all-locked test, so a wrong-length sequence for a fully
  // locked region just returns after the warning.
  if (static_cast<std::size_t>(values.size()) != table.size())
    throw InvalidArgumentError(messages.bad_length(static_cast<std::size_t>(values.size())));
  const auto& index = index_table(manager);
  // values[i] belongs to table[i]; values for locked joints are dropped.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (index.contains(table[i])) mapping.insert_or_assign(table[i], values[static_cast<Eigen::Index>(i)]);
  manager.set_joint_pos(mapping);
}

void set_region_joints(MotionManager& manager, const std::vector<std::string>& table, const JointMap& values,
                       const RegionMessages& messages) {
  if (!any_active(manager, table, messages)) return;
  JointMap mapping = manager.get_joint_pos_dict();
  const auto& index = index_table(manager);
  // Names absent from values keep their current position; extra keys in values are ignored.
  for (const auto& name : table)
    if (values.contains(name) && index.contains(name)) mapping.insert_or_assign(name, values.at(name));
  manager.set_joint_pos(mapping);
}

Eigen::VectorXd region_index_range(MotionManager& manager, const std::vector<std::string>& table,
                                   const RegionMessages& messages) {
  const Eigen::VectorXd q = manager.get_joint_pos();
  const auto& index = index_table(manager);
  if (table.empty() || !index.contains(table.front()) || !index.contains(table.back())) {
    log_warning(messages.inactive);
    return Eigen::VectorXd();
  }
  const int first = index.at(table.front());
  const int last = index.at(table.back());
  if (last < first) {
    log_warning(messages.inactive);
    return Eigen::VectorXd();
  }
  // Requires the region's joints to sit contiguously between the two ends; first index 7 and last
  // 12 give the six values q[7..12].
  return q.segment(first, last - first + 1);
}

Eigen::VectorXd region_active_values(MotionManager& manager, const std::vector<std::string>& table) {
  const JointMap mapping = manager.get_joint_pos_dict();
  std::vector<double> values;
  for (const auto& name : table)
    if (mapping.contains(name)) values.push_back(mapping.at(name));
  // Constructing a VectorXd from the Map copies the data, so the local buffer may go out of scope.
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace plenix::manager
