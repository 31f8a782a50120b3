#include "plenix/platform/descriptions/data_directory.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace plenix::platform::descriptions {
namespace {

// File of the executable or shared library that contains this function.
std::filesystem::path own_binary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_binary), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace

std::filesystem::path installed_data_directory(const std::filesystem::path& library_path) {
  return library_path.parent_path().parent_path() / "share" / "plenix" / "data";
}

std::filesystem::path data_directory() {
  if (const char* env = std::getenv(kDataDirectoryVariable); env != nullptr && *env != '\0') {
    return std::filesystem::path(env);
  }
  const auto binary = own_binary();
  if (!binary.empty()) {
    std::error_code ec;
    const auto installed = installed_data_directory(binary);
    if (std::filesystem::is_directory(installed / "robots", ec)) return installed;
  }
  return std::filesystem::path(PLENIX_DESCRIPTIONS_SOURCE_DATA_DIR);
}

}  // namespace plenix::platform::descriptions
