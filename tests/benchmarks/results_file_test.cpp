/*
 * Tests the benchmark results file: how numbers and strings are turned into JSON text, the exact
 * indented layout of a results document, ISO timestamps, and how save_results_file writes text to
 * a path. The save tests build regular files, symlinks, hard links, FIFOs and device nodes in a
 * scratch directory. Each one saves and then inspects contents and mode bits through the
 * read_file, write_file and mode_of helpers. One test runs a second thread that creates files
 * while saves run, to show the process umask stays unchanged for the whole save.
 */
#include "plenix/benchmarks/results_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "plenix/core/errors.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::benchmarks {
namespace {

// Used both as a failed time in results and as the value expected to print as the bare Infinity
// token.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads the whole file into a string; a file that cannot be opened yields an empty string rather
// than an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream read;
  read << in.rdbuf();
  return read.str();
}

// Creates or truncates the file; the temporary stream is flushed and closed at the end of the full
// expression, so the text is on disk when this returns.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// lstat reports a symlink's own mode rather than its target's; if the call fails, st stays zeroed
// and the result is 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

using Scratch = test_support::ScratchDirectory;

// Integral values keep a trailing ".0". Exponent form starts between 1e15 and 1e16 and below
// 0.0001, with a signed two-digit exponent. Non-finite values become bare tokens rather than
// quoted strings.
TEST(ResultsFile, NumbersAndTokens) {
  struct Case {
    double value;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{2.0, "2.0"},
                                         {0.0123, "0.0123"},
                                         {1.5e-05, "1.5e-05"},
                                         {0.0001, "0.0001"},
                                         {1000000000000000.0, "1000000000000000.0"},
                                         {1e16, "1e+16"},
                                         {kInf, "Infinity"},
                                         {-kInf, "-Infinity"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"}})
    EXPECT_EQ(json_number(c.value), c.text);
}

TEST(ResultsFile, StringsAreAsciiWithLowerCaseEscapes) {
  EXPECT_EQ(json_string("a\"b\\c\n\r\t\b\f"), R"("a\"b\\c\n\r\t\b\f")");
  EXPECT_EQ(json_string("µ✓—"), R"("\u00b5\u2713\u2014")");
  EXPECT_EQ(json_string("🚀"), R"("\ud83d\ude80")");
  EXPECT_EQ(json_string(std::string("\x01\x7f", 2)), R"("\u0001\u007f")");
  EXPECT_EQ(json_string("bad\xff"), R"("bad\ufffd")");
}

TEST(ResultsFile, LayoutKeyOrderAndEmptyContainers) {
  SingleRobotResults results;
  // TestResult is built from a times list, a successes list and an iteration count, matching the
  // three keys in the expected text.
  results["basic"].insert_or_assign("forward_kinematics", TestResult{{0.5, kInf}, {true, false}, 2});
  // operator[] creates the group with no entries; it must still be written, as {} on one line.
  results["ik"];  // an empty group
  // total_duration is left unset here and the expected text writes it as the integer 0.
  const std::string text = results_file_text(
      {.timestamp = "2025-03-14T09:26:53.589793", .robot_type = "orun_1", .iterations = 2, .results = results});
  // Two-space indentation, one array element per line, keys in insertion order, and no newline
  // after the final brace.
  EXPECT_EQ(text,
            "{\n"
            "  \"timestamp\": \"2025-03-14T09:26:53.589793\",\n"
            "  \"robot_type\": \"orun_1\",\n"
            "  \"iterations\": 2,\n"
            "  \"total_duration\": 0,\n"
            "  \"results\": {\n"
            "    \"basic\": {\n"
            "      \"forward_kinematics\": {\n"
            "        \"times\": [\n"
            "          0.5,\n"
            "          Infinity\n"
            "        ],\n"
            "        \"successes\": [\n"
            "          true,\n"
            "          false\n"
            "        ],\n"
            "        \"iterations\": 2\n"
            "      }\n"
            "    },\n"
            "    \"ik\": {}\n"
            "  }\n"
            "}");

  // Multi-robot results mix an error record standing for a whole robot with error records nested
  // one level deeper under a test name.
  AllRobotResults all;
  all.insert_or_assign("orun_1", ErrorRecord{"boom — ✓"});
  RobotResults robot;
  robot.insert_or_assign("plan", ErrorRecord{"failed"});
  all.insert_or_assign("orun_1u", robot);
  const std::string multi = results_file_text(
      {.timestamp = "t", .robot_type = "all", .iterations = 0, .total_duration = 1.25, .results = all});
  EXPECT_NE(multi.find("\"total_duration\": 1.25,"), std::string::npos);
  // The robot-level error sits at six spaces of indentation and its non-ASCII characters are
  // escaped.
  EXPECT_NE(multi.find("\"orun_1\": {\n      \"error\": \"boom \\u2014 \\u2713\"\n    }"), std::string::npos);
  EXPECT_NE(multi.find("\"plan\": {\n        \"error\": \"failed\""), std::string::npos);
  // With only a timestamp and an empty results map, the results key is still written, as {}.
  EXPECT_TRUE(results_file_text({.timestamp = "t", .results = SingleRobotResults{}}).ends_with("  \"results\": {}\n}"));
}

TEST(ResultsFile, TimestampDropsZeroMicroseconds) {
  using namespace std::chrono;
  // A whole second gives exactly 19 characters (date, 'T', time) with no fractional part.
  const auto whole = system_clock::time_point(seconds(1700000000));
  const std::string text = iso_timestamp(whole);
  ASSERT_EQ(text.size(), 19u);
  EXPECT_EQ(text[10], 'T');
  // A non-zero fraction is appended as six zero-padded microsecond digits.
  EXPECT_EQ(iso_timestamp(whole + microseconds(42)), text + ".000042");
}

TEST(ResultsFile, SaveReplacesWholeFileAndMissingDirectoryNamesThePath) {
  const Scratch scratch("plenix_results");
  const auto& dir = scratch.path();
  const auto path = dir / "out.json";
  // The longer first text checks that the second save truncates rather than overwriting only a
  // prefix.
  save_results_file(path, "a much longer first text");
  save_results_file(path, "{}");
  std::ifstream in(path);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), "{}");
  // Exactly one entry remains, so nothing used during the save is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  // The parent directory does not exist; the error message must contain the full requested path.
  const auto missing = dir / "nosuch" / "out.json";
  try {
    save_results_file(missing, "{}");
    FAIL() << "expected FileNotFoundError";
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos);
  }
}

TEST(ResultsFile, SaveKeepsWhatThePathNames) {
  Scratch scratch("plenix_results_kinds");
  const auto& dir = scratch.path();
  struct Case {
    const char* what;
    std::function<std::filesystem::path()> make;  // the path to save to
    std::function<void(const std::filesystem::path&)> check;
  };
  // All cases share one directory and the final leftover scan, so each case uses its own file
  // names.
  const std::vector<Case> cases = {
      {"a regular file keeps its mode",
       [&] {
         write_file(dir / "plain.json", "old");
         ::chmod((dir / "plain.json").c_str(), 0640);
         return dir / "plain.json";
       },
       [&](const auto& p) {
         EXPECT_EQ(read_file(p), "new");
         EXPECT_EQ(mode_of(p) & 07777, 0640u);
       }},
      {"a relative link stays a link; its file is replaced and keeps its mode",
       [&] {
         write_file(dir / "target.json", "old");
         ::chmod((dir / "target.json").c_str(), 0600);
         // A relative target, resolved against the link's own directory.
         std::filesystem::create_symlink("target.json", dir / "link.json");
         return dir / "link.json";
       },
       [&](const auto& p) {
         EXPECT_TRUE(std::filesystem::is_symlink(p));
         EXPECT_EQ(read_file(dir / "target.json"), "new");
         EXPECT_EQ(mode_of(dir / "target.json") & 07777, 0600u);
       }},
      {"a dangling link creates the file it names",
       [&] {
         std::filesystem::create_directories(dir / "sub");
         // The target's directory exists but the file does not; the save must create it through
         // the link and leave the link in place.
         std::filesystem::create_symlink(dir / "sub" / "later.json", dir / "dangling.json");
         return dir / "dangling.json";
       },
       [&](const auto& p) {
         EXPECT_TRUE(std::filesystem::is_symlink(p));
         EXPECT_EQ(read_file(dir / "sub" / "later.json"), "new");
       }},
      {"a file with two names is written in place",
       [&] {
         // With two hard links, only writing in place lets both names see the new text; replacing
         // first.json by rename would split them and drop the link count.
         write_file(dir / "first.json", "old text");
         std::filesystem::create_hard_link(dir / "first.json", dir / "second.json");
         return dir / "first.json";
       },
       [&](const auto&) {
         EXPECT_EQ(read_file(dir / "second.json"), "new");
         EXPECT_EQ(std::filesystem::hard_link_count(dir / "first.json"), 2u);
       }},
  };
  for (const Case& c : cases) {
    // Labels any failure in this iteration with the case description.
    SCOPED_TRACE(c.what);
    const auto path = c.make();
    save_results_file(path, "new");
    c.check(path);
  }
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Any dot-named entry left over means a save did not clean up after itself.
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// A new file gets the usual mode under the process's mask, and the save never opens the
// mask: files that another thread creates meanwhile keep it.
TEST(ResultsFile, NewFilesFollowTheMaskWithoutChangingIt) {
  Scratch scratch("plenix_results_umask");
  // Mask 027 turns a 0666 request into 0640, the mode both the saves and the other thread expect.
  const mode_t saved = ::umask(027);
  std::atomic<bool> stop = false;
  // opened counts files the other thread created; widened counts those whose mode was not 0640,
  // i.e. created while the mask differed.
  std::atomic<int> opened = 0, widened = 0;
  std::thread other([&] {
    for (int i = 0; !stop; ++i) {
      // Names cycle through 64 slots; an O_EXCL failure on a name still present just skips that
      // round.
      const auto path = scratch.path() / ("other_" + std::to_string(i % 64));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      struct stat st {};
      ::fstat(fd, &st);
      // 0666 under mask 027 is 0640; any other mode means the mask was different at the moment of
      // creation.
      if ((st.st_mode & 0777) != 0640) ++widened;
      ::close(fd);
      ::unlink(path.c_str());
      ++opened;
    }
  });
  // At least 2000 saves, and on until the other thread has made files while they ran,
  // however long the scheduler keeps it waiting.
  constexpr int kOverlapping = 200;
  for (int i = 0; i < 2000 || opened.load() < kOverlapping; ++i) {
    // The old file is removed first so every save creates a new file and the mask applies to it.
    const auto path = scratch.path() / ("new_" + std::to_string(i % 4000) + ".json");
    std::filesystem::remove(path);
    save_results_file(path, "{}");
    // ASSERT stops at the first wrong mode rather than reporting the same fault thousands of
    // times.
    ASSERT_EQ(mode_of(path) & 07777, 0640u);
  }
  stop = true;
  other.join();
  ::umask(022);
  save_results_file(scratch.path() / "wider.json", "{}");
  EXPECT_EQ(mode_of(scratch.path() / "wider.json") & 07777, 0644u);
  ::umask(saved);
  EXPECT_GE(opened.load(), kOverlapping);
  EXPECT_EQ(widened.load(), 0) << "files made beside the saves did not get the mask's mode";
}

TEST(ResultsFile, SaveWritesIntoAFifoAndADeviceInPlace) {
  Scratch scratch("plenix_results_special");
  const auto fifo = scratch.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is open first, so the save can open the write end without blocking; the
  // text then waits in the pipe.
  const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(read_end, 0);
  // The save must write into the FIFO rather than replace it with a regular file, or the read end
  // would get nothing.
  save_results_file(fifo, "{\"a\": 1}");
  char buffer[64] = {};
  const ssize_t n = ::read(read_end, buffer, sizeof buffer);
  ::close(read_end);
  // A read error or empty pipe gives n <= 0, which is compared as an empty string.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "{\"a\": 1}");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));

  // A null device node made here (needs the right to make device nodes).
  const auto device = scratch.path() / "null";
  // mknod fails without that right, and the device part of the test is then skipped with no
  // failure.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    save_results_file(device, "{}");
    EXPECT_TRUE(S_ISCHR(mode_of(device)));
  }
}

TEST(ResultsFile, ReadOnlyFileIsAnErrorAndStaysAsItWas) {
  Scratch scratch("plenix_results_readonly");
  const auto path = scratch.path() / "locked.json";
  write_file(path, "kept");
  ::chmod(path.c_str(), 0444);
  // The second pass reaches the same read-only file through a symlink; the message must name the
  // path as given, not its target.
  for (const auto& named : {path, scratch.path() / "link.json"}) {
    // The link is made only on the second pass; on the first, the name is the file itself.
    if (named != path) std::filesystem::create_symlink(path, named);
    try {
      save_results_file(named, "new");
      ADD_FAILURE() << "no error for " << named;
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("Permission denied: '" + named.string() + "'"), std::string::npos)
          << e.what();
    }
    // After each failed save the file keeps its text and its read-only mode, so it was neither
    // replaced nor rewritten.
    EXPECT_EQ(read_file(path), "kept");
    EXPECT_EQ(mode_of(path) & 07777, 0444u);
  }
}

}  // namespace
}  // namespace plenix::benchmarks
