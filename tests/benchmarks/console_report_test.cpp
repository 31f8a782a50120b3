/*
 * Tests the console report helpers: time and label formatting, statistics over times that may be
 * infinite, group, cross-robot and summary tables, and ConsoleTable layout. `render` prints
 * through a MarkupConsole with colour off so the output compares as plain text; tests that check
 * colours turn colour on and look for the "33m" fragment of the yellow escape code.
 */
#include "plenix/benchmarks/console_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "plenix/benchmarks/console_table.hpp"
#include "plenix/core/markup.hpp"

namespace plenix::benchmarks {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ConsoleReport, TimeTexts) {
  struct Case {
    double seconds;
    std::string text;
  };
  // The unit follows the magnitude before rounding, so 0.0009999999 stays in µs as "1000.00µs" and
  // 59.999 stays in seconds as "60.00s"; infinity and NaN print as "inf" and "nan" with the
  // seconds suffix.
  for (const auto& c : std::vector<Case>{{0.0, "0.00ns"},
                                         {0.0000005, "500.00ns"},
                                         {0.000001, "1.00µs"},
                                         {0.001, "1.00ms"},
                                         {0.0123456, "12.35ms"},
                                         {1, "1.00s"},
                                         {59.999, "60.00s"},
                                         {0.0009999999, "1000.00µs"},
                                         {kInf, "infs"},
                                         {std::numeric_limits<double>::quiet_NaN(), "nans"}})
    EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
}

TEST(ConsoleReport, ReadableLabels) {
  for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
           {"basic", "Basic"},
           {"ik", "Ik"},
           {"global_ik", "Global Ik"},
           {"smooth_trajectory", "Smooth Trajectory"},
           {"orun_1u_k7m2 / global_ik", "Orun 1U K7M2 / Global Ik"}})
    EXPECT_EQ(readable_label(label), text);
}

TEST(ConsoleReport, StatisticsWithAnInfiniteTime) {
  const TimeStats one = time_stats({0.002});
  EXPECT_EQ(format_time(one.mean), "2.00ms");
  EXPECT_EQ(format_time(one.stddev), "0.00ns");
  // The infinite time makes the mean and max infinite and the stddev NaN; the median of the sorted
  // {0.001, 0.003, inf} is the middle value 0.003.
  const TimeStats failed = time_stats({0.001, kInf, 0.003});
  EXPECT_EQ(format_time(failed.mean), "infs");
  EXPECT_EQ(format_time(failed.max), "infs");
  EXPECT_EQ(format_time(failed.stddev), "nans");
  EXPECT_EQ(format_time(failed.median), "3.00ms");
  EXPECT_EQ(format_time(failed.min), "1.00ms");
  EXPECT_NEAR(success_rate({true, false, true}), 66.6667, 1e-3);
  // An even count averages the two middle values: (2 + 3) / 2 = 2.5.
  EXPECT_DOUBLE_EQ(time_stats({1.0, 2.0, 3.0, 4.0}).median, 2.5);
}

std::string render(const std::function<void(MarkupConsole&)>& print) {
  std::ostringstream out;
  MarkupConsole console(out, false);
  print(console);
  return out.str();
}

// Builds `total` iterations of the same time, with the first `successes` marked successful.
TestResult result(std::size_t successes, std::size_t total, double time = 0.002) {
  TestResult r;
  for (std::size_t i = 0; i < total; ++i) {
    r.times.push_back(time);
    r.successes.push_back(i < successes);
  }
  r.iterations = static_cast<int>(total);
  return r;
}

TEST(ConsoleReport, GroupTableRowsAndEmptyGroup) {
  // An empty group prints nothing, and a test with no times is left out of the table; 2 of 3
  // prints as 66.7%.
  EXPECT_EQ(render([](auto& c) { print_group_results(c, "global_ik", GroupResults{}); }), "");
  GroupResults group;
  group.insert_or_assign("forward_kinematics", result(2, 3));
  group.insert_or_assign("no_times", TestResult{});
  const std::string text = render([&](auto& c) { print_group_results(c, "global_ik", group); });
  EXPECT_NE(text.find("Global Ik Results"), std::string::npos);
  EXPECT_NE(text.find("forward_kinematics"), std::string::npos);
  EXPECT_NE(text.find("66.7%"), std::string::npos);
  EXPECT_EQ(text.find("no_times"), std::string::npos);
  EXPECT_EQ(text.find('['), std::string::npos) << "markup must not reach a plain console";
}

TEST(ConsoleReport, CrossRobotCellsAndColours) {
  AllRobotResults all;
  all.insert_or_assign("a", ErrorRecord{"init"});
  RobotResults b;
  GroupResults yellow;
  yellow.insert_or_assign("t", result(26, 29));
  b.insert_or_assign("plan", yellow);
  b.insert_or_assign("ik", ErrorRecord{"x"});
  all.insert_or_assign("b", b);
  all.insert_or_assign("ignored", RobotResults{});
  std::ostringstream out;
  MarkupConsole console(out, true);
  // Robot "a" has an error record in place of results and shows INIT FAIL, b's ik error shows ERR,
  // "c" has no entry, and "ignored" is not in the robot list, so it is never printed.
  print_all_robots_table(console, all, {"plan", "ik"}, {"a", "b", "c"});
  const std::string text = out.str();
  // 26 of 29 is 89.66 %: yellow although it prints as 90.
  EXPECT_NE(text.find("33m90%"), std::string::npos);
  EXPECT_NE(text.find("INIT FAIL"), std::string::npos);
  EXPECT_NE(text.find("ERR"), std::string::npos);
  EXPECT_EQ(text.find("ignored"), std::string::npos);
  EXPECT_NE(text.find("All Robots — Success Rate by Group"), std::string::npos);
}

TEST(ConsoleReport, SummaryUsesStrictThresholds) {
  SingleRobotResults results;
  results["basic"].insert_or_assign("t", result(9, 10));
  std::ostringstream out;
  MarkupConsole console(out, true);
  print_summary(console, 0.0, "out.json", results);
  // 9 of 10 is exactly 90.0% and still comes out yellow, because the colour bound is a strict
  // comparison.
  EXPECT_NE(out.str().find("33m90.0%"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Total Duration: 0.00s"), std::string::npos);
  // With no results, the overall success rate line is omitted.
  const std::string none = render([](auto& c) { print_summary(c, 1.0, "x", SingleRobotResults{}); });
  EXPECT_EQ(none.find("Overall Success Rate"), std::string::npos);
}

TEST(ConsoleTable, WidthsIgnoreMarkupAndCountCodePoints) {
  ConsoleTable table("T", {{"Name", false, "", 3}, {"Value", true, "green", 0}});
  table.add_row({"µµµµµµ", "[red]1[/red]"});
  const auto lines = table.render();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "┏━━━━━━━━┳━━━━━━━┓");
  EXPECT_EQ(render_markup(lines[2], false), "┃ Name   ┃ Value ┃");
  // Width counts code points and ignores markup: six "µ" (twelve bytes) fill six columns, and
  // "[red]1[/red]" takes one.
  EXPECT_EQ(render_markup(lines[4], false), "│ µµµµµµ │     1 │");
  EXPECT_EQ(lines[5], "└────────┴───────┘");
  // A row whose cell count differs from the column count throws.
  EXPECT_THROW(table.add_row({"only one"}), std::invalid_argument);
}

}  // namespace
}  // namespace plenix::benchmarks
