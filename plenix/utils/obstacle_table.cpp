#include "plenix/utils/obstacle_table.hpp"

#include <algorithm>

namespace plenix::utils {

bool is_obstacle_geometry(const ObstacleTable& table, platform::rigid::GeometryIndex index) {
  for (const auto& [prefix, entry] : table) {
    if (std::find(entry.geometry_indices.begin(), entry.geometry_indices.end(), index) != entry.geometry_indices.end())
      return true;
  }
  return false;
}

}  // namespace plenix::utils
