#include "plenix/platform/layout/share_directory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plenix::platform::layout {
namespace {

namespace fs = std::filesystem;

class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("plenix_layout_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "prefix/lib/arch");
    fs::create_directories(root_ / "prefix/share/plenix");
    fs::create_directories(root_ / "build/lib");
    fs::create_directories(root_ / "elsewhere/plenix");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "build/share");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(ScratchTree, FindsTheFirstCandidateBesideTheBinary) {
  const std::vector<fs::path> candidates{"../share/plenix", "../../share/plenix"};
  struct Case {
    const char* what;
    fs::path binary;
    fs::path expected;
  };
  const Case cases[] = {
      {"installed in lib/", root_ / "prefix/lib/libx.so", root_ / "prefix/share/plenix"},
      {"installed in a multiarch lib/ (second candidate)", root_ / "prefix/lib/arch/libx.so",
       root_ / "prefix/share/plenix"},
      {"links resolved", root_ / "build/lib/libx.so", root_ / "elsewhere/plenix"},
      {"nothing beside it", root_ / "elsewhere/plenix/libx.so", {}},
      {"unknown binary", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_beside(c.binary, candidates), c.expected) << c.what;
}

TEST(BinaryContaining, NamesThisTestProgram) {
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(binary_containing(reinterpret_cast<const void*>(&binary_containing)), self);
  EXPECT_EQ(binary_containing(nullptr), fs::path());
}

}  // namespace
}  // namespace plenix::platform::layout
