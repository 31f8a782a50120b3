// Where the mesh reader program is found. A program or library that holds the engine, its
// file renamed over (as a package upgrade does) or deleted while it runs, still reads meshes
// with the reader installed beside it and finds its robot data, whether or not it looked for
// them before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "plenix/platform/rigid/mesh_loader.hpp"
#include "plenix/platform/rigid/mesh_reader_program.hpp"
#include "test_helpers.hpp"
#include "tests/support/obj_vertices.hpp"
#include "tests/support/rerun_self.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using plenix::test_support::sorted_points;

// What the engine found at one "read" step of the probe.
struct Report {
  std::string data, data_error, mesh_error;
  std::vector<Eigen::Vector3d> vertices;
};

std::vector<Report> parse_reports(const std::string& output) {
  std::vector<Report> reports;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("data error: ", 0) == 0) {
      reports.push_back({.data_error = line.substr(12)});
    } else if (line.rfind("data ", 0) == 0) {
      reports.push_back({.data = line.substr(5)});
    } else if (!reports.empty() && line.rfind("mesh error: ", 0) == 0) {
      reports.back().mesh_error = line.substr(12);
    } else if (!reports.empty() && line.rfind("vertex ", 0) == 0) {
      std::istringstream numbers(line.substr(7));
      Eigen::Vector3d v;
      numbers >> v.x() >> v.y() >> v.z();
      reports.back().vertices.push_back(v);
    } else {
      ADD_FAILURE() << "unexpected line from the probe: " << line;
    }
  }
  return reports;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reports of the probe run with `arguments`; a failure when it does not exit with 0.
std::vector<Report> run_probe(const std::vector<std::string>& arguments, const fs::path& scratch) {
  // The program copy, when it is the binary under test, runs under its own name.
  const std::string program = arguments[2] == "program" ? arguments[1] : PLENIX_REPLACED_BINARY_PROBE;
  std::vector<std::string> text{program};
  text.insert(text.end(), arguments.begin(), arguments.end());
  const fs::path out = scratch / "probe.out", err = scratch / "probe.err";
  plenix::test_support::SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(actions.get(), 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int status = plenix::test_support::run_to_end(program, text, actions);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status << ": " << read_text(err);
  return parse_reports(read_text(out));
}

// A prefix in a scratch directory, holding a copy of the probe program in bin/ or of the
// probe library in lib/ under `name`, a new copy beside it to rename over it, and the mesh
// reader and robot data where the engines look for them.
struct Installed {
  Installed(bool library, const std::string& name) {
    const fs::path dir = scratch.path() / "prefix" / (library ? "lib" : "bin");
    file = dir / name;
    fs::create_directories(dir);
    const fs::path built = library ? PLENIX_REPLACED_BINARY_LIBRARY : PLENIX_REPLACED_BINARY_PROBE;
    fs::copy_file(built, file);
    fs::copy_file(built, file.string() + ".new");
    const fs::path helpers = dir / (library ? PLENIX_HELPERS_FROM_LIBRARY : PLENIX_HELPERS_FROM_PROGRAMS);
    fs::create_directories(helpers);
    fs::copy_file(PLENIX_MESH_READER_PROGRAM, helpers / plenix::platform::rigid::MESH_READER_NAME);
    fs::create_directories(dir / PLENIX_SHARE_FROM_LIBRARY / "data/robots");
    data = fs::canonical(dir / PLENIX_SHARE_FROM_LIBRARY / "data");
  }
  const plenix::test_support::ScratchDirectory scratch{"plenix_replaced"};
  fs::path file, data;
};

const std::string kMesh = rigid_test::fixture("hostile/meshes/tetra.ply");

TEST(ReplacedBinary, MeshesAndDataAreFoundAfterTheFileIsReplacedOrDeleted) {
  const std::vector<Eigen::Vector3d> tetra = sorted_points(
      {Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ()});
  struct Case {
    bool library;
    std::string name;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {false, "probe", {"replace", "read"}},
      {false, "probe", {"read", "replace", "read"}},
      {false, "probe", {"delete", "read"}},
      {false, "probe", {"read", "delete", "read"}},
      // Files really named "... (deleted)": the kernel adds " (deleted)" once they are gone.
      {false, "probe (deleted)", {"replace", "read"}},
      {true, "libprobe.so", {"replace", "read"}},
      {true, "libprobe.so", {"read", "replace", "read"}},
      {true, "libprobe.so", {"delete", "read"}},
      {true, "libprobe.so", {"read", "delete", "read"}},
      {true, "libprobe.so (deleted)", {"delete", "read"}},
  };
  for (const Case& c : cases) {
    std::string what = (c.library ? "library '" : "program '") + c.name + "':";
    for (const std::string& step : c.steps) what += " " + step;
    SCOPED_TRACE(what);
    const Installed installed(c.library, c.name);
    std::vector<std::string> arguments{kMesh, installed.file.string(), c.library ? "library" : "program"};
    arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
    const std::vector<Report> reports = run_probe(arguments, installed.scratch.path());
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(std::count(c.steps.begin(), c.steps.end(), "read")));
    for (const Report& report : reports) {
      EXPECT_EQ(report.data, installed.data.string()) << report.data_error;
      EXPECT_EQ(sorted_points(report.vertices), tetra) << report.mesh_error;
    }
  }
}

TEST(ReplacedBinary, WithoutAFreeDescriptorTheErrorsSayWhyUntilOneIsFree) {
  // A library finds its file through /proc/self/maps, which it cannot open then.
  const Installed installed(true, "libprobe.so");
  const std::vector<Report> reports =
      run_probe({kMesh, installed.file.string(), "library", "exhaust", "read", "release", "read"},
                installed.scratch.path());
  ASSERT_EQ(reports.size(), 2u);
  const std::string why =
      "the plenix library cannot find its own file: cannot open /proc/self/maps: Too many open files";
  EXPECT_EQ(reports[0].data_error,
            "No robot data found: " + why + "; set PLENIX_DATA_DIR to a directory that holds robots/");
  EXPECT_EQ(reports[0].mesh_error,
            "Cannot read mesh file " + kMesh + ": cannot find the mesh reader program plenix-mesh-reader: " + why);
  EXPECT_EQ(reports[1].data, installed.data.string()) << reports[1].data_error;
  EXPECT_EQ(reports[1].vertices.size(), 4u) << reports[1].mesh_error;
}

// Restores the current directory and the mesh reader program when dropped.
class Restored {
 public:
  ~Restored() {
    fs::current_path(directory_);
    plenix::platform::rigid::set_mesh_reader_program(program_);
  }

 private:
  const fs::path directory_ = fs::current_path();
  const fs::path program_ = plenix::platform::rigid::mesh_reader_program();
};

TEST(MeshReaderProgram, ARelativeProgramIsTakenFromTheDirectoryCurrentWhenSet) {
  const plenix::test_support::ScratchDirectory scratch("plenix_reader");
  fs::create_directory(scratch / "elsewhere");
  fs::copy_file(PLENIX_MESH_READER_PROGRAM, scratch / "reader");
  const Restored restored;
  fs::current_path(scratch.path());
  plenix::platform::rigid::set_mesh_reader_program("reader");
  fs::current_path(scratch / "elsewhere");
  EXPECT_EQ(plenix::platform::rigid::mesh_reader_program(), scratch / "reader");
  EXPECT_EQ(plenix::platform::rigid::read_mesh_vertices(kMesh).size(), 4u);
}

}  // namespace
