#pragma once

// Where a relocatable library finds the files installed beside it: everything is looked
// up relative to the binary that holds the code, never through a path fixed at build time.

#include <filesystem>
#include <vector>

namespace plenix::platform::layout {

/// The executable or shared library that holds the code at `address`, absolute with
/// symbolic links resolved, by the kernel's name of the running file: never the command
/// line's argv[0] or a library's load name taken relative to the current directory. Empty
/// when the loader or the kernel cannot tell, or the file is gone.
std::filesystem::path binary_containing(const void* address);

/// The first of `candidates` (paths relative to the directory of `binary`) that is a
/// directory, absolute with symbolic links resolved; empty when none is.
std::filesystem::path find_beside(const std::filesystem::path& binary,
                                  const std::vector<std::filesystem::path>& candidates);

/// The project's shared files ("<prefix>/share/plenix", or its mirror in the build tree),
/// found relative to the library binary that holds this code; empty when neither exists.
std::filesystem::path share_directory();

}  // namespace plenix::platform::layout
