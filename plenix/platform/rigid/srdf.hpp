#pragma once

// Disabled collision pairs from an SRDF file.

#include <cstddef>
#include <string>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

/// One `<disable_collisions link1 link2 reason/>` entry.
struct DisabledCollision {
  std::string link1;
  std::string link2;
  std::string reason;
  bool operator==(const DisabledCollision&) const = default;
};

/// Reads the disable_collisions entries of an SRDF, in file order. Throws
/// InvalidArgumentError unless the path ends in ".srdf", FileNotFoundError
/// ("File not found: {path}") when it does not exist, ParseError for malformed
/// XML or an entry without link1/link2.
std::vector<DisabledCollision> read_disabled_collisions(const std::string& srdf_path);

/// Removes every pair whose two objects hang on the two links of an entry
/// (by BODY frame, either order). Entries naming an unknown link, or a link
/// paired with itself, are skipped. The geometry model is left unchanged when
/// reading fails. Returns the number of pairs removed.
std::size_t remove_collision_pairs(const Model& model, GeometryModel& geometry_model, const std::string& srdf_path);

}  // namespace plenix::platform::rigid
