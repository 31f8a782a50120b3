#pragma once

// Where a relocatable library finds the files installed beside it: everything is looked
// up relative to the binary that holds the code, never through a path fixed at build time.

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace plenix::platform::layout {

/// The binary that holds some code cannot be named; what() says why.
class UnknownBinaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The executable or shared library that holds the code at `address`, absolute with
/// symbolic links resolved, by the kernel's name of the running file: never the command
/// line's argv[0] or a library's load name taken relative to the current directory. A file
/// renamed over or deleted since it was loaded is named by the path it had, so its
/// directory still holds what was installed beside it. Throws UnknownBinaryError when no
/// loaded binary holds `address` or the kernel's name cannot be had (no /proc, no free
/// file descriptor).
std::filesystem::path binary_containing(const void* address);

/// The binary that holds this code, and so the engines linked with it (binary_containing).
/// It is named on the first call that can name it and kept, so a new version installed over
/// the running one changes nothing; a failure is not kept. Throws UnknownBinaryError when it
/// cannot be named.
std::filesystem::path own_binary();

/// The first of `candidates` (paths relative to the directory of `binary`) that is a
/// directory, absolute with symbolic links resolved; empty when none is.
std::filesystem::path find_beside(const std::filesystem::path& binary,
                                  const std::vector<std::filesystem::path>& candidates);

/// The project's shared files ("<prefix>/share/plenix", or its mirror in the build tree),
/// found relative to own_binary(); empty when neither exists. Throws UnknownBinaryError when
/// that binary cannot be named.
std::filesystem::path share_directory();

}  // namespace plenix::platform::layout
