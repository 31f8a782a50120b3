#pragma once

// Where the robot description data lives.

#include <filesystem>

namespace plenix::platform::descriptions {

/// Environment variable that names the data directory (the one holding robots/).
inline constexpr const char* kDataDirectoryVariable = "PLENIX_DATA_DIR";

/// The data directory given the value of $PLENIX_DATA_DIR (null when unset) and the
/// library's shared directory (empty when not found): the variable's value when it is set and
/// not empty, else "data" in the shared directory, with symbolic links resolved; the
/// directory is then checked to hold robots/. Throws LookupError naming the directory (and
/// the variable, when it named it) and what to do when it does not.
std::filesystem::path checked_data_directory(const char* variable_value, const std::filesystem::path& share_dir);

/// checked_data_directory for this process: $PLENIX_DATA_DIR, else share/plenix/data beside
/// the library binary that holds this code (installed or in its build tree). Throws
/// LookupError saying why when that binary cannot be named.
std::filesystem::path data_directory();

}  // namespace plenix::platform::descriptions
