#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plenix {

/// Runs the library's start-up once per process (logger, paths, optional components).
/// Every public entry point calls it; calling it again does nothing.
void initialize();

/// Directory of the library binary, absolute with symbolic links resolved.
const std::filesystem::path& LIB_PATH();
/// LIB_PATH's parent joined with "configs" (only computed, never read).
const std::filesystem::path& CFG_PATH();

/// The package's export list: {"benchmarks"} when the benchmark package loaded, else empty.
const std::vector<std::string>& exported_packages();

inline constexpr const char* kDescription = "Plenix module";

}  // namespace plenix
