/*
 * Tests the robots catalogue and the choice of robot data directory. read_robots_catalogue turns a
 * directory tree robots/<kind>/<model>/<variant>/ into nested Entry tables, indexed with
 * operator[] and ending in file-path leaves. Any lookup that leaves the tree throws LookupError.
 * The source tree's data is read once and shared by the tests that check the shipped robots. The
 * other tests build small trees with TempDir, or call checked_data_directory with a given variable
 * value and share directory. One test sets the real process variable through ScopedEnv so that
 * data_directory() is covered too.
 */
#include "plenix/platform/descriptions/catalogue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/descriptions/data_directory.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::platform::descriptions {
namespace {

namespace fs = std::filesystem;

// A private scratch directory whose touch() makes a small file at a relative path, creating any
// missing parent directories.
class TempDir {
 public:
  const fs::path& path() const { return path_; }
  // std::ofstream does not create directories, so create_directories runs first. Writing "x"
  // leaves a non-empty regular file.
  void touch(const fs::path& relative) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << "x";
  }

 private:
  // scratch_ must be declared before path_: members are initialized in declaration order, and
  // path_ reads scratch_.path().
  const test_support::ScratchDirectory scratch_{"plenix_catalogue"};
  const fs::path path_ = scratch_.path();
};

struct RobotType {
  std::string model;
  std::string variant;
};

// Three models, each with a plain, a _gripper and a _k7m2 variant. Every variant name begins with
// its model's name.
const std::vector<RobotType> kNineTypes = {
    {"orun_1", "orun_1"},   {"orun_1", "orun_1_gripper"},   {"orun_1", "orun_1_k7m2"},
    {"orun_1u", "orun_1u"}, {"orun_1u", "orun_1u_gripper"}, {"orun_1u", "orun_1u_k7m2"},
    {"orun_1p", "orun_1p"}, {"orun_1p", "orun_1p_gripper"}, {"orun_1p", "orun_1p_k7m2"},
};

// The source tree's data: this program links the engine itself, so the shared catalogue
// (found beside the library) is not there to read.
const Entry& source_catalogue() {
  // A function-local static, so the data directory is read once per process and every caller gets
  // the same Entry.
  static const Entry catalogue = read_robots_catalogue(PLENIX_SOURCE_DIR "/data");
  return catalogue;
}

TEST(RobotsCatalogue, NineTypesHaveBothFilesOnDisk) {
  const Entry& humanoid = source_catalogue()["humanoid"];
  // Keys come back in lexicographic order ("orun_1p" before "orun_1u"), not in the order of
  // kNineTypes.
  EXPECT_EQ(humanoid.keys(), (std::vector<std::string>{"orun_1", "orun_1p", "orun_1u"}));
  for (const auto& type : kNineTypes) {
    SCOPED_TRACE(type.variant);
    const Entry& entry = humanoid[type.model][type.variant];
    const fs::path urdf = entry["collision_spheres_urdf"].path();
    const fs::path srdf = entry["srdf"].path();
    // The expected layout is <model>/<variant>/<variant>_collision_spheres.urdf and
    // <variant>.srdf, checked through the file name and two parent directory names.
    EXPECT_EQ(urdf.filename(), type.variant + "_collision_spheres.urdf");
    EXPECT_EQ(srdf.filename(), type.variant + ".srdf");
    EXPECT_EQ(urdf.parent_path().filename(), type.variant);
    EXPECT_EQ(urdf.parent_path().parent_path().filename(), type.model);
    // A correct path does not prove the file exists, so both files are also checked on disk.
    EXPECT_TRUE(fs::is_regular_file(urdf)) << urdf;
    EXPECT_TRUE(fs::is_regular_file(srdf)) << srdf;
  }
  EXPECT_EQ(humanoid["orun_1"].keys(), (std::vector<std::string>{"orun_1", "orun_1_gripper", "orun_1_k7m2"}));
}

// Each case leaves the tree at a different level. The cases are an unknown kind or model, a
// variant looked up under the wrong model, a missing attribute, a key below a leaf value, and
// path() asked of a table instead of a leaf.
TEST(RobotsCatalogue, MissingEntriesAreLookupErrors) {
  const Entry& catalogue = source_catalogue();
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"kind", [&] { catalogue["quadruped"]; }},
      {"model", [&] { catalogue["humanoid"]["orun_2"]; }},
      {"variant of another model", [&] { catalogue["humanoid"]["orun_1"]["orun_1u"]; }},
      {"attribute", [&] { catalogue["humanoid"]["orun_1"]["orun_1"]["mesh_urdf"]; }},
      {"key below a value", [&] { catalogue["humanoid"]["orun_1"]["orun_1"]["srdf"]["x"]; }},
      {"path of a table", [&] { catalogue["humanoid"]["orun_1"].path(); }},
  };
  for (const auto& [what, lookup] : cases) {
    EXPECT_THROW(lookup(), LookupError) << what;
  }
  // The message names the missing key and the key path of the table that was searched, relative to
  // the catalogue and not to the directory on disk.
  try {
    catalogue["humanoid"]["orun_9"];
    FAIL() << "no error";
  } catch (const LookupError& e) {
    EXPECT_STREQ(e.what(), "No entry 'orun_9' in 'robots/humanoid'");
  }
}

// Only <variant>.urdf, <variant>.srdf and <variant>_collision_spheres.urdf become attributes here.
// Files named for another variant, with another extension or with an extra suffix are skipped.
TEST(RobotsCatalogue, ReadsAttributesFromFileNames) {
  TempDir dir;
  const fs::path variant = "robots/humanoid/m/m_v";
  for (const char* file :
       {"m_v_collision_spheres.urdf", "m_v.urdf", "m_v.srdf", "m_v_with_locked.txt", "other.srdf", "m_v.srdf.bak"}) {
    dir.touch(variant / file);
  }
  const Entry catalogue = read_robots_catalogue(dir.path());
  const Entry& entry = catalogue["humanoid"]["m"]["m_v"];
  EXPECT_EQ(entry.keys(), (std::vector<std::string>{"collision_spheres_urdf", "srdf", "urdf"}));
  EXPECT_EQ(entry["collision_spheres_urdf"].path(), dir.path() / variant / "m_v_collision_spheres.urdf");
  EXPECT_EQ(entry["srdf"].path(), dir.path() / variant / "m_v.srdf");
  // key_path() is the lookup path inside the catalogue, so it holds no part of the temporary
  // directory.
  EXPECT_EQ(entry["srdf"].key_path(), "robots/humanoid/m/m_v/srdf");
}

// A missing directory gives an empty catalogue rather than an error; the failure only shows up at
// the first lookup.
TEST(RobotsCatalogue, DirectoryWithoutRobotsIsEmpty) {
  TempDir dir;
  const Entry catalogue = read_robots_catalogue(dir.path() / "missing");
  EXPECT_TRUE(catalogue.keys().empty());
  EXPECT_THROW(catalogue["humanoid"], LookupError);
}

// checked_data_directory takes the variable's value (nullptr when unset) and the share directory
// found beside the library. A non-empty variable wins, and "" counts as unset. Otherwise
// share/data is used. Each failure has its own exact message.
TEST(DataDirectory, VariableFirstThenTheSharedDirectory) {
  TempDir dir;
  dir.touch("env/robots/humanoid/x");
  dir.touch("share/data/robots/humanoid/x");
  dir.touch("plain/readme");
  dir.touch("share_without_data/readme");
  const std::string env = (dir.path() / "env").string();
  const std::string plain = (dir.path() / "plain").string();
  const std::string missing = (dir.path() / "missing").string();
  const fs::path share = dir.path() / "share";
  const fs::path bare_share = dir.path() / "share_without_data";
  // Only errors caused by the variable carry this hint, because only then can unsetting it help.
  const std::string unset_hint = ", or unset it to use the data installed with plenix";
  struct Case {
    const char* what;
    const char* variable;
    fs::path share_dir;
    fs::path expected;     // empty: an error
    std::string message;   // the error's text
  };
  const Case cases[] = {
      {"variable wins", env.c_str(), share, dir.path() / "env", ""},
      {"empty variable is ignored", "", share, share / "data", ""},
      {"unset: the shared directory", nullptr, share, share / "data", ""},
      {"variable names no directory", missing.c_str(), share, {},
       "The robot data directory '" + missing +
           "' named by PLENIX_DATA_DIR does not exist; set PLENIX_DATA_DIR to a directory that holds robots/" +
           unset_hint},
      {"variable names a directory without robots/", plain.c_str(), share, {},
       "The robot data directory '" + plain +
           "' named by PLENIX_DATA_DIR holds no robots/ directory; set PLENIX_DATA_DIR to a directory that holds "
           "robots/" +
           unset_hint},
      {"no shared directory", nullptr, {}, {},
       "No robot data found: there is no share/plenix directory beside the plenix library; set PLENIX_DATA_DIR to "
       "a directory that holds robots/"},
      {"shared directory without data", nullptr, bare_share, {},
       "The robot data directory '" + (bare_share / "data").string() +
           "' beside the plenix library holds no robots/ directory; reinstall plenix or set PLENIX_DATA_DIR to a "
           "directory that holds robots/"},
  };
  for (const Case& c : cases) {
    if (c.message.empty()) {
      // The result is compared against fs::canonical, so a successful lookup must return the
      // resolved absolute path.
      EXPECT_EQ(checked_data_directory(c.variable, c.share_dir), fs::canonical(c.expected)) << c.what;
      continue;
    }
    // A case with a message must throw LookupError with exactly that text; returning normally is a
    // failure.
    try {
      checked_data_directory(c.variable, c.share_dir);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const LookupError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

// Goes through the real environment. The variable is read again on each call, so changing it to a
// missing directory makes the next call throw.
TEST(DataDirectory, ProcessLookupReadsTheVariable) {
  TempDir dir;
  dir.touch("robots/humanoid/x");
  const test_support::ScopedEnv variable(kDataDirectoryVariable, dir.path().string());
  EXPECT_EQ(data_directory(), fs::canonical(dir.path()));
  variable.set((dir.path() / "nope").string());
  EXPECT_THROW(data_directory(), LookupError);
}

}  // namespace
}  // namespace plenix::platform::descriptions
