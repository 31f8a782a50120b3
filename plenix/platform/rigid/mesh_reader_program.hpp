#pragma once

// Where the engine finds the program that reads mesh files in a process of its own.

#include <filesystem>

namespace plenix::platform::rigid {

/// File name of the mesh reader program.
inline constexpr const char* MESH_READER_NAME = "plenix-mesh-reader";

/// The mesh reader program: the one given to set_mesh_reader_program, else the one
/// installed beside the binary that holds this code (<prefix>/libexec/plenix/, reached
/// from the library's directory or from the project's programs' directory; the build tree
/// mirrors that layout). Empty when there is none. Throws layout::UnknownBinaryError
/// (plenix/platform/layout/share_directory.hpp) when the binary that holds this code cannot
/// be named, so nothing can be found beside it.
std::filesystem::path mesh_reader_program();

/// Uses `program` from now on (a relative path is taken from the current directory now);
/// empty goes back to looking beside the binary. For binaries that hold the engine with no
/// reader installed beside them, such as its tests.
void set_mesh_reader_program(const std::filesystem::path& program);

}  // namespace plenix::platform::rigid
