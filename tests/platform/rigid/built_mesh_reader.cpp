// This test program holds the engine itself, with no mesh reader installed beside it: it
// uses the reader built with it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "plenix/platform/rigid/mesh_reader_program.hpp"

namespace {

class BuiltMeshReader : public testing::Environment {
 public:
  void SetUp() override {
    plenix::platform::rigid::set_mesh_reader_program(PLENIX_MESH_READER_PROGRAM);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitized child programs would turn their crash signals into the sanitizer's report
    // and exit status 1; the tests check how a crash by signal is reported.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0", 1);
#endif
  }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new BuiltMeshReader);

}  // namespace
