#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenix/configs/record_map.hpp"

namespace plenix::configs {

/// Body regions whose joints can be locked together.
enum class JointRegion { HEAD = 1, LEFT_ARM = 2, RIGHT_ARM = 3, LEFT_HAND = 4, RIGHT_HAND = 5, TORSO = 6, BASE = 7 };

/// Every region, in declaration order.
inline constexpr std::array<JointRegion, 7> ALL_JOINT_REGIONS = {
    JointRegion::HEAD,       JointRegion::LEFT_ARM, JointRegion::RIGHT_ARM, JointRegion::LEFT_HAND,
    JointRegion::RIGHT_HAND, JointRegion::TORSO,    JointRegion::BASE};

/// The member name of a region ("LEFT_HAND").
std::string_view joint_region_name(JointRegion region);

/// The region with exactly this member name; KeyError for any other text.
JointRegion joint_region_from_name(std::string_view name);

/// A named list of related joints, in locking order.
struct JointGroup {
  std::string name{};
  std::vector<std::string> joints{};
  std::optional<std::string> description{};

  bool operator==(const JointGroup&) const = default;
};

using JointGroupTable = RecordMap<JointRegion, JointGroup>;

/// The group of every region as shipped: hand groups hold the five-finger hand's j1 joints
/// and the thumb's j0 joint.
JointGroupTable default_joint_groups();

/// Which joints are removed from the planning model: the groups of the active regions, then
/// single additional joints. A record built with its defaults locks nothing.
struct JointsToLockConfig {
  JointGroupTable default_groups = default_joint_groups();
  std::vector<JointRegion> active_groups{};
  std::vector<std::string> additional_joints{};
  /// Regions the robot type lacks; an active region listed here is skipped with a warning.
  std::vector<JointRegion> unavailable_regions{};

  /// Joints of the active groups in list order, then the additional joints. Nothing is merged:
  /// a region listed twice contributes its joints twice.
  std::vector<std::string> get_joints_to_lock() const;

  /// Stores a group named after the region (lower case) under it, replacing any group there.
  /// Does not make the region active.
  void add_group(JointRegion region, std::vector<std::string> joints,
                 std::optional<std::string> description = std::nullopt);

  /// The region's group, or nothing when the table has none.
  std::optional<JointGroup> get_group(JointRegion region) const;

  bool operator==(const JointsToLockConfig&) const = default;
};

}  // namespace plenix::configs
