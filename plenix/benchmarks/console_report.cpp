/*
 * Turns benchmark results into console markup: per-group tables, a single-robot table of every
 * test, a cross-robot success-rate table and a closing summary. time_stats and success_rate reduce
 * each test's recorded times and success flags. format_time and fixed render the numbers,
 * ConsoleTable lays them out, and each rendered line is printed through the MarkupConsole. Names
 * are markup-escaped before they enter cells, so brackets in them are not read as styles.
 */
#include "plenix/benchmarks/console_report.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "plenix/benchmarks/console_table.hpp"
#include "plenix/core/markup.hpp"

namespace plenix::benchmarks {
namespace {

const std::string kNoValue = "—";

// Non-finite values get the fixed spellings "nan", "inf" and "-inf", so format_time can append a
// unit to them, as in "infs".
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// Only the first column's width varies: group tables pass 40 and the comprehensive table passes
// 50.
std::vector<TableColumn> result_columns(std::size_t test_width) {
  return {{"Test", false, "cyan", test_width},    {"Mean", true, "green", 10},  {"Median", true, "green", 10},
          {"Min", true, "green", 10},             {"Max", true, "green", 10},   {"StdDev", true, "green", 10},
          {"Success Rate", true, "magenta", 12}};
}

std::vector<std::string> result_row(const std::string& name, const TestResult& result) {
  const TimeStats stats = time_stats(result.times);
  return {markup_escape(name),     format_time(stats.mean), format_time(stats.median), format_time(stats.min),
          format_time(stats.max),  format_time(stats.stddev), fixed(success_rate(result.successes), 1) + "%"};
}

void add_result_rows(ConsoleTable& table, const GroupResults& results) {
  // Tests that recorded no time are left out of the table entirely.
  for (const auto& [name, result] : results)
    if (!result.times.empty()) table.add_row(result_row(name, result));
}

void print_table(MarkupConsole& console, const ConsoleTable& table) {
  for (const auto& line : table.render()) console.print(line);
}

// Both thresholds are inclusive, so a rate of exactly 90 is green. The summary line uses strict
// comparisons instead.
std::string rate_colour(double rate) { return rate >= 90 ? "green" : rate >= 75 ? "yellow" : "red"; }

// One group's cell of the cross-robot table; adds the group's flags to `overall` when it has a rate.
std::string group_cell(const GroupEntry* entry, std::vector<bool>& overall) {
  // A group that is missing, holds an error instead of results, or is empty shows ERR and adds
  // nothing to the overall flags.
  const auto* group = entry ? std::get_if<GroupResults>(entry) : nullptr;
  if (!group || group->empty()) return "[red]ERR[/red]";
  std::vector<double> times;
  std::vector<bool> flags;
  for (const auto& [name, result] : *group) {
    times.insert(times.end(), result.times.begin(), result.times.end());
    flags.insert(flags.end(), result.successes.begin(), result.successes.end());
  }
  if (flags.empty()) return kNoValue;
  const double rate = success_rate(flags);
  overall.insert(overall.end(), flags.begin(), flags.end());
  const std::string mean = times.empty() ? kNoValue : format_time(time_stats(times).mean);
  // Example: 3 of 4 flags true gives a rate of 75, which is yellow, and the cell reads "75%"
  // followed by the mean time in parentheses.
  return "[" + rate_colour(rate) + "]" + fixed(rate, 0) + "%[/] (" + mean + ")";
}

std::vector<std::string> robot_row(const std::string& robot, const RobotEntry* entry,
                                   const std::vector<std::string>& groups) {
  std::vector<std::string> row{markup_escape(robot)};
  // A robot whose entry is an error fills every group cell and the Overall cell with INIT FAIL,
  // which is groups.size() + 1 cells.
  if (entry && std::holds_alternative<ErrorRecord>(*entry)) {
    row.insert(row.end(), groups.size() + 1, "[red]INIT FAIL[/red]");
    return row;
  }
  // A robot absent from the results is treated as having no groups, so every cell shows ERR and
  // Overall shows the dash.
  static const RobotResults kEmpty;
  const RobotResults& robot_results = entry ? std::get<RobotResults>(*entry) : kEmpty;
  std::vector<bool> overall;
  for (const auto& group : groups)
    row.push_back(group_cell(robot_results.contains(group) ? &robot_results.at(group) : nullptr, overall));
  if (overall.empty()) {
    row.push_back(kNoValue);
  } else {
    const double rate = success_rate(overall);
    row.push_back("[" + rate_colour(rate) + "]" + fixed(rate, 0) + "%[/]");
  }
  return row;
}

// Tests are counted by recorded times, not by flags.
void count_group(const GroupResults& group, std::size_t& tests, std::size_t& successes) {
  for (const auto& [name, result] : group) {
    tests += result.times.size();
    successes += static_cast<std::size_t>(std::count(result.successes.begin(), result.successes.end(), true));
  }
}

}  // namespace

// The unit is chosen on the unrounded value, so 999.999e-6 s prints as "1000.00µs" rather than
// "1.00ms". Negative values fall into the nanosecond branch.
std::string format_time(double seconds) {
  if (std::isnan(seconds)) return "nans";
  if (seconds < 1e-6) return fixed(seconds * 1e9, 2) + "ns";
  if (seconds < 1e-3) return fixed(seconds * 1e6, 2) + "µs";
  if (seconds < 1) return fixed(seconds * 1000, 2) + "ms";
  return fixed(seconds, 2) + "s";
}

// A letter is upper-cased only when it follows a non-letter. Underscores are turned into blanks
// first, and digits are non-letters too, which is why "1u" becomes "1U".
std::string readable_label(const std::string& label) {
  std::string out;
  bool after_letter = false;
  for (char c : label) {
    if (c == '_') c = ' ';
    const auto u = static_cast<unsigned char>(c);
    const bool letter = std::isalpha(u) != 0;
    if (letter) c = static_cast<char>(after_letter ? std::tolower(u) : std::toupper(u));
    after_letter = letter;
    out += c;
  }
  return out;
}

// Empty input returns all zeros. An even count averages the two middle values: {1, 4, 2, 3} sorts
// to 1, 2, 3, 4 and gives a median of (2 + 3) / 2 = 2.5. The deviation divides by n, not n - 1.
TimeStats time_stats(const std::vector<double>& times) {
  TimeStats stats;
  if (times.empty()) return stats;
  const double n = static_cast<double>(times.size());
  stats.mean = std::accumulate(times.begin(), times.end(), 0.0) / n;
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t mid = sorted.size() / 2;
  stats.median = sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
  stats.min = sorted.front();
  stats.max = sorted.back();
  double squares = 0.0;
  for (double t : times) squares += (t - stats.mean) * (t - stats.mean);
  stats.stddev = std::sqrt(squares / n);
  return stats;
}

// An empty flag list gives a rate of 0 rather than dividing by zero.
double success_rate(const std::vector<bool>& flags) {
  if (flags.empty()) return 0.0;
  return 100.0 * static_cast<double>(std::count(flags.begin(), flags.end(), true)) / static_cast<double>(flags.size());
}

void print_group_results(MarkupConsole& console, const std::string& label, const GroupResults& results) {
  if (results.empty()) return;
  // The label is made readable before it becomes the title, so "global_ik" gives "Global Ik
  // Results".
  ConsoleTable table(readable_label(label) + " Results", result_columns(40));
  add_result_rows(table, results);
  print_table(console, table);
}

void print_comprehensive_table(MarkupConsole& console, const SingleRobotResults& results) {
  console.print("\n[bold magenta]🌟 Comprehensive Results Summary[/bold magenta]");
  ConsoleTable table("All Benchmark Results", result_columns(50));
  for (const auto& [group, group_results] : results) add_result_rows(table, group_results);
  print_table(console, table);
}

void print_all_robots_table(MarkupConsole& console, const AllRobotResults& results,
                            const std::vector<std::string>& groups, const std::vector<std::string>& robot_order) {
  console.print("\n[bold magenta]🌟 Cross-Robot Summary[/bold magenta]");
  std::vector<TableColumn> columns{{"Robot", false, "cyan", 20}};
  for (const auto& group : groups) columns.push_back({readable_label(group), true, "green", 16});
  columns.push_back({"Overall", true, "magenta", 10});
  ConsoleTable table("All Robots — Success Rate by Group", std::move(columns));
  // Rows follow robot_order, not the map's order, and a robot missing from the results still gets
  // a row.
  for (const auto& robot : robot_order)
    table.add_row(robot_row(robot, results.contains(robot) ? &results.at(robot) : nullptr, groups));
  print_table(console, table);
}

void print_summary(MarkupConsole& console, double total_duration, const std::string& output_path,
                   const RunnerResults& results) {
  console.print("\n[bold green]📊 Benchmark Summary[/bold green]");
  console.print("──────────────────────────────────────────────────");
  console.print("Total Duration: " + fixed(total_duration, 2) + "s");
  console.print("Results saved to: [cyan]" + markup_escape(output_path) + "[/cyan]");
  std::size_t tests = 0, successes = 0;
  // A single-robot run counts every group. An all-robots run skips robots and groups that hold
  // errors.
  if (const auto* single = std::get_if<SingleRobotResults>(&results)) {
    for (const auto& [group, group_results] : *single) count_group(group_results, tests, successes);
  } else {
    for (const auto& [robot, entry] : std::get<AllRobotResults>(results))
      if (const auto* robot_results = std::get_if<RobotResults>(&entry))
        for (const auto& [group, group_entry] : *robot_results)
          if (const auto* group_results = std::get_if<GroupResults>(&group_entry))
            count_group(*group_results, tests, successes);
  }
  if (tests == 0) return;
  const double rate = 100.0 * static_cast<double>(successes) / static_cast<double>(tests);
  // Strict comparisons here mean exactly 90 shows yellow.
  const std::string colour = rate > 90 ? "green" : rate > 75 ? "yellow" : "red";
  console.print("Overall Success Rate: [" + colour + "]" + fixed(rate, 1) + "%[/]");
}

}  // namespace plenix::benchmarks
