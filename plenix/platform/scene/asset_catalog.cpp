/*
 * Maps request paths to files on disk and turns each file into a ServedFile once per successful
 * read. Assets come from one recursive listing made in the constructor and never change
 * afterwards. Registered files live in an append-only vector whose positions are their indices.
 * served() caches the read and compressed form per path, with one mutex for the cache map and one
 * per entry.
 */
#include "plenix/platform/scene/asset_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "plenix/platform/scene/gzip.hpp"

namespace plenix::platform::scene {

namespace fs = std::filesystem;

AssetCatalog::AssetCatalog(const fs::path& asset_dir) {
  std::error_code ec;
  // A missing or unreadable directory leaves the catalog empty, and an error during the walk stops
  // the listing with what was found so far.
  if (!fs::is_directory(asset_dir, ec)) return;
  for (fs::recursive_directory_iterator it(asset_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    // Keys use forward slashes relative to the directory ("vendor/three/three.module.js"), so
    // lookup in asset() is an exact string match.
    assets_[fs::relative(it->path(), asset_dir).generic_string()] = it->path();
  }
}

std::optional<fs::path> AssetCatalog::asset(const std::string& relative_url) const {
  auto it = assets_.find(relative_url);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

std::size_t AssetCatalog::register_file(const fs::path& file) {
  // Normalizing first makes "meshes/../meshes/a.stl" and "meshes/a.stl" share one index; entries
  // are never removed, so indices stay valid.
  const fs::path absolute = fs::absolute(file).lexically_normal();
  std::lock_guard lock(files_mutex_);
  auto it = std::find(files_.begin(), files_.end(), absolute);
  if (it != files_.end()) return static_cast<std::size_t>(it - files_.begin());
  files_.push_back(absolute);
  return files_.size() - 1;
}

std::optional<fs::path> AssetCatalog::file(std::size_t index) const {
  std::lock_guard lock(files_mutex_);
  if (index >= files_.size()) return std::nullopt;
  return files_[index];
}

namespace {

bool compressible(const std::string& content_type) {
  return content_type.rfind("text/", 0) == 0 || content_type == "application/json" ||
         content_type == "model/vnd.collada+xml";
}

std::shared_ptr<const ServedFile> read_served_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return nullptr;
  auto served = std::make_shared<ServedFile>();
  served->content_type = content_type_for(file);
  served->body = std::move(bytes).str();
  if (compressible(served->content_type)) {
    std::optional<std::string> gzip = gzip_compress(served->body);
    if (gzip && gzip->size() < served->body.size()) served->gzip_body = std::move(gzip);
  }
  return served;
}

}  // namespace

std::shared_ptr<const ServedFile> AssetCatalog::served(const fs::path& file) const {
  Prepared* entry = nullptr;
  {
    std::lock_guard lock(prepared_mutex_);
    // Entries are never erased and live behind unique_ptr, so the raw pointer stays valid after
    // the map lock is released.
    auto& slot = prepared_[file];
    if (!slot) slot = std::make_unique<Prepared>();
    entry = slot.get();
  }
  // One reader per file; requests for other files go on meanwhile.
  std::lock_guard lock(entry->mutex);
  // A failed read leaves the entry empty, so the next call tries again; only successful reads are
  // counted.
  if (!entry->file) {
    entry->file = read_served_file(file);
    if (entry->file) {
      std::lock_guard count_lock(prepared_mutex_);
      ++prepared_count_;
    }
  }
  return entry->file;
}

std::size_t AssetCatalog::prepared_count() const {
  std::lock_guard lock(prepared_mutex_);
  return prepared_count_;
}

std::string content_type_for(const fs::path& file) {
  std::string ext = file.extension().string();
  // Lowercased first, so "MESH.DAE" gets the same type as "mesh.dae"; a name without extension
  // falls through to application/octet-stream.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".dae") return "model/vnd.collada+xml";
  if (ext == ".obj" || ext == ".mtl") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace plenix::platform::scene
