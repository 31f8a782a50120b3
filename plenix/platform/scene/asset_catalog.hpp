#pragma once

// Files the scene server may send: the page's assets, listed once from the asset
// directory, and files registered by index (robot meshes). Requests are answered
// by lookup in these tables only; no request text ever becomes a path.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plenix::platform::scene {

class AssetCatalog {
 public:
  /// Lists the regular files below `asset_dir` (symbolic links are skipped).
  explicit AssetCatalog(const std::filesystem::path& asset_dir);

  /// File of the asset at a relative URL path ("vendor/three/three.module.js").
  std::optional<std::filesystem::path> asset(const std::string& relative_url) const;
  std::size_t asset_count() const { return assets_.size(); }

  /// Registers a file and returns its index; the same file keeps its index.
  std::size_t register_file(const std::filesystem::path& file);
  std::optional<std::filesystem::path> file(std::size_t index) const;

 private:
  std::map<std::string, std::filesystem::path> assets_;
  mutable std::mutex files_mutex_;
  std::vector<std::filesystem::path> files_;
};

/// Content type for a file name's extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace plenix::platform::scene
