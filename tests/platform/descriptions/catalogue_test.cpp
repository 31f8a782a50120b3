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

namespace plenix::platform::descriptions {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("plenix_catalogue_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void touch(const fs::path& relative) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << "x";
  }

 private:
  fs::path path_;
};

// Restores an environment variable on scope exit.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct RobotType {
  std::string model;
  std::string variant;
};

const std::vector<RobotType> kNineTypes = {
    {"orun_1", "orun_1"},   {"orun_1", "orun_1_gripper"},   {"orun_1", "orun_1_k7m2"},
    {"orun_1u", "orun_1u"}, {"orun_1u", "orun_1u_gripper"}, {"orun_1u", "orun_1u_k7m2"},
    {"orun_1p", "orun_1p"}, {"orun_1p", "orun_1p_gripper"}, {"orun_1p", "orun_1p_k7m2"},
};

TEST(RobotsCatalogue, NineTypesHaveBothFilesOnDisk) {
  const Entry& humanoid = robots()["humanoid"];
  EXPECT_EQ(humanoid.keys(), (std::vector<std::string>{"orun_1", "orun_1p", "orun_1u"}));
  for (const auto& type : kNineTypes) {
    SCOPED_TRACE(type.variant);
    const Entry& entry = humanoid[type.model][type.variant];
    const fs::path urdf = entry["collision_spheres_urdf"].path();
    const fs::path srdf = entry["srdf"].path();
    EXPECT_EQ(urdf.filename(), type.variant + "_collision_spheres.urdf");
    EXPECT_EQ(srdf.filename(), type.variant + ".srdf");
    EXPECT_EQ(urdf.parent_path().filename(), type.variant);
    EXPECT_EQ(urdf.parent_path().parent_path().filename(), type.model);
    EXPECT_TRUE(fs::is_regular_file(urdf)) << urdf;
    EXPECT_TRUE(fs::is_regular_file(srdf)) << srdf;
  }
  EXPECT_EQ(humanoid["orun_1"].keys(), (std::vector<std::string>{"orun_1", "orun_1_gripper", "orun_1_k7m2"}));
}

TEST(RobotsCatalogue, MissingEntriesAreLookupErrors) {
  const Entry& catalogue = robots();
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
  try {
    catalogue["humanoid"]["orun_9"];
    FAIL() << "no error";
  } catch (const LookupError& e) {
    EXPECT_STREQ(e.what(), "No entry 'orun_9' in 'robots/humanoid'");
  }
}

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
  EXPECT_EQ(entry["srdf"].key_path(), "robots/humanoid/m/m_v/srdf");
}

TEST(RobotsCatalogue, DirectoryWithoutRobotsIsEmpty) {
  TempDir dir;
  const Entry catalogue = read_robots_catalogue(dir.path() / "missing");
  EXPECT_TRUE(catalogue.keys().empty());
  EXPECT_THROW(catalogue["humanoid"], LookupError);
}

TEST(DataDirectory, EnvironmentVariableOverridesAndEmptyIsIgnored) {
  EnvGuard guard(kDataDirectoryVariable);
  TempDir dir;
  ::setenv(kDataDirectoryVariable, dir.path().c_str(), 1);
  EXPECT_EQ(data_directory(), dir.path());

  ::setenv(kDataDirectoryVariable, "", 1);
  const fs::path fallback = data_directory();
  EXPECT_NE(fallback, fs::path());
  EXPECT_TRUE(fs::is_directory(fallback / "robots" / "humanoid")) << fallback;

  ::unsetenv(kDataDirectoryVariable);
  EXPECT_EQ(data_directory(), fallback);
}

TEST(DataDirectory, InstalledLayoutIsBesideTheLibraryPrefix) {
  EXPECT_EQ(installed_data_directory("/opt/x/lib/libplenix.so"), fs::path("/opt/x/share/plenix/data"));
}

}  // namespace
}  // namespace plenix::platform::descriptions
