// This test program holds the engine itself, with no mesh reader installed beside it: it
// uses the reader built with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plenix/platform/rigid/mesh_reader_program.hpp"

namespace {

// Adds to the sanitizer options in `variable` for the programs this one starts.
[[maybe_unused]] void leave_crash_signals_to_the_kernel(const char* variable) {
  const char* const given = std::getenv(variable);
  std::string options = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
  options += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
  ::setenv(variable, options.c_str(), 1);
}

class BuiltMeshReader : public testing::Environment {
 public:
  void SetUp() override {
    plenix::platform::rigid::set_mesh_reader_program(PLENIX_MESH_READER_PROGRAM);
    // Sanitized child programs would turn their crash signals into the sanitizer's report
    // and its exit status; the tests check how a crash by signal is reported.
#if defined(__SANITIZE_ADDRESS__)
    leave_crash_signals_to_the_kernel("ASAN_OPTIONS");
#elif defined(__SANITIZE_THREAD__)
    leave_crash_signals_to_the_kernel("TSAN_OPTIONS");
#endif
  }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new BuiltMeshReader);

}  // namespace
