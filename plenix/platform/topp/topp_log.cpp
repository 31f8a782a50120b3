/*
 * Passes log messages to one process-wide handler: an atomic level drops messages below it before
 * any lock is taken, and a mutex-guarded slot holds the handler that set_log_handler replaces and
 * log_message calls; without a handler, messages are dropped.
 */
#include "plenix/platform/topp/topp_log.hpp"

#include <atomic>
#include <mutex>

namespace plenix::platform::topp {

namespace {

std::atomic<LogLevel> g_level{LogLevel::Info};

struct HandlerSlot {
  std::mutex mutex;
  LogHandler handler;
};

// A function-local static, so the slot is built on first use whatever the order of static
// initialisation.
HandlerSlot& handler_slot() {
  static HandlerSlot slot;
  return slot;
}

}  // namespace

void set_log_level(LogLevel level) { g_level.store(level); }

LogLevel log_level() { return g_level.load(); }

void set_log_handler(LogHandler handler) {
  auto& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  slot.handler = std::move(handler);
}

void log_message(LogLevel level, std::string_view message) {
  if (level < log_level()) return;
  auto& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  // The handler runs with the mutex held, so it must not call log_message or set_log_handler:
  // std::mutex is not recursive.
  if (slot.handler) slot.handler(level, message);
}

}  // namespace plenix::platform::topp
