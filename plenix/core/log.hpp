#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "plenix/core/markup.hpp"  // markup_escape for caller text

namespace spdlog {
class logger;
}

namespace plenix {

/// The library's logger ("plenix"): one console sink, message text only, markup rendered.
std::shared_ptr<spdlog::logger> logger();

void log_debug(std::string_view message);
void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);

/// Switches all log output of a package off or on; "plenix" (or "plenix.<sub>") names the library.
void disable_logging(std::string_view package);
void enable_logging(std::string_view package);
bool logging_enabled();

/// One captured log record: level and the message with markup removed.
struct LogRecord {
  spdlog::level::level_enum level;
  std::string message;
};

/// Captures the library's log records while alive (tests).
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> messages() const;
  /// True when some captured message contains `text`.
  bool contains(std::string_view text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace plenix
