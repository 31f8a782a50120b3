#include "plenix/benchmarks/results_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "plenix/core/errors.hpp"

namespace plenix::benchmarks {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
  results["basic"].insert_or_assign("forward_kinematics", TestResult{{0.5, kInf}, {true, false}, 2});
  results["ik"];  // an empty group
  const std::string text = results_file_text(
      {.timestamp = "2025-03-14T09:26:53.589793", .robot_type = "orun_1", .iterations = 2, .results = results});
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

  AllRobotResults all;
  all.insert_or_assign("orun_1", ErrorRecord{"boom — ✓"});
  RobotResults robot;
  robot.insert_or_assign("plan", ErrorRecord{"failed"});
  all.insert_or_assign("orun_1u", robot);
  const std::string multi = results_file_text(
      {.timestamp = "t", .robot_type = "all", .iterations = 0, .total_duration = 1.25, .results = all});
  EXPECT_NE(multi.find("\"total_duration\": 1.25,"), std::string::npos);
  EXPECT_NE(multi.find("\"orun_1\": {\n      \"error\": \"boom \\u2014 \\u2713\"\n    }"), std::string::npos);
  EXPECT_NE(multi.find("\"plan\": {\n        \"error\": \"failed\""), std::string::npos);
  EXPECT_TRUE(results_file_text({.timestamp = "t", .results = SingleRobotResults{}}).ends_with("  \"results\": {}\n}"));
}

TEST(ResultsFile, TimestampDropsZeroMicroseconds) {
  using namespace std::chrono;
  const auto whole = system_clock::time_point(seconds(1700000000));
  const std::string text = iso_timestamp(whole);
  ASSERT_EQ(text.size(), 19u);
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(iso_timestamp(whole + microseconds(42)), text + ".000042");
}

TEST(ResultsFile, SaveReplacesWholeFileAndMissingDirectoryNamesThePath) {
  const auto dir = std::filesystem::temp_directory_path() / ("plenix_results_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "out.json";
  save_atomically(path, "a much longer first text");
  save_atomically(path, "{}");
  std::ifstream in(path);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), "{}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  const auto missing = dir / "nosuch" / "out.json";
  try {
    save_atomically(missing, "{}");
    FAIL() << "expected FileNotFoundError";
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plenix::benchmarks
