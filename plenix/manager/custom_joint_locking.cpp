/*
 * Builds a joint-locking record from an optional existing record plus caller-supplied joints and
 * region names. build_custom_joints_to_lock copies the carried-over parts of the source into a
 * fresh record, then appends active groups in a fixed order: BASE first for the explicit joints,
 * then each recognised region in the caller's order. find_region and region_names both walk
 * ALL_JOINT_REGIONS, so the names that are accepted and the names listed in the warning come from
 * the same list.
 */
#include "plenix/manager/custom_joint_locking.hpp"

#include <algorithm>
#include <cctype>

#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"

namespace plenix::manager {
namespace {

using configs::JointRegion;

// The lambda takes unsigned char so bytes above 127 reach std::toupper as non-negative values;
// conversion is byte by byte in the current C locale.
std::string upper_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Compares each region's name with the upper-cased input, so matching ignores case only for region
// names that are themselves upper case; the first match in ALL_JOINT_REGIONS wins.
std::optional<JointRegion> find_region(const std::string& name) {
  const std::string wanted = upper_case(name);
  for (JointRegion region : configs::ALL_JOINT_REGIONS)
    if (configs::joint_region_name(region) == wanted) return region;
  return std::nullopt;
}

std::vector<std::string> region_names() {
  std::vector<std::string> names;
  for (JointRegion region : configs::ALL_JOINT_REGIONS) names.emplace_back(configs::joint_region_name(region));
  return names;
}

}  // namespace

configs::JointsToLockConfig build_custom_joints_to_lock(
    const std::optional<configs::JointsToLockConfig>& current,
    const std::optional<std::vector<std::string>>& joints_to_lock,
    const std::optional<std::vector<std::string>>& joint_regions_to_lock) {
  const configs::JointsToLockConfig source = current.value_or(configs::JointsToLockConfig{});
  // Starts empty, so the source's active groups and any groups other than the two hands are
  // dropped; only what is copied below survives.
  configs::JointsToLockConfig record;
  record.additional_joints = source.additional_joints;
  record.unavailable_regions = source.unavailable_regions;
  // A hand with no group in the source is skipped, and copied hand groups are not added to
  // active_groups.
  for (JointRegion hand : {JointRegion::LEFT_HAND, JointRegion::RIGHT_HAND})
    if (auto group = source.get_group(hand)) record.add_group(hand, group->joints, group->description);

  if (joints_to_lock) {
    // A present but empty list still creates and activates the BASE group.
    record.add_group(JointRegion::BASE, *joints_to_lock, "Custom joints specified by user");
    record.active_groups.push_back(JointRegion::BASE);
    log_info("Custom joints to lock: " + markup_escape(format_names(*joints_to_lock)));
  }
  if (joint_regions_to_lock) {
    for (const std::string& name : *joint_regions_to_lock) {
      if (auto region = find_region(name)) {
        // Names are not de-duplicated: "left_hand" and "LEFT_HAND" would push the same region
        // twice.
        record.active_groups.push_back(*region);
        log_info("Locking joint region: " + markup_escape(name));
      } else {
        // Unknown names only log; the call never fails on them.
        log_warning("Unknown joint region: " + markup_escape(name) +
                    ". Available regions: " + markup_escape(format_names(region_names())));
      }
    }
  }
  return record;
}

}  // namespace plenix::manager
