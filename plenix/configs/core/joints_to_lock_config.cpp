/*
 * Maps body regions to and from their member names, builds the shipped joint-group table, and
 * turns a JointsToLockConfig into the flat list of joints to lock. get_joints_to_lock walks
 * active_groups, filters them through unavailable_regions, expands each through default_groups,
 * then appends additional_joints; add_group and get_group write and read that same table.
 */
#include "plenix/configs/core/joints_to_lock_config.hpp"

#include <algorithm>
#include <cctype>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"

namespace plenix::configs {
namespace {

constexpr std::array<std::string_view, 7> kRegionNames = {"HEAD",       "LEFT_ARM", "RIGHT_ARM", "LEFT_HAND",
                                                          "RIGHT_HAND", "TORSO",    "BASE"};

// Lower-cases each byte through unsigned char, since std::tolower on a negative char value is
// undefined; add_group turns "LEFT_HAND" into "left_hand".
std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool contains(const std::vector<JointRegion>& regions, JointRegion region) {
  return std::find(regions.begin(), regions.end(), region) != regions.end();
}

}  // namespace

std::string_view joint_region_name(JointRegion region) {
  // Enumerators start at 1 while the name array starts at 0, hence the minus one: TORSO (6) reads
  // index 5. A cast value outside 1..7 makes at() throw std::out_of_range.
  return kRegionNames.at(static_cast<std::size_t>(region) - 1);
}

JointRegion joint_region_from_name(std::string_view name) {
  // Exact, case-sensitive match: "HEAD" gives HEAD, while "head" falls through to a KeyError
  // holding the quoted text.
  for (JointRegion region : ALL_JOINT_REGIONS)
    if (joint_region_name(region) == name) return region;
  throw KeyError("'" + std::string(name) + "'");
}

JointGroupTable default_joint_groups() {
  return {
      {JointRegion::HEAD, {"head", {"head_j1", "head_j2", "head_j3"}, "Head joints"}},
      {JointRegion::LEFT_ARM,
       {"left_arm", {"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5", "L_arm_j6", "L_arm_j7"}, "Left arm joints"}},
      {JointRegion::RIGHT_ARM,
       {"right_arm", {"R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4", "R_arm_j5", "R_arm_j6", "R_arm_j7"}, "Right arm joints"}},
      {JointRegion::LEFT_HAND,
       {"left_hand", {"L_th_j1", "L_ff_j1", "L_mf_j1", "L_rf_j1", "L_lf_j1", "L_th_j0"}, "Left hand joints"}},
      {JointRegion::RIGHT_HAND,
       {"right_hand", {"R_th_j1", "R_ff_j1", "R_mf_j1", "R_rf_j1", "R_lf_j1", "R_th_j0"}, "Right hand joints (k7m2)"}},
      {JointRegion::TORSO, {"torso", {"torso_j1", "torso_j2", "torso_j3"}, "Torso joints"}},
      {JointRegion::BASE,
       {"base", {"B_wheel_j1", "R_wheel_j1", "L_wheel_j1", "B_wheel_j2", "R_wheel_j2", "L_wheel_j2"}, "Base/wheel joints"}},
  };
}

std::vector<std::string> JointsToLockConfig::get_joints_to_lock() const {
  std::vector<std::string> joints;
  for (JointRegion region : active_groups) {
    // The unavailable test comes before the table lookup, so an unavailable region is skipped even
    // when the table holds its group; an active region with no group in the table adds nothing and
    // logs nothing.
    if (contains(unavailable_regions, region)) {
      log_warning("Joint region " + std::string(joint_region_name(region)) +
                  " is not available for this robot type. Skipping.");
      continue;
    }
    if (default_groups.contains(region)) {
      const auto& group = default_groups.at(region).joints;
      joints.insert(joints.end(), group.begin(), group.end());
    }
  }
  // Additional joints are appended unfiltered: active {HEAD, TORSO} with additional {"Lift"}
  // yields head_j1..head_j3, torso_j1..torso_j3, Lift.
  joints.insert(joints.end(), additional_joints.begin(), additional_joints.end());
  return joints;
}

void JointsToLockConfig::add_group(JointRegion region, std::vector<std::string> joints,
                                   std::optional<std::string> description) {
  default_groups.insert_or_assign(
      region, JointGroup{lower_case(joint_region_name(region)), std::move(joints), std::move(description)});
}

std::optional<JointGroup> JointsToLockConfig::get_group(JointRegion region) const {
  if (!default_groups.contains(region)) return std::nullopt;
  // Returns a copy, so editing the result leaves the table unchanged.
  return default_groups.at(region);
}

}  // namespace plenix::configs
