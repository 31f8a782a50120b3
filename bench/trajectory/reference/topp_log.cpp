// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/topp_log.hpp"

#include <atomic>
#include <mutex>

namespace plenix::bench::topp_reference {

namespace {

// Atomic, so the level is read and set without taking the handler mutex.
std::atomic<LogLevel> g_level{LogLevel::Info};

struct HandlerSlot {
  std::mutex mutex;
  LogHandler handler;
};

// A function-local static is built on first use, so logging works whenever it is first called.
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

// Levels compare by enum order; the handler runs under the mutex, so calls are serialized and a
// handler must not call set_log_handler or log_message.
void log_message(LogLevel level, std::string_view message) {
  if (level < log_level()) return;
  auto& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.handler) slot.handler(level, message);
}

}  // namespace plenix::bench::topp_reference
