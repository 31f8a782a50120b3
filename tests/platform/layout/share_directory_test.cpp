/*
 * Tests two things: finding the share/plenix directory beside a binary, and naming the binary file
 * that holds a given code address. ScratchTree lays out an installed prefix, a build tree whose
 * share/ is a symlink, and an unrelated directory. find_beside tries the candidate paths against
 * the binary's directory in order. binary_containing is checked on this program, after rerunning
 * it under another name, on a library loaded by a relative name after changing directory, and on
 * libraries renamed over or deleted while loaded.
 */
#include "plenix/platform/layout/share_directory.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/rerun_self.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::platform::layout {
namespace {

namespace fs = std::filesystem;

// build/share is a symlink to elsewhere, so build/lib/../share/plenix only exists if the link is
// followed, to elsewhere/plenix.
class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "prefix/lib/arch");
    fs::create_directories(root_ / "prefix/share/plenix");
    fs::create_directories(root_ / "build/lib");
    fs::create_directories(root_ / "elsewhere/plenix");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "build/share");
  }
  const test_support::ScratchDirectory scratch_{"plenix_layout"};
  const fs::path root_ = scratch_.path();
};

TEST_F(ScratchTree, FindsTheFirstCandidateBesideTheBinary) {
  const std::vector<fs::path> candidates{"../share/plenix", "../../share/plenix"};
  struct Case {
    const char* what;
    fs::path binary;
    fs::path expected;
  };
  // From prefix/lib/arch the first candidate, prefix/lib/share/plenix, does not exist, so the
  // second one is used. From elsewhere/plenix neither elsewhere/share/plenix nor the scratch
  // root's share/plenix exists, so the result is empty.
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
  // The address of a function compiled into this test program must map to this program's file.
  EXPECT_EQ(binary_containing(reinterpret_cast<const void*>(&binary_containing)), self);
  try {
    binary_containing(nullptr);
    ADD_FAILURE() << "a binary named for address 0";
  } catch (const UnknownBinaryError& e) {
    // An address held by no loaded binary throws UnknownBinaryError, and the message gives the
    // address in hex.
    EXPECT_STREQ(e.what(), "no loaded binary holds the code at 0x0");
  }
}

TEST_F(ScratchTree, TheCommandLineAndTheCurrentDirectoryNameNoBinary) {
  // Run as "anything" from a directory that holds a file of that name, this program is
  // still itself.
  std::ofstream(root_ / "build/lib/anything").close();
  // The whole test binary runs again, with the name "anything" and a working directory that holds
  // a file of that name, and must exit 0.
  EXPECT_EQ(test_support::rerun_test("BinaryContaining.NamesThisTestProgram", "anything", root_ / "build/lib"), 0);
}

TEST_F(ScratchTree, ALibraryLoadedByARelativeNameIsItsOwnFile) {
  // Loaded as ./name from one directory, asked about from another that holds a file of
  // that name.
  const fs::path name = fs::path(PLENIX_LAYOUT_LOADED_OBJECT).filename();
  // The same file sits in both directories, so only the directory the library was loaded from
  // tells them apart.
  fs::copy_file(PLENIX_LAYOUT_LOADED_OBJECT, root_ / "prefix/lib" / name);
  fs::copy_file(PLENIX_LAYOUT_LOADED_OBJECT, root_ / "build/lib" / name);
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "prefix/lib");
  void* const object = ::dlopen(("./" + name.string()).c_str(), RTLD_NOW | RTLD_LOCAL);
  fs::current_path(root_ / "build/lib");
  // dlsym is skipped when dlopen failed, and the ASSERT below reports dlerror().
  const void* const function = object != nullptr ? ::dlsym(object, "plenix_layout_loaded_object") : nullptr;
  const fs::path found = binary_containing(function);
  // The working directory is restored before any ASSERT, because an ASSERT returns from the test
  // and would leave the process in the scratch tree.
  fs::current_path(before);
  ASSERT_NE(function, nullptr) << ::dlerror();
  EXPECT_EQ(found, fs::canonical(root_ / "prefix/lib" / name));
  ::dlclose(object);
}

TEST_F(ScratchTree, ALibraryRenamedOverOrDeletedIsNamedByThePathItHad) {
  struct Case {
    const char* what;
    const char* name;
    bool replace, remove;
  };
  const Case cases[] = {
      {"renamed over", "libx.so", true, false},
      {"deleted", "liby.so", false, true},
      {"really named so", "libz.so (deleted)", false, false},
      {"really named so, deleted", "libw.so (deleted)", false, true},
  };
  // Each case loads a fresh copy and then replaces or removes it. Names that themselves end in "
  // (deleted)" must come back whole, whether or not the file was removed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = root_ / "prefix/lib" / c.name;
    fs::copy_file(PLENIX_LAYOUT_LOADED_OBJECT, file);
    void* const object = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(object, nullptr) << ::dlerror();
    const void* const function = ::dlsym(object, "plenix_layout_loaded_object");
    if (c.replace) {
      fs::copy_file(PLENIX_LAYOUT_LOADED_OBJECT, file.string() + ".new");
      fs::rename(file.string() + ".new", file);
    }
    if (c.remove) fs::remove(file);
    // Only the directory is made canonical, because the file itself may no longer exist.
    EXPECT_EQ(binary_containing(function), fs::canonical(root_ / "prefix/lib") / c.name);
    ::dlclose(object);
  }
}

}  // namespace
}  // namespace plenix::platform::layout
