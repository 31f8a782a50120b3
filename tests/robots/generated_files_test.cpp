// The committed description files are exactly what the generator writes.

#include <gtest/gtest.h>

#include <filesystem>

#include "tools/robot_gen/generate.hpp"

namespace plenix::tools::robot_gen {
namespace {

TEST(GeneratedRobotFiles, CommittedFilesMatchTheGenerator) {
  const std::filesystem::path data_dir = std::filesystem::path(PLENIX_SOURCE_DIR) / "data";
  const auto files = generate_all();
  ASSERT_EQ(files.size(), 18u);
  for (const auto& stale : stale_files(data_dir, files)) {
    ADD_FAILURE() << stale.string() << " differs from the generator's output; run plenix-robot-gen "
                  << data_dir.string();
  }
}

}  // namespace
}  // namespace plenix::tools::robot_gen
