#pragma once

// Where the robot description data lives.

#include <filesystem>

namespace plenix::platform::descriptions {

/// Environment variable that names the data directory (the one holding robots/).
inline constexpr const char* kDataDirectoryVariable = "PLENIX_DATA_DIR";

/// The data directory: $PLENIX_DATA_DIR when set and not empty; else share/plenix/data
/// beside the installed library that holds this code, when it exists; else the data/
/// directory of the source tree this code was built from.
std::filesystem::path data_directory();

/// The installed data directory for a library at `library_path` (<prefix>/lib/libx.so ->
/// <prefix>/share/plenix/data).
std::filesystem::path installed_data_directory(const std::filesystem::path& library_path);

}  // namespace plenix::platform::descriptions
