#include "plenix/platform/layout/share_directory.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace plenix::platform::layout {

namespace fs = std::filesystem;

namespace {

// What the kernel appends to the name of a file that was deleted, or renamed over, since.
constexpr std::string_view kDeleted = " (deleted)";

std::string address_text(std::uintptr_t address) {
  char digits[2 * sizeof address];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), address, 16).ptr;
  return "0x" + std::string(std::begin(digits), end);
}

std::string system_message(int error) { return std::generic_category().message(error); }

// The whole of /proc/self/maps.
std::string read_maps() {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/self/maps", "re"), &std::fclose);
  if (!file) throw UnknownBinaryError("cannot open /proc/self/maps: " + system_message(errno));
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, got);
  if (std::ferror(file.get())) throw UnknownBinaryError("cannot read /proc/self/maps: " + system_message(errno));
  return text;
}

// The kernel's name of the file mapped at `address` in this process.
fs::path mapped_file(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  const std::string maps = read_maps();
  // Each line: start-end perms offset device inode [name], the name from the first '/'.
  for (std::size_t from = 0, to = 0; from < maps.size(); from = to + 1) {
    to = maps.find('\n', from);
    if (to == std::string::npos) to = maps.size();
    const std::string_view line(maps.data() + from, to - from);
    std::uintptr_t start = 0, end = 0;
    const auto dash = std::from_chars(line.data(), line.data() + line.size(), start, 16);
    if (dash.ec != std::errc() || dash.ptr == line.data() + line.size() || *dash.ptr != '-') continue;
    if (std::from_chars(dash.ptr + 1, line.data() + line.size(), end, 16).ec != std::errc()) continue;
    if (wanted < start || wanted >= end) continue;
    const std::size_t name = line.find('/');
    if (name == std::string_view::npos) break;
    // The kernel writes a line feed in a name as \012.
    std::string path(line.substr(name));
    for (std::size_t at = path.find("\\012"); at != std::string::npos; at = path.find("\\012", at + 1)) {
      path.replace(at, 4, "\n");
    }
    return path;
  }
  throw UnknownBinaryError("/proc/self/maps names no file at " + address_text(wanted));
}

// The kernel's name of the main program's file.
fs::path program_file() {
  std::error_code ec;
  fs::path name = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw UnknownBinaryError("cannot read /proc/self/exe: " + ec.message());
  return name;
}

// The file the kernel names `name`: the name resolved while a file has it (a file really
// named "x (deleted)" too), else the name the file had before it was deleted or renamed
// over, with its existing directories resolved.
fs::path running_file(const fs::path& name) {
  std::error_code ec;
  fs::path path = fs::canonical(name, ec);
  if (!ec) return path;
  std::string had = name.string();
  if (had.ends_with(kDeleted)) had.resize(had.size() - kDeleted.size());
  path = fs::weakly_canonical(had, ec);
  return ec ? fs::path(had) : path;
}

}  // namespace

fs::path binary_containing(const void* address) {
  Dl_info info{};
  link_map* object = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr) {
    throw UnknownBinaryError("no loaded binary holds the code at " +
                             address_text(reinterpret_cast<std::uintptr_t>(address)));
  }
  // The loader's names are the main program's argv[0] and the names libraries were loaded
  // by, which may be relative to a directory that was current then: the kernel's names of
  // the running files are taken instead.
  const fs::path name = object->l_name == nullptr || *object->l_name == '\0' ? program_file()
                                                                             : mapped_file(info.dli_fbase);
  if (name.is_relative()) {
    throw UnknownBinaryError("the kernel's name of the binary, '" + name.string() + "', is not an absolute path");
  }
  return running_file(name);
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

fs::path own_binary() {
  // A throwing initialiser leaves the name unset, so the next call tries again.
  static const fs::path binary = binary_containing(reinterpret_cast<const void*>(&own_binary));
  return binary;
}

fs::path share_directory() {
  return find_beside(own_binary(), {PLENIX_SHARE_FROM_LIBRARY, PLENIX_SHARE_FROM_BUILT_LIBRARY});
}

}  // namespace plenix::platform::layout
