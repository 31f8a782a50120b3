#include "plenix/platform/layout/share_directory.hpp"

#include <dlfcn.h>
#include <link.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace plenix::platform::layout {

namespace fs = std::filesystem;

namespace {

// The kernel's name of the file mapped at `address` in this process; empty when there is none.
fs::path mapped_file(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  // Each line: start-end perms offset device inode [name], the name from the first '/'.
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0, end = 0;
    const char* const text = line.data();
    const auto dash = std::from_chars(text, text + line.size(), start, 16);
    if (dash.ec != std::errc() || *dash.ptr != '-') continue;
    if (std::from_chars(dash.ptr + 1, text + line.size(), end, 16).ec != std::errc()) continue;
    if (wanted < start || wanted >= end) continue;
    const std::size_t name = line.find('/');
    if (name == std::string::npos) return {};
    // The kernel writes a line feed in a name as \012.
    std::string path = line.substr(name);
    for (std::size_t at = path.find("\\012"); at != std::string::npos; at = path.find("\\012", at + 1)) {
      path.replace(at, 4, "\n");
    }
    return path;
  }
  return {};
}

}  // namespace

fs::path binary_containing(const void* address) {
  Dl_info info{};
  link_map* object = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr) {
    return {};
  }
  // The loader's names are the main program's argv[0] and the names libraries were loaded
  // by, which may be relative to a directory that was current then: the kernel's names of
  // the running files are taken instead.
  std::error_code ec;
  const fs::path running = object->l_name == nullptr || *object->l_name == '\0'
                               ? fs::read_symlink("/proc/self/exe", ec)
                               : mapped_file(info.dli_fbase);
  if (ec || running.empty() || running.is_relative()) return {};
  fs::path path = fs::canonical(running, ec);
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
