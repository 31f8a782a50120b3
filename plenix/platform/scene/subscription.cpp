/*
 * Queues messages for one scene client behind one mutex and a condition variable. push appends
 * messages and closes the subscription instead when the client has fallen kMaxQueued messages
 * behind. pop blocks the reader until a message, a close or the time-out. close wakes every
 * waiter. Messages already queued stay readable after close.
 */
#include "plenix/platform/scene/subscription.hpp"

namespace plenix::platform::scene {

void Subscription::push(std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // An overflowing client loses all of its queued messages, including this one, and is closed,
    // so its reader sees closed and ends.
    if (messages_.size() >= kMaxQueued) {
      messages_.clear();
      closed_ = true;
    } else {
      messages_.push_back(std::move(message));
    }
  }
  // The notification is sent after the lock is released, so the woken reader does not block on the
  // mutex at once.
  ready_.notify_one();
}

std::optional<std::string> Subscription::pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [this] { return closed_ || !messages_.empty(); });
  // A time-out and a closed, empty queue both give nullopt; callers tell them apart with closed().
  if (messages_.empty()) return std::nullopt;
  std::string message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::vector<std::string> Subscription::drain() {
  // Takes every queued message at once and does not look at closed_.
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(std::make_move_iterator(messages_.begin()),
                               std::make_move_iterator(messages_.end()));
  messages_.clear();
  return out;
}

void Subscription::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

bool Subscription::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace plenix::platform::scene
