#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plenix/core/ordered_map.hpp"

namespace plenix::platform::descriptions {
class Entry;
}

namespace plenix::configs {

/// The description files of one robot type.
struct DescriptionPaths {
  /// URDF with collision spheres.
  std::filesystem::path urdf_path{};
  std::filesystem::path srdf_path{};

  bool operator==(const DescriptionPaths&) const = default;
};

/// The paths of the nine robot types in `robots` (the catalogue's "robots" table): for each,
/// robots / "humanoid" / model / robot type / "collision_spheres_urdf" and "srdf". A missing
/// entry throws KeyError with the catalogue's lookup error nested.
OrderedMap<std::string, DescriptionPaths> read_description_paths(const platform::descriptions::Entry& robots);

/// Reads the paths of the nine robot types from the robot-description catalogue and keeps them
/// for `description_paths`. A missing catalogue entry propagates the catalogue's lookup error
/// and keeps nothing.
void load_description_paths();

/// The paths of `robot_type` kept by `load_description_paths`; RuntimeError before they were
/// read, KeyError for a text that is not one of the nine robot types.
const DescriptionPaths& description_paths(std::string_view robot_type);

}  // namespace plenix::configs
