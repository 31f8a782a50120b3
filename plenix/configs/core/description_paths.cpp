/*
 * Loads and serves the collision-sphere URDF and SRDF paths for each robot type known to
 * ROBOT_TYPE_TABLE. load_description_paths reads the description catalogue and replaces one
 * shared, mutex-guarded table. description_paths looks entries up in that table and fails if it
 * was never loaded, so a load must come first.
 */
#include "plenix/configs/core/description_paths.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "plenix/configs/core/robot_types.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/utils/engine_errors.hpp"

namespace plenix::configs {
namespace {

struct PathTable {
  std::mutex mutex;
  // Empty until the first load_description_paths, which is how description_paths tells "not
  // loaded" apart from an empty table.
  std::optional<OrderedMap<std::string, DescriptionPaths>> paths;
};

PathTable& table() {
  static PathTable instance;
  return instance;
}

OrderedMap<std::string, DescriptionPaths> read_catalogue_paths(const platform::descriptions::Entry& robots) {
  OrderedMap<std::string, DescriptionPaths> paths;
  for (const auto& [robot_type, model] : ROBOT_TYPE_TABLE) {
    // Each variant is found under humanoid, then its model, then its robot type, with both names
    // taken from ROBOT_TYPE_TABLE.
    const auto& variant = robots["humanoid"][std::string(model)][std::string(robot_type)];
    paths.insert_or_assign(std::string(robot_type),
                           DescriptionPaths{variant["collision_spheres_urdf"].path(), variant["srdf"].path()});
  }
  return paths;
}

}  // namespace

OrderedMap<std::string, DescriptionPaths> read_description_paths(const platform::descriptions::Entry& robots) {
  return utils::with_library_errors([&] { return read_catalogue_paths(robots); });
}

void load_description_paths() {
  // The catalogue is read before the lock is taken. If the read throws, the previous table stays
  // in place.
  OrderedMap<std::string, DescriptionPaths> paths = read_description_paths(platform::descriptions::robots());
  std::lock_guard lock(table().mutex);
  table().paths = std::move(paths);
}

const DescriptionPaths& description_paths(std::string_view robot_type) {
  PathTable& t = table();
  std::lock_guard lock(t.mutex);
  if (!t.paths) throw RuntimeError("Robot description paths are not loaded.");
  // The returned reference points into the shared table and remains in use after the lock is
  // released.
  return t.paths->at(std::string(robot_type));
}

}  // namespace plenix::configs
