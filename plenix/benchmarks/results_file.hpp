#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "plenix/benchmarks/benchmark_results.hpp"
#include "plenix/benchmarks/json_writer.hpp"

namespace plenix::benchmarks {

/// Local date and time as "2025-03-14T09:26:53.589793" (no fraction when the microseconds are zero).
std::string iso_timestamp(std::chrono::system_clock::time_point when);

JsonValue to_json(const TestResult& result);
JsonValue to_json(const RunnerResults& results);

/// The members of the results file, in file order.
struct ResultsDocument {
  std::string timestamp;
  std::string robot_type;
  int iterations = 0;
  std::optional<double> total_duration;  // written as the integer 0 when absent
  RunnerResults results;
};

/// The whole file text, ASCII, without a final line break.
std::string results_file_text(const ResultsDocument& document);

/// Writes `text` to `path`, following symbolic links. A new path, or a regular file with a
/// single name, is replaced through a temporary file in the same directory and a rename
/// (the file keeps its permission bits), so a failed save leaves any earlier file
/// untouched; anything else (a FIFO, a device, a file with several hard links) is written
/// in place. A file without write permission is an error and stays as it was, also for
/// root when none of its write bits is set. A missing directory is a FileNotFoundError
/// naming the path; other failures are RuntimeErrors.
void save_results_file(const std::filesystem::path& path, const std::string& text);

}  // namespace plenix::benchmarks
