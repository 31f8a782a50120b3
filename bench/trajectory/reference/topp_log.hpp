// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <functional>
#include <string_view>

namespace plenix::bench::topp_reference {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

/// Receives the engine's messages at or above the current level.
using LogHandler = std::function<void(LogLevel, std::string_view)>;

/// Process-wide level of the engine's messages (Info at start).
void set_log_level(LogLevel level);
LogLevel log_level();

/// Process-wide receiver of the engine's messages; an empty handler drops them (the default).
void set_log_handler(LogHandler handler);

/// Passes `message` to the handler when `level` is at or above the current level.
void log_message(LogLevel level, std::string_view message);

}  // namespace plenix::bench::topp_reference
