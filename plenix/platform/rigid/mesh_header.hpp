#pragma once

// Internal: element counts that a mesh file's header announces, checked against the
// file's size before any importer allocates for them.

#include <cstdint>
#include <optional>
#include <string>

namespace plenix::platform::rigid::detail {

/// For a PLY or OFF file (told by its first bytes, whatever its name), the reason why its
/// header cannot be true: a PLY header without "end_header", or counts that need more
/// bytes than follow the header. Empty for a plausible header or another kind of file.
/// `head` is the start of the file (at least its header when the file has one), `file_size`
/// the whole file's size.
std::optional<std::string> implausible_mesh_header(const std::string& head, std::uintmax_t file_size);

}  // namespace plenix::platform::rigid::detail
