#pragma once

// Message queue of one scene client (a browser stream or an in-process recorder).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plenix::platform::scene {

class Subscription {
 public:
  /// A client this far behind is dropped; a browser then reconnects and gets a snapshot.
  static constexpr std::size_t kMaxQueued = 20000;

  explicit Subscription(std::uint64_t client_id) : client_id_(client_id) {}

  std::uint64_t client_id() const { return client_id_; }

  /// Queues one message; ignored once the subscription is closed. Closes the
  /// subscription when kMaxQueued messages are waiting.
  void push(std::string message);
  /// Next message, waiting at most `timeout`; empty on time-out or when closed and drained.
  std::optional<std::string> pop(std::chrono::milliseconds timeout);
  /// Every queued message, without waiting.
  std::vector<std::string> drain();

  void close();
  bool closed() const;

 private:
  const std::uint64_t client_id_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> messages_;
  bool closed_ = false;
};

}  // namespace plenix::platform::scene
