#pragma once

// Catalogue of robot description files, looked up by key:
//   robots()["humanoid"][model][variant]["collision_spheres_urdf"].path()
//
// The tree mirrors the data directory: robots/<kind>/<model>/<variant>/ holds the files
// of one robot variant. In a variant directory "<variant>.srdf" gives the attribute
// "srdf", "<variant>.urdf" gives "urdf", and "<variant>_<name>.urdf" gives "<name>_urdf"
// (so "<variant>_collision_spheres.urdf" is "collision_spheres_urdf").

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plenix::platform::descriptions {

/// A key that the catalogue does not hold, or a value asked for on a table (or the reverse).
class LookupError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

/// One node of the catalogue: a table of named entries, or a value (a file path).
class Entry {
 public:
  /// An empty table named by its key path, e.g. "robots/humanoid".
  explicit Entry(std::string key_path);
  /// A value: the path of one file.
  Entry(std::string key_path, std::filesystem::path value);

  /// The entry under `key`. Throws LookupError "No entry '{key}' in '{key_path}'"
  /// when there is none, or when this entry is a value.
  const Entry& operator[](const std::string& key) const;
  bool contains(const std::string& key) const;
  /// Keys of a table in sorted order; empty for a value.
  std::vector<std::string> keys() const;

  bool is_value() const { return value_.has_value(); }
  /// The file path of a value. Throws LookupError "'{key_path}' is not a file entry" on a table.
  const std::filesystem::path& path() const;
  const std::string& key_path() const { return key_path_; }

  /// Adds (or replaces) a child entry and returns it.
  Entry& insert(const std::string& key, Entry entry);

 private:
  std::string key_path_;
  std::optional<std::filesystem::path> value_;
  std::vector<std::pair<std::string, Entry>> children_;  ///< sorted by key
};

/// The catalogue "robots" of a data directory, read from disk now. A directory without
/// robots/ gives an empty catalogue, so every lookup in it fails.
Entry read_robots_catalogue(const std::filesystem::path& data_dir);

/// The catalogue "robots" of data_directory(), read once on first use and shared; throws
/// LookupError (see checked_data_directory) while no data directory is found.
const Entry& robots();

}  // namespace plenix::platform::descriptions
