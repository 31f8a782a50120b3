#include "plenix/platform/layout/share_directory.hpp"

#include <dlfcn.h>

#include <system_error>

namespace plenix::platform::layout {

namespace fs = std::filesystem;

fs::path binary_containing(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return {};
  std::error_code ec;
  fs::path path = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : path;
}

fs::path find_beside(const fs::path& binary, const std::vector<fs::path>& candidates) {
  if (binary.empty()) return {};
  for (const fs::path& relative : candidates) {
    std::error_code ec;
    const fs::path dir = binary.parent_path() / relative;
    if (!fs::is_directory(dir, ec)) continue;
    fs::path resolved = fs::canonical(dir, ec);
    if (!ec) return resolved;
  }
  return {};
}

fs::path share_directory() {
  return find_beside(binary_containing(reinterpret_cast<const void*>(&share_directory)),
                     {PLENIX_SHARE_FROM_LIBRARY, PLENIX_SHARE_FROM_BUILT_LIBRARY});
}

}  // namespace plenix::platform::layout
