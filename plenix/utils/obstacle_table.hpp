#pragma once

#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::utils {

/// One external obstacle in a handle's collision model: its objects and where they sit.
struct ObstacleEntry {
  /// The obstacle's geometry objects in the collision model, in the file's order.
  std::vector<platform::rigid::GeometryIndex> geometry_indices;
  /// Placement of each object relative to the obstacle's root, same order.
  std::vector<platform::rigid::SE3> offsets;
  /// World pose of the obstacle's root.
  platform::rigid::SE3 root;
};

/// Obstacle name prefix to its entry, in the order the obstacles were added.
using ObstacleTable = OrderedMap<std::string, ObstacleEntry>;

/// True when the object at `index` belongs to one of the table's obstacles.
bool is_obstacle_geometry(const ObstacleTable& table, platform::rigid::GeometryIndex index);

}  // namespace plenix::utils
