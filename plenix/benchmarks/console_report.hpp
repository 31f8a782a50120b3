#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plenix/benchmarks/benchmark_results.hpp"
#include "plenix/benchmarks/markup_console.hpp"

namespace plenix::benchmarks {

/// "500.00ns", "12.35ms", "2.50s", "infs", "nans": unit chosen on the unrounded value.
std::string format_time(double seconds);

/// "_" to blanks, then title case: "global_ik" -> "Global Ik", "orun_1u / ik" -> "Orun 1U / Ik".
std::string readable_label(const std::string& label);

/// Statistics over every recorded time, infinite ones included (population deviation).
struct TimeStats {
  double mean = 0.0, median = 0.0, min = 0.0, max = 0.0, stddev = 0.0;
};
TimeStats time_stats(const std::vector<double>& times);
/// Share of true flags times 100.
double success_rate(const std::vector<bool>& flags);

/// One table for the tests of a group; nothing at all for empty results.
void print_group_results(MarkupConsole& console, const std::string& label, const GroupResults& results);
/// Heading and one table with every test of a single-robot run.
void print_comprehensive_table(MarkupConsole& console, const SingleRobotResults& results);
/// Heading and the cross-robot success-rate table, one row per robot of `robot_order`.
void print_all_robots_table(MarkupConsole& console, const AllRobotResults& results,
                            const std::vector<std::string>& groups, const std::vector<std::string>& robot_order);
/// The closing lines; the success-rate line only when any time was recorded.
void print_summary(MarkupConsole& console, double total_duration, const std::string& output_path,
                   const RunnerResults& results);

}  // namespace plenix::benchmarks
