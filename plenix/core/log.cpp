/*
 * Sends library messages through one lazily built spdlog logger that writes rendered markup to
 * standard output, behind a process-wide on/off flag. The level functions all go through write,
 * which drops messages while the flag is off and swallows logger exceptions. ScopedLogCapture
 * attaches its own sink to that same logger for its lifetime. That sink records each message with
 * markup removed, so callers can inspect records, messages or substrings.
 */
#include "plenix/core/log.hpp"

#include <atomic>
#include <algorithm>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "plenix/core/console_sink.hpp"

namespace plenix {
namespace {

// Read with relaxed ordering, because the flag only gates output and guards no other data.
std::atomic<bool> g_enabled{true};

std::shared_ptr<spdlog::logger> make_logger() {
  auto sink = std::make_shared<MarkupConsoleSink>(stdout);
  auto result = std::make_shared<spdlog::logger>("plenix", spdlog::sinks_init_list{sink});
  result->set_pattern("%v");
  result->set_level(spdlog::level::info);
  // Each message at info level or above is flushed at once. Debug messages fall below the logger's
  // info level and are dropped.
  result->flush_on(spdlog::level::info);
  return result;
}

bool names_library(std::string_view package) {
  // Matches "plenix" itself or a dotted subpackage such as "plenix.fk". A name like "plenixx" does
  // not match.
  return package == "plenix" || package.substr(0, 7) == "plenix.";
}

void write(spdlog::level::level_enum level, std::string_view message) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  try {
    // The empty catch below means a logging failure never reaches the caller.
    logger()->log(level, spdlog::string_view_t(message.data(), message.size()));
  } catch (...) {
  }
}

}  // namespace

std::shared_ptr<spdlog::logger> logger() {
  // A function-local static, so the logger is built exactly once, on the first call, even when
  // threads race for it.
  static const std::shared_ptr<spdlog::logger> instance = make_logger();
  return instance;
}

void log_debug(std::string_view message) { write(spdlog::level::debug, message); }
void log_info(std::string_view message) { write(spdlog::level::info, message); }
void log_warning(std::string_view message) { write(spdlog::level::warn, message); }
void log_error(std::string_view message) { write(spdlog::level::err, message); }

void disable_logging(std::string_view package) {
  if (names_library(package)) g_enabled = false;
}
void enable_logging(std::string_view package) {
  if (names_library(package)) g_enabled = true;
}
bool logging_enabled() { return g_enabled; }

struct ScopedLogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogRecord> records;
  std::vector<LogRecord> snapshot() {
    std::lock_guard lock(mutex_);
    return records;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Runs under base_sink's mutex, which snapshot also takes, so a copy never sees a
    // half-appended vector. Passing false strips the markup instead of turning it into ANSI.
    records.push_back({msg.level, render_markup(std::string_view(msg.payload.data(), msg.payload.size()), false)});
  }
  void flush_() override {}
};

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<Sink>()) {
  sink_->set_level(spdlog::level::trace);
  // Trace level lets this sink keep everything the logger hands it. The logger's own level still
  // filters messages before they reach any sink.
  logger()->sinks().push_back(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
  auto& sinks = logger()->sinks();
  // Removes this capture's sink by pointer identity and leaves any other sinks in place.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogRecord> ScopedLogCapture::records() const { return sink_->snapshot(); }

std::vector<std::string> ScopedLogCapture::messages() const {
  std::vector<std::string> out;
  for (auto& record : sink_->snapshot()) out.push_back(record.message);
  return out;
}

bool ScopedLogCapture::contains(std::string_view text) const {
  for (auto& record : sink_->snapshot())
    if (record.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace plenix
