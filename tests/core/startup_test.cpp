/*
 * Covers library start-up. Repeated initialize calls leave one console sink, and the library and
 * config paths resolve from the built library. Logging is switched by package name. The benchmark
 * package loads through guards that turn missing components into a printed warning or an empty
 * export list, while other errors still propagate.
 */
#include <gtest/gtest.h>

#include <spdlog/logger.h>

#include <sstream>

#include "plenix/benchmarks/package.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/plenix.hpp"
#include "plenix/startup.hpp"

namespace plenix {
namespace {

TEST(Startup, RunsOnceAndLeavesOneConsoleSink) {
  initialize();
  // A second initialize must not add another sink; the check below counts exactly one.
  initialize();
  EXPECT_EQ(logger()->name(), "plenix");
  EXPECT_EQ(logger()->sinks().size(), 1u);
  EXPECT_TRUE(LIB_PATH().is_absolute());
  EXPECT_TRUE(std::filesystem::exists(LIB_PATH() / "libplenix.so"));
  // The configs directory sits beside the directory that holds the library.
  EXPECT_EQ(CFG_PATH(), LIB_PATH().parent_path() / "configs");
}

TEST(Startup, LogSwitchByPackageName) {
  initialize();
  ScopedLogCapture capture;
  // The capture keeps the text with its markup tags removed, so it records "first".
  log_info("[bold]first[/]");
  disable_logging("plenix");
  log_warning("hidden");
  // Only the name plenix switches this library's output, so toggling other leaves it off.
  disable_logging("other");  // another package's name changes nothing
  enable_logging("other");
  log_error("still hidden");
  enable_logging("plenix");
  // markup_escape keeps [red] as literal text, so the capture holds it unstyled.
  log_info("second " + markup_escape("[red]"));
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"first", "second [red]"}));
}

struct BenchmarkLoadCase {
  const char* name;
  std::vector<benchmarks::Component> components;
  std::vector<std::string> package_exports;
  std::string printed;
};

TEST(Startup, BenchmarkPackageLoadIsGuarded) {
  auto ok = [](const char* n) { return benchmarks::Component{n, [] {}}; };
  auto missing = [](const char* n) {
    return benchmarks::Component{n, [] { throw MissingComponentError("no runner"); }};
  };
  // Any missing component gives an empty export list and one printed warning carrying that
  // component's error message.
  const BenchmarkLoadCase cases[] = {
      {"all present", {ok("BenchmarkRunner"), ok("BenchmarkSuite"), ok("ALL_ROBOT_TYPES")},
       {"BenchmarkRunner", "BenchmarkSuite", "ALL_ROBOT_TYPES"}, ""},
      {"runner missing", {missing("BenchmarkRunner"), ok("BenchmarkSuite"), ok("ALL_ROBOT_TYPES")}, {},
       "Warning: Could not import benchmark components: no runner\n"},
      {"suite missing", {ok("BenchmarkRunner"), missing("BenchmarkSuite"), ok("ALL_ROBOT_TYPES")}, {},
       "Warning: Could not import benchmark components: no runner\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(benchmarks::load_package(c.components, out), c.package_exports) << c.name;
    EXPECT_EQ(out.str(), c.printed) << c.name;
    // A package that loaded with missing components is still exported.
    std::ostringstream ignored;
    // Whenever the loader returns, the guard exports benchmarks, even if the returned list is
    // empty.
    EXPECT_EQ(load_benchmarks_guarded([&] { return benchmarks::load_package(c.components, ignored); }),
              std::vector<std::string>{"benchmarks"});
  }
}

TEST(Startup, UnloadableBenchmarkPackageExportsNothingAndOtherErrorsPropagate) {
  ScopedLogCapture capture;
  // A MissingComponentError thrown by the loader itself gives an empty export list and logs
  // nothing.
  EXPECT_TRUE(load_benchmarks_guarded([]() -> std::vector<std::string> {
                throw MissingComponentError("package absent");
              }).empty());
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_THROW(load_benchmarks_guarded([]() -> std::vector<std::string> { throw RuntimeError("boom"); }),
               RuntimeError);
  std::ostringstream out;
  // An error from a component other than MissingComponentError is not turned into a warning; it
  // leaves load_package.
  const std::vector<benchmarks::Component> broken{{"BenchmarkRunner", [] { throw RuntimeError("broken"); }}};
  EXPECT_THROW(benchmarks::load_package(broken, out), RuntimeError);
}

TEST(Startup, ThisBuildExportsBenchmarks) {
  EXPECT_EQ(exported_packages(), std::vector<std::string>{"benchmarks"});
}

}  // namespace
}  // namespace plenix
