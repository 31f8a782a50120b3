/*
 * Tests the benchmark runner with injected factories in place of real motion managers. The
 * fixture's first lambda stands in for building a manager for a robot type and throws for
 * `failing_robot`, and the second returns a FakeGroups whose "plan" group can throw. Console text
 * goes to a string stream and results go to a JSON file in a per-test scratch directory, so each
 * test checks both the printed text and the saved file. The cases are a single-robot run,
 * all-robots runs where one robot and one group fail with std exceptions or other thrown values,
 * an output directory that does not exist, and a robot that fails before anything is printed.
 */
#include "plenix/benchmarks/benchmark_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plenix/benchmarks/test_data.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::benchmarks {
namespace {

// Groups answer with one test whose outcome is fixed; "plan" fails when asked to.
class FakeGroups : public GroupRunner {
 public:
  FakeGroups(bool plan_throws, bool foreign) : plan_throws_(plan_throws), foreign_(foreign) {}
  GroupResults run_group(const std::string& group) override {
    if (group == "plan" && plan_throws_) {
      // Throwing an int reaches the runner's catch-all path, which the foreign-error test expects
      // to report as "unknown error".
      if (foreign_) throw 42;  // not a std::exception
      throw RuntimeError("planner broke — badly");
    }
    GroupResults results;
    // Every group that does not throw yields one test named "<group>_test" with two iterations,
    // one success and one failure, so the saved file can be searched for that key.
    results.insert_or_assign(group + "_test", TestResult{{0.001, 0.003}, {true, false}, 2});
    return results;
  }

 private:
  bool plan_throws_;
  bool foreign_;
};

struct Fixture : ::testing::Test {
  const test_support::ScratchDirectory scratch{"plenix_runner"};
  // Members initialise in declaration order, so `dir` reads the scratch path after the directory
  // object exists.
  const std::filesystem::path dir = scratch.path();
  std::ostringstream out;
  std::vector<std::string> built;
  std::string failing_robot;
  bool plan_throws = false;
  bool foreign_errors = false;  // failures throw a value that is not a std::exception

  // A quiet runner switches the library log off, so each test turns it back on to leave later
  // tests unaffected.
  void TearDown() override { enable_logging("plenix"); }

  BenchmarkRunner runner(const std::string& file) {
    return BenchmarkRunner(
        {.robot_type = "orun_1", .iterations = 2, .output_path = (dir / file).string(), .verbose = false}, out,
        [this](const std::string& type) -> std::shared_ptr<MotionManager> {
          // Each type that is built is recorded, which lets the tests count builds; nullptr is
          // returned because FakeGroups never touches the manager.
          if (type == failing_robot) {
            // A std::string is thrown, not a std::exception, to exercise the runner's
            // unknown-error path during initialisation.
            if (foreign_errors) throw std::string("no " + type);
            throw RuntimeError("MotionManager setup failed: no " + type);
          }
          built.push_back(type);
          return nullptr;
        },
        [this](MotionManager*, int, bool, std::ostream&) -> std::unique_ptr<GroupRunner> {
          return std::make_unique<FakeGroups>(plan_throws, foreign_errors);
        });
  }

  std::string read(const std::string& file) {
    std::ifstream in(dir / file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Fixture, SingleRobotRunsMergeAndUnknownGroupsAreSkipped) {
  auto r = runner("single.json");
  EXPECT_FALSE(logging_enabled()) << "a quiet runner switches the library's log output off";
  // "Basic" is rejected because group names are case-sensitive; the two run_groups calls each
  // build a manager, giving two entries in `built`, and both runs end up in the same file.
  r.run_groups({"basic", "Basic"});
  r.run_groups({"ik"});
  const std::string text = out.str();
  EXPECT_NE(text.find("Warning: Unknown group 'Basic'"), std::string::npos);
  EXPECT_NE(text.find("Comprehensive Results Summary"), std::string::npos) << "two names were given";
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no ANSI codes on a pipe";
  const std::string file = read("single.json");
  EXPECT_LT(file.find("\"basic\""), file.find("\"ik\"")) << "both runs are in the file";
  EXPECT_EQ(file.find("Basic"), std::string::npos);
  EXPECT_NE(file.back(), '\n');
  EXPECT_EQ(built, (std::vector<std::string>{"orun_1", "orun_1"}));
}

// One robot type fails to build, so every other type is built once (size minus one), and its
// "plan" group fails while "basic" still runs.
TEST_F(Fixture, AllRobotsIsolatesFailingRobotsAndGroups) {
  failing_robot = "orun_1u";
  plan_throws = true;
  auto r = runner("all.json");
  r.run_all_robots(std::vector<std::string>{"basic", "plan"});
  EXPECT_EQ(r.motion_manager, nullptr);
  EXPECT_EQ(built.size(), ALL_ROBOT_TYPES.size() - 1);
  const std::string text = out.str();
  EXPECT_NE(text.find("✗ Failed to initialize orun_1u: MotionManager setup failed: no orun_1u"), std::string::npos);
  EXPECT_NE(text.find("✗ plan failed: planner broke — badly"), std::string::npos);
  EXPECT_NE(text.find("INIT FAIL"), std::string::npos);
  const std::string file = read("all.json");
  EXPECT_NE(file.find("\"robot_type\": \"all\""), std::string::npos);
  EXPECT_NE(file.find("\"error\": \"planner broke \\u2014 badly\""), std::string::npos);
  EXPECT_NE(file.find("\"orun_1u\": {\n      \"error\": "), std::string::npos);
}

TEST_F(Fixture, AllRobotsIsolatesFailuresThatAreNotStdExceptions) {
  failing_robot = "orun_1p";
  plan_throws = true;
  foreign_errors = true;
  auto r = runner("foreign.json");
  r.run_all_robots(std::vector<std::string>{"plan", "basic"});
  EXPECT_EQ(built.size(), ALL_ROBOT_TYPES.size() - 1) << "every other robot type still ran";
  const std::string text = out.str();
  EXPECT_NE(text.find("✗ Failed to initialize orun_1p: unknown error"), std::string::npos);
  EXPECT_NE(text.find("✗ plan failed: unknown error"), std::string::npos);
  const std::string file = read("foreign.json");
  EXPECT_NE(file.find("\"orun_1p\": {\n      \"error\": \"unknown error\""), std::string::npos);
  EXPECT_NE(file.find("\"basic_test\""), std::string::npos) << "the group after the failed one ran";
}

// The tables are printed before the save fails, the summary is never reached, and the missing
// directory is not created.
TEST_F(Fixture, MissingDirectoryFailsAtSaveAfterTheTablesWithoutSummary) {
  BenchmarkRunner r = runner("nosuch/out.json");
  EXPECT_THROW(r.run_groups({"basic"}), FileNotFoundError);
  EXPECT_NE(out.str().find("Basic Results"), std::string::npos);
  EXPECT_EQ(out.str().find("Benchmark Summary"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "nosuch"));
}

// The robot factory throws before any output, so nothing is printed and no file is written.
TEST_F(Fixture, UnsupportedRobotFailsBeforeAnyOutputAndWritesNoFile) {
  failing_robot = "orun_1";
  auto r = runner("none.json");
  EXPECT_THROW(r.run_groups({"basic"}), RuntimeError);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.json"));
}

}  // namespace
}  // namespace plenix::benchmarks
