/*
 * Builds the robot-description catalogue by walking the data directory and serves lookups in it.
 * read_level recurses through sorted subdirectories for a fixed number of table levels, then
 * read_variant turns the .urdf and .srdf files of each variant directory into value entries keyed
 * by attribute_of. Entry keeps its children in a vector sorted by key, so find_child and insert
 * both binary-search with lower_bound, and insert keeps that order by placing each new key at its
 * lower bound. robots() reads the catalogue once into a function-local static that every later
 * call shares.
 */
#include "plenix/platform/descriptions/catalogue.hpp"

#include <algorithm>
#include <system_error>

#include "plenix/platform/descriptions/data_directory.hpp"

namespace plenix::platform::descriptions {
namespace {

namespace fs = std::filesystem;

// Errors are reported through `ec` and end the walk quietly, so a missing or unreadable directory
// gives only what was collected before the error, possibly nothing; that is how a data directory
// without robots/ becomes an empty catalogue.
std::vector<fs::path> sorted_children(const fs::path& dir, bool directories) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (directories ? it->is_directory(ec) : it->is_regular_file(ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Attribute name of a file in the directory of `variant`, or empty when it names none.
std::string attribute_of(const std::string& variant, const fs::path& file) {
  const std::string stem = file.stem().string();
  const std::string ext = file.extension().string();
  if (ext != ".urdf" && ext != ".srdf") return {};
  const std::string kind = ext.substr(1);
  // With variant "v1", "v1.urdf" gives "urdf" and "v1_collision_spheres.urdf" gives
  // "collision_spheres_urdf"; "v2.urdf" gives empty.
  if (stem == variant) return kind;
  const std::string prefix = variant + "_";
  // The strict size test rejects a bare "v1_.urdf", which would otherwise give the attribute
  // "_urdf".
  if (stem.size() > prefix.size() && stem.compare(0, prefix.size(), prefix) == 0) {
    return stem.substr(prefix.size()) + "_" + kind;
  }
  return {};
}

Entry read_variant(const std::string& key_path, const fs::path& dir) {
  const std::string variant = dir.filename().string();
  Entry entry(key_path);
  for (const auto& file : sorted_children(dir, false)) {
    const std::string attribute = attribute_of(variant, file);
    // Files of other variants, other extensions or no matching name are skipped, not errors.
    if (!attribute.empty()) entry.insert(attribute, Entry(key_path + "/" + attribute, file));
  }
  return entry;
}

// A table whose levels below follow directories, down to `depth` levels of tables
// above the variant directories.
Entry read_level(const std::string& key_path, const fs::path& dir, int depth) {
  // From read_robots_catalogue the depths run robots 3, kind 2, model 1, so depth 0 is a variant
  // directory and its files become values.
  if (depth == 0) return read_variant(key_path, dir);
  Entry entry(key_path);
  for (const auto& child : sorted_children(dir, true)) {
    const std::string key = child.filename().string();
    entry.insert(key, read_level(key_path + "/" + key, child, depth - 1));
  }
  return entry;
}

}  // namespace

Entry::Entry(std::string key_path) : key_path_(std::move(key_path)) {}

Entry::Entry(std::string key_path, std::filesystem::path value)
    : key_path_(std::move(key_path)), value_(std::move(value)) {}

namespace {

// Works on both const and non-const children vectors, and relies on them being sorted by key;
// returns end() when the key is absent.
template <typename Children>
auto find_child(Children& children, const std::string& key) {
  auto it = std::lower_bound(children.begin(), children.end(), key,
                             [](const auto& child, const std::string& k) { return child.first < k; });
  return (it != children.end() && it->first == key) ? it : children.end();
}

}  // namespace

const Entry& Entry::operator[](const std::string& key) const {
  auto it = find_child(children_, key);
  // A value entry has no children, so indexing a value also lands here.
  if (it == children_.end()) throw LookupError("No entry '" + key + "' in '" + key_path_ + "'");
  return it->second;
}

bool Entry::contains(const std::string& key) const { return find_child(children_, key) != children_.end(); }

std::vector<std::string> Entry::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, child] : children_) out.push_back(key);
  return out;
}

const std::filesystem::path& Entry::path() const {
  if (!value_) throw LookupError("'" + key_path_ + "' is not a file entry");
  return *value_;
}

// A duplicate key replaces the old subtree. The returned reference points into the vector and is
// invalidated by a later insert that reallocates it.
Entry& Entry::insert(const std::string& key, Entry entry) {
  auto it = std::lower_bound(children_.begin(), children_.end(), key,
                             [](const auto& child, const std::string& k) { return child.first < k; });
  if (it != children_.end() && it->first == key) {
    it->second = std::move(entry);
  } else {
    it = children_.insert(it, {key, std::move(entry)});
  }
  return it->second;
}

Entry read_robots_catalogue(const std::filesystem::path& data_dir) {
  // robots / kind / model / variant
  return read_level("robots", data_dir / "robots", 3);
}

const Entry& robots() {
  // Static initialisation runs once and is thread-safe; if reading throws, for example LookupError
  // from data_directory(), the next call tries again.
  static const Entry catalogue = read_robots_catalogue(data_directory());
  return catalogue;
}

}  // namespace plenix::platform::descriptions
