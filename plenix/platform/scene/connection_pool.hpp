#pragma once

// Threads for the HTTP connections: grows on demand up to a limit, so that long-lived
// event streams and short requests each find a thread while the total stays bounded.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plenix::platform::scene {

class ConnectionPool {
 public:
  /// At most `max_threads` threads (at least 1); none is started before work arrives.
  explicit ConnectionPool(std::size_t max_threads);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  /// Runs `job` on an idle thread, a new one while under the limit, or else when one frees.
  void enqueue(std::function<void()> job);
  /// Runs what is queued, then joins every thread. Idempotent.
  void shutdown();

  std::size_t thread_count() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace plenix::platform::scene
