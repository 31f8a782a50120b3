// Mesh files as collision geometry: good files in several formats, and hostile ones that
// must end in a clear error naming the file, whatever they hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plenix/platform/rigid/bounded_child.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_loader.hpp"
#include "plenix/platform/rigid/mesh_reader_program.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"
#include "tests/support/obj_vertices.hpp"
#include "tests/support/rerun_self.hpp"
#include "tests/support/scratch_directory.hpp"

namespace rigid = plenix::platform::rigid;
using ::testing::HasSubstr;
using plenix::test_support::sorted_points;

namespace {

// Path of a fixture under hostile/meshes.
std::string mesh(const std::string& name) { return rigid_test::fixture("hostile/meshes/" + name); }

using Scratch = plenix::test_support::ScratchDirectory;

TEST(MeshFile, TetrahedronReadsAlikeInEveryFormatAndScales) {
  // A negative factor is accepted: it mirrors z, so the expected corner is at -4.
  const Eigen::Vector3d scale(2.0, 3.0, -4.0);
  // sorted_points puts vertices in a fixed order, so the exact comparisons hold whatever order the
  // reader returns them in.
  const std::vector<Eigen::Vector3d> expected = sorted_points(
      {Eigen::Vector3d::Zero(), Eigen::Vector3d(2, 0, 0), Eigen::Vector3d(0, 3, 0), Eigen::Vector3d(0, 0, -4)});
  for (const char* file : {"tetra.ply", "tetra.off", "tetra.dae"}) {
    SCOPED_TRACE(file);
    const rigid::Convex hull = rigid::load_convex_mesh(mesh(file), scale);
    EXPECT_EQ(sorted_points(*hull.vertices), expected);
  }
  // A thin but not flat mesh still loads, giving eight hull vertices.
  EXPECT_EQ(rigid::load_convex_mesh(mesh("thin_plate.obj")).vertices->size(), 8u);
}

// Fields have defaults so a case names only what it changes: a scale of one and default read
// limits.
struct HostileCase {
  const char* what;
  std::string path;
  std::string reason;  // part of the message after the file's name
  Eigen::Vector3d scale = Eigen::Vector3d::Ones();
  rigid::MeshReadLimits limits = {};
};

// Passes only when load_convex_mesh throws ParseError whose message holds both the path and the
// reason. Other exception types are not caught and fail the test on their own.
void expect_refused(const HostileCase& c) {
  SCOPED_TRACE(c.what);
  try {
    rigid::load_convex_mesh(c.path, c.scale, c.limits);
    ADD_FAILURE() << "read without an error";
  } catch (const rigid::ParseError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.path));
    EXPECT_THAT(e.what(), HasSubstr(c.reason));
  }
}

TEST(MeshFile, HostileContentEndsInAClearError) {
  // Cases cover bad structure, headers whose counts exceed the bytes that follow, results refused
  // after reading (a flat hull, a bounding box edge outside (0, 1000] m), limits passed in the
  // call, and a file that is no mesh. Scaling tetra.ply by 1e300 trips the size check, and scaling
  // z by 0 the flat check.
  const std::vector<HostileCase> cases = {
      {"face index out of range", mesh("face_index_out_of_range.ply"), "Validation failed"},
      {"COLLADA node that instances itself", mesh("self_instance.dae"), "Cannot read mesh file"},
      {"COLLADA float array without a count", mesh("array_without_count.dae"), "Cannot read mesh file"},
      {"COLLADA polylist without vcount", mesh("polylist_without_vcount.dae"), "Cannot read mesh file"},
      {"OFF header claiming 1e9 vertices", mesh("billion_vertices.off"),
       "its header announces 1000000000 'vertex' elements but only"},
      {"binary PLY header claiming 2e9 vertices", mesh("two_billion_vertices.ply"),
       "its header announces 2000000000 'vertex' elements but only 12 bytes follow it"},
      {"PLY with a header only", mesh("header_only.ply"), "its header announces 8 'vertex' elements but only 0 bytes"},
      {"flat mesh", mesh("flat_square.obj"), "its convex hull is flat"},
      {"cube of 500 km", mesh("cube_500km.obj"), "its bounding box edge 500000 m is not a size in (0, 1000] m"},
      {"scale 1e300", mesh("tetra.ply"), "its bounding box edge 1e+300 m is not a size in (0, 1000] m",
       Eigen::Vector3d::Constant(1e300)},
      {"scale that flattens", mesh("tetra.ply"), "its convex hull is flat", Eigen::Vector3d(1, 1, 0)},
      {"file over the size limit", mesh("tetra.dae"), "it is larger than the limit of 100 bytes",
       Eigen::Vector3d::Ones(), {.max_file_bytes = 100}},
      {"more vertices than allowed", mesh("tetra.ply"), "it holds more than 3 distinct vertices",
       Eigen::Vector3d::Ones(), {.max_vertices = 3}},
      {"not a mesh at all", rigid_test::fixture("hostile/latin1.yaml"), "Cannot read mesh file"},
  };
  for (const HostileCase& c : cases) expect_refused(c);
}

// 256 << 20 is 268435456 bytes (256 MiB) of memory, with 4 s of time, for the fan-out case. Either
// limit must end the read with the usual error.
TEST(MeshFile, ImporterWorkBeyondTheLimitsIsStopped) {
  // 1e9 instances of one tetrahedron in 4 KB: the importer runs into its memory or time limit.
  expect_refused({"instance fan-out", mesh("instance_fanout.dae"), "Cannot read mesh file", Eigen::Vector3d::Ones(),
                  {.memory_bytes = std::size_t{256} << 20, .seconds = 4.0}});

  // Nodes nested 10,000 deep.
  const Scratch scratch("plenix_mesh");
  // Reads the good COLLADA tetrahedron whole so it can be rewritten.
  std::ifstream in(mesh("tetra.dae"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string nested;
  for (int i = 0; i < 10000; ++i) nested += "<node id=\"d" + std::to_string(i) + "\">";
  nested += "<instance_geometry url=\"#tetra\"/>";
  for (int i = 0; i < 10000; ++i) nested += "</node>";
  const std::string geometry = "<instance_geometry url=\"#tetra\"/>";
  // Swaps the last instance_geometry for the same one wrapped in 10000 nested nodes. If the file
  // held no such text, rfind would give npos and replace would throw std::out_of_range.
  text.replace(text.rfind(geometry), geometry.size(), nested);
  const auto deep = scratch.path() / "deep.dae";
  std::ofstream(deep) << text;
  // Either outcome passes as long as the call returns: four vertices, or a ParseError that names
  // the file.
  try {
    // Read or refused, it must come back.
    EXPECT_EQ(rigid::load_convex_mesh(deep.string()).vertices->size(), 4u);
  } catch (const rigid::ParseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot read mesh file " + deep.string()));
  }
}

TEST(MeshFile, PathsThatAreNoRegularFile) {
  const Scratch scratch("plenix_mesh");
  const auto fifo = scratch.path() / "pipe.stl";
  // mkfifo makes a named pipe with owner read and write, a path that exists but is not a regular
  // file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_refused({"a FIFO", fifo.string(), "it is not a regular file"});
  expect_refused({"a directory", scratch.path().string(), "it is not a regular file"});
  // A missing path raises FileNotFoundError, a different type from the ParseError of the cases
  // above.
  EXPECT_THROW(rigid::load_convex_mesh((scratch.path() / "none.stl").string()), rigid::FileNotFoundError);
}

TEST(MeshFile, LimitsThatCannotBeAppliedAreRefused) {
  struct Case {
    rigid::MeshReadLimits limits;
    std::string reason;
  };
  // NaN, infinity, negative and zero seconds are each refused, with the value printed in the
  // message.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The largest size_t cannot be added to the process's current use without wrapping, and as a
  // vertex count it is too large to hold.
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  const std::vector<Case> cases = {
      {{.seconds = nan}, "Mesh read limits: the time limit must be a finite number of seconds above 0, not nan"},
      {{.seconds = inf}, "Mesh read limits: the time limit must be a finite number of seconds above 0, not inf"},
      {{.seconds = -2.0}, "Mesh read limits: the time limit must be a finite number of seconds above 0, not -2"},
      {{.seconds = 0.0}, "Mesh read limits: the time limit must be a finite number of seconds above 0, not 0"},
      {{.memory_bytes = most}, "Mesh read limits: the memory limit of " + std::to_string(most) +
                                   " bytes overflows when added to the process's use of "},
      {{.max_vertices = most}, "Mesh read limits: max_vertices " + std::to_string(most) + " is too large to hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Bad limits raise InvalidArgumentError, not the ParseError used for bad files.
    try {
      rigid::read_mesh_vertices(mesh("tetra.ply"), c.limits);
      ADD_FAILURE() << "limits accepted";
    } catch (const rigid::InvalidArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(MeshFile, WithoutItsReaderProgramNoMeshIsRead) {
  // Saved so it can be set again below, letting the reads after the refusals find the real reader.
  const std::filesystem::path built = rigid::mesh_reader_program();
  ASSERT_FALSE(built.empty());
  const Scratch scratch("plenix_mesh");
  rigid::set_mesh_reader_program(scratch.path() / "gone");
  // The error carries the system's text for the missing program.
  expect_refused({"a reader that is gone", mesh("tetra.ply"),
                  "the importer cannot start " + (scratch.path() / "gone").string() + ": No such file or directory"});
  // This test program is no library with a reader installed beside it.
  rigid::set_mesh_reader_program({});
  expect_refused({"no reader beside the binary", mesh("tetra.ply"),
                  "the mesh reader program plenix-mesh-reader is not installed beside the plenix library"});
  // Restored before the checks that need a working reader. expect_refused reports a wrong message
  // without returning early, so the line is reached unless an unexpected exception type escapes.
  rigid::set_mesh_reader_program(built);
  EXPECT_EQ(rigid::read_mesh_vertices(mesh("tetra.ply")).size(), 4u);
  try {
    // The 10-character string keeps the NUL that a plain literal would stop at; the message shows
    // it escaped as \0.
    rigid::read_mesh_vertices(std::string("tetra\0.ply", 10));
    ADD_FAILURE() << "a name with a NUL was read";
  } catch (const rigid::ParseError& e) {
    EXPECT_STREQ(e.what(), "Cannot read mesh file tetra\\0.ply: its name holds a NUL character");
  }
}

TEST(MeshFile, NoReaderIsTakenFromTheCurrentDirectory) {
  // This program run as "anything" from hijack/bin, beside hijack/libexec/plenix holding a
  // reader: a name on the command line is no binary, so that reader never runs.
  const Scratch scratch("plenix_mesh");
  const std::filesystem::path bin = scratch.path() / "hijack/bin", helpers = scratch.path() / "hijack/libexec/plenix";
  const std::filesystem::path marker = scratch.path() / "planted reader ran";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(helpers);
  std::ofstream(bin / "anything").close();
  // The planted reader is a shell script that only creates the marker, so running it leaves a
  // trace even though the rerun test itself would pass.
  std::ofstream(helpers / rigid::MESH_READER_NAME) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  // owner_all grants the owner read, write and execute, so the script can run if it is ever picked
  // up.
  std::filesystem::permissions(helpers / rigid::MESH_READER_NAME, std::filesystem::perms::owner_all);
  // The rerun of the test above must pass, and afterwards the marker must not exist.
  EXPECT_EQ(plenix::test_support::rerun_test("MeshFile.WithoutItsReaderProgramNoMeshIsRead", "anything", bin), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A SIGCHLD handler that reaps every child that has ended, as servers and supervisors have.
void reap_children(int) {
  // errno is saved and restored because waitpid inside a handler can change it under the code the
  // signal interrupted.
  const int saved = errno;
  // WNOHANG makes each call return at once. The loop ends when no ended child is left (0) or none
  // exists (-1).
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// Counts hook calls that found their child already reaped; each read through the hook adds one.
std::atomic<int> reaped_elsewhere{0};

// Holds the caller until the new process has ended and something else reaped it.
void wait_until_reaped_elsewhere(int pidfd) {
  // Waits up to 10 s for the pidfd to turn readable, which happens when the process ends.
  pollfd ended{pidfd, POLLIN, 0};
  ::poll(&ended, 1, 10000);
  for (int i = 0; i < 10000; ++i) {
    siginfo_t info{};
    // WNOWAIT only looks, leaving the child unreaped. ECHILD means it can no longer be waited for,
    // so the kernel or the handler has reaped it.
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
      ++reaped_elsewhere;
      return;
    }
    // Polls every 1 ms, up to 10000 times. If the child is never reaped elsewhere, it returns
    // without counting and the count check below fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(MeshFile, ReadsWhenTheCallerIgnoresOrReapsItsChildren) {
  // The reader may end and be reaped by the kernel or by the caller's handler before it is
  // watched: its answer is read all the same.
  struct Case {
    const char* what;
    void (*on_child)(int);
    bool reaped_before_watched;
  };
  const Case cases[] = {
      {"SIGCHLD ignored", SIG_IGN, false},
      {"SIGCHLD ignored, the reader gone before it is watched", SIG_IGN, true},
      {"a handler that reaps", reap_children, false},
      {"a handler that reaps, the reader gone before it is watched", reap_children, true},
  };
  const std::vector<Eigen::Vector3d> expected = sorted_points(rigid::read_mesh_vertices(mesh("tetra.ply")));
  ASSERT_EQ(expected.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct sigaction action {}, before {};
    action.sa_handler = c.on_child;
    // SA_RESTART restarts system calls the handler interrupts instead of letting them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(::sigaction(SIGCHLD, &action, &before), 0);
    reaped_elsewhere = 0;
    // The hook runs once the reader has started and holds the caller until the child is reaped
    // elsewhere, so the reader is gone before it is watched.
    if (c.reaped_before_watched) rigid::detail::set_child_started_hook(&wait_until_reaped_elsewhere);
    std::vector<std::string> errors;
    // Failures are collected rather than thrown, so all five reads run and the hook and handler
    // are put back before the checks.
    for (int i = 0; i < 5; ++i) {
      try {
        EXPECT_EQ(sorted_points(rigid::read_mesh_vertices(mesh("tetra.ply"))), expected);
      } catch (const std::exception& e) {
        errors.push_back(e.what());
      }
    }
    rigid::detail::set_child_started_hook(nullptr);
    ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_THAT(errors, ::testing::IsEmpty());
    if (c.reaped_before_watched) {
      // Each of the five reads must have passed through the hook once.
      EXPECT_EQ(reaped_elsewhere, 5);
    }
  }
}

TEST(MeshFile, UrdfMeshErrorsNameTheLinkAndTheFile) {
  for (const char* urdf : {"mesh_scale_1e300.urdf", "mesh_cube_500km.urdf", "mesh_self_instance.urdf"}) {
    SCOPED_TRACE(urdf);
    try {
      rigid::build_models_from_urdf(rigid_test::fixture(std::string("hostile/") + urdf));
      ADD_FAILURE() << "no error";
    } catch (const rigid::ParseError& e) {
      // The error must name the link in front while still holding the mesh path under
      // hostile/meshes.
      EXPECT_THAT(e.what(), HasSubstr("Link 'body': "));
      EXPECT_THAT(e.what(), HasSubstr(rigid_test::fixture("hostile/meshes/")));
    }
  }
}

}  // namespace
