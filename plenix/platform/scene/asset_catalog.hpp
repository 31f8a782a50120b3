#pragma once

// Files the scene server may send: the page's assets, listed once from the asset
// directory, and files registered by index (robot meshes). Requests are answered
// by lookup in these tables only; no request text ever becomes a path. Each file is
// read, and compressed, once.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plenix::platform::scene {

/// A file as the server sends it.
struct ServedFile {
  std::string content_type;
  std::string body;
  /// The body gzip-compressed, for text types when that makes it smaller.
  std::optional<std::string> gzip_body;
};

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

  /// The served form of `file` (an asset or a registered file): read and compressed on the
  /// first call, then kept; nullptr while the file cannot be read.
  std::shared_ptr<const ServedFile> served(const std::filesystem::path& file) const;
  /// Files read and prepared so far.
  std::size_t prepared_count() const;

 private:
  struct Prepared {
    std::mutex mutex;
    std::shared_ptr<const ServedFile> file;
  };

  std::map<std::string, std::filesystem::path> assets_;
  mutable std::mutex files_mutex_;
  std::vector<std::filesystem::path> files_;
  mutable std::mutex prepared_mutex_;
  mutable std::map<std::filesystem::path, std::unique_ptr<Prepared>> prepared_;
  mutable std::size_t prepared_count_ = 0;
};

/// Content type for a file name's extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace plenix::platform::scene
