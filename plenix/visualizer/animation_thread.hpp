#pragma once

// A background thread that runs one pass of work, pauses, and repeats until stopped.
// Each started thread has its own run flag: a thread that outlives a stop's wait can
// never keep a later start from running.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plenix::visualizer {

class AnimationThread {
 public:
  using Pass = std::function<void()>;
  using ErrorHandler = std::function<void(const std::exception&)>;

  AnimationThread() = default;
  /// Stops every thread started here and waits for all of them.
  ~AnimationThread();
  AnimationThread(const AnimationThread&) = delete;
  AnimationThread& operator=(const AnimationThread&) = delete;

  /// Starts a thread that runs `pass` and then pauses `period`, until stopped, unless the
  /// current thread is alive and not asked to stop. An error thrown by a pass ends the
  /// thread and goes to `on_error`. Returns true when a thread was started.
  bool start(Pass pass, std::chrono::duration<double> period, ErrorHandler on_error);
  /// Clears the current thread's run flag and waits at most `timeout` for it to end;
  /// returns whether it ended. Threads that have ended are joined here.
  bool stop(std::chrono::duration<double> timeout);

  /// The current thread's run flag.
  bool running() const;
  /// The current thread has not ended yet.
  bool alive() const;

 private:
  struct Worker;

  void join_finished();

  mutable std::mutex mutex_;
  std::shared_ptr<Worker> current_;
  std::vector<std::shared_ptr<Worker>> retired_;
};

}  // namespace plenix::visualizer
