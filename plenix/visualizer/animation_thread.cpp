/*
 * Runs a repeated pass on a background thread, with one Worker per start that holds its own mutex,
 * condition variable, flags and thread. start moves a stopped or ended current worker into
 * retired_ and makes a new one current. stop clears the current worker's flag and waits for
 * finished, and join_finished joins each worker that has ended. mutex_ guards current_ and
 * retired_; where both locks are held, it is taken before a worker's mutex.
 */
#include "plenix/visualizer/animation_thread.hpp"

#include <condition_variable>
#include <thread>

namespace plenix::visualizer {

struct AnimationThread::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = true;
  bool finished = false;
  bool collected = false;  // taken for joining; guarded by the owner's mutex
  std::thread thread;

  // The wait predicate returns as soon as the run flag clears, so a stop need not sit out the
  // pause. finished is set and announced after a normal stop and after a pass throws alike.
  void loop(const Pass& pass, std::chrono::duration<double> period, const ErrorHandler& on_error) {
    try {
      while (true) {
        {
          std::lock_guard lock(mutex);
          if (!running) break;
        }
        pass();
        std::unique_lock lock(mutex);
        changed.wait_for(lock, period, [this] { return !running; });
      }
    } catch (const std::exception& e) {
      if (on_error) on_error(e);
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
};

AnimationThread::~AnimationThread() {
  std::vector<std::shared_ptr<Worker>> all;
  {
    std::lock_guard lock(mutex_);
    all = std::move(retired_);
    if (current_) all.push_back(std::move(current_));
  }
  for (auto& worker : all) {
    {
      std::lock_guard lock(worker->mutex);
      worker->running = false;
      worker->changed.notify_all();
    }
    if (worker->thread.joinable()) worker->thread.join();
  }
}

bool AnimationThread::start(Pass pass, std::chrono::duration<double> period, ErrorHandler on_error) {
  std::lock_guard lock(mutex_);
  if (current_) {
    std::lock_guard worker_lock(current_->mutex);
    // A current worker that was asked to stop but is still inside a pass does not block a new
    // start. It is retired and joined later.
    if (current_->running && !current_->finished) return false;
  }
  if (current_) retired_.push_back(std::move(current_));
  auto worker = std::make_shared<Worker>();
  // The thread gets a raw Worker pointer. The shared_ptr stays in current_, in retired_ or in a
  // join list until the thread is joined.
  worker->thread = std::thread([w = worker.get(), pass = std::move(pass), period, on_error = std::move(on_error)] {
    w->loop(pass, period, on_error);
  });
  current_ = std::move(worker);
  return true;
}

bool AnimationThread::stop(std::chrono::duration<double> timeout) {
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard lock(mutex_);
    worker = current_;
  }
  bool ended = true;
  if (worker) {
    std::unique_lock lock(worker->mutex);
    worker->running = false;
    worker->changed.notify_all();
    ended = worker->changed.wait_for(lock, timeout, [&] { return worker->finished; });
  }
  join_finished();
  return ended;
}

void AnimationThread::join_finished() {
  std::vector<std::shared_ptr<Worker>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto& worker : retired_) {
      std::lock_guard worker_lock(worker->mutex);
      if (worker->finished) finished.push_back(std::move(worker));
    }
    std::erase(retired_, nullptr);
    if (current_) {
      std::lock_guard worker_lock(current_->mutex);
      // An ended current thread is joined but stays current, so alive() reads false.
      if (current_->finished && !current_->collected) {
        // Marks the worker so that a second caller cannot pick up and join the same thread again.
        current_->collected = true;
        finished.push_back(current_);
      }
    }
  }
  for (auto& worker : finished) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

bool AnimationThread::running() const {
  std::lock_guard lock(mutex_);
  if (!current_) return false;
  std::lock_guard worker_lock(current_->mutex);
  return current_->running;
}

bool AnimationThread::alive() const {
  std::lock_guard lock(mutex_);
  if (!current_) return false;
  std::lock_guard worker_lock(current_->mutex);
  return !current_->finished;
}

}  // namespace plenix::visualizer
