#pragma once

// Internal: the importer's side of reading a mesh file, run by the mesh reader program
// (mesh_reader_main.cpp) in a process of its own.

#include <cstddef>
#include <string>

namespace plenix::platform::rigid::detail {

/// The distinct vertices of every mesh instance of the file (node transforms applied), as a
/// std::uint64_t count and then x, y, z doubles per vertex, in native byte order.
/// std::runtime_error with the importer's message when the file cannot be read, or when it
/// holds more than `max_vertices` distinct vertices.
std::string import_vertices(const std::string& path, std::size_t max_vertices);

}  // namespace plenix::platform::rigid::detail
