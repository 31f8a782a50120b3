// This test program holds the engine itself, with no mesh reader installed beside it: it
// uses the reader built with it.

#include <gtest/gtest.h>

#include "plenix/platform/rigid/mesh_reader_program.hpp"

namespace {

class BuiltMeshReader : public testing::Environment {
 public:
  void SetUp() override { plenix::platform::rigid::set_mesh_reader_program(PLENIX_MESH_READER_PROGRAM); }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new BuiltMeshReader);

}  // namespace
