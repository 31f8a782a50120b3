#include "plenix/platform/rigid/mesh_reader_program.hpp"

#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>

#include "plenix/platform/layout/share_directory.hpp"

namespace plenix::platform::rigid {
namespace fs = std::filesystem;
namespace {

struct Chosen {
  std::mutex mutex;
  fs::path program;
};

Chosen& chosen() {
  static Chosen instance;
  return instance;
}

bool is_program(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

fs::path mesh_reader_program() {
  {
    Chosen& c = chosen();
    const std::lock_guard lock(c.mutex);
    if (!c.program.empty()) return c.program;
  }
  const fs::path binary = layout::own_binary();
  // Relative to the directory of the library or of a program, installed or built.
  for (const char* relative : {PLENIX_HELPERS_FROM_LIBRARY, PLENIX_HELPERS_FROM_BUILT_LIBRARY,
                               PLENIX_HELPERS_FROM_PROGRAMS, PLENIX_HELPERS_FROM_BUILT_PROGRAMS}) {
    const fs::path candidate = binary.parent_path() / relative / MESH_READER_NAME;
    if (!is_program(candidate)) continue;
    std::error_code error;
    fs::path resolved = fs::canonical(candidate, error);
    if (!error) return resolved;
  }
  return {};
}

void set_mesh_reader_program(const fs::path& program) {
  // Taken from the current directory now, not from whichever is current at each read.
  fs::path absolute = program.empty() ? program : fs::absolute(program);
  Chosen& c = chosen();
  const std::lock_guard lock(c.mutex);
  c.program = std::move(absolute);
}

}  // namespace plenix::platform::rigid
