/*
 * Runs numbered attempts on fixed worker threads plus the calling thread and hands their
 * completions to the caller in index order. Each run publishes a Job that lives on run's stack
 * through job_ and bumps generation_. Workers claim indices from job.next under mutex_, run them
 * unlocked and flag job.done. finish raises stop_ and waits until no worker is inside the Job
 * before run returns.
 */
#include "plenix/platform/optim/multistart.hpp"

#include <sched.h>

#include <algorithm>

namespace plenix::platform::optim {

MultiStartPool::MultiStartPool(std::size_t num_workers) {
  // A request for 0 workers still gets one thread, so size() is never 0.
  num_workers = std::max<std::size_t>(num_workers, 1);
  threads_.reserve(num_workers);
  for (std::size_t w = 0; w < num_workers; ++w) threads_.emplace_back([this, w] { work(w); });
}

MultiStartPool::~MultiStartPool() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    stop_ = true;
  }
  work_cv_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void MultiStartPool::work(std::size_t worker) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A generation_ different from seen marks a run this worker has not joined, so a worker that
    // has drained a job does not re-enter it while job_ still points there.
    work_cv_.wait(lock, [&] { return shutdown_ || (job_ != nullptr && generation_ != seen); });
    if (shutdown_) return;
    seen = generation_;
    Job& job = *job_;
    // Counted so that finish can wait for every worker to leave the Job before it is destroyed.
    ++job.active_workers;
    while (!stop_.load() && job.next < job.count) {
      const std::size_t index = job.next++;
      lock.unlock();
      try {
        (*job.attempt)(index, worker, stop_);
      } catch (...) {
        // Attempts report their own failures; nothing may escape a worker thread.
      }
      lock.lock();
      job.done[index] = 1;
      done_cv_.notify_all();
    }
    --job.active_workers;
    done_cv_.notify_all();
  }
}

void MultiStartPool::finish(std::unique_lock<std::mutex>& lock, Job& job) {
  stop_ = true;
  done_cv_.wait(lock, [&] { return job.active_workers == 0; });
  // Clearing job_ only after the wait keeps workers that wake late from reaching the destroyed
  // Job.
  job_ = nullptr;
}

void MultiStartPool::run(std::size_t count, const Attempt& attempt, const Examine& examine) {
  // run_mutex_ makes a second caller wait until the current run has finished.
  std::lock_guard run_lock(run_mutex_);
  if (count == 0) return;
  Job job;
  job.count = count;
  job.attempt = &attempt;
  job.done.assign(count, 0);
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    job_ = &job;
    ++generation_;
  }
  work_cv_.notify_all();
  try {
    const std::size_t caller = threads_.size();
    std::size_t index = 0;
    std::unique_lock lock(mutex_);
    while (index < count) {
      if (job.done[index] != 0) {
        // examine runs unlocked so workers keep claiming and finishing attempts meanwhile.
        lock.unlock();
        if (examine(index++)) break;
        lock.lock();
      } else if (job.next < count) {
        // Nothing to examine yet: the calling thread runs the next attempt itself.
        const std::size_t claimed = job.next++;
        lock.unlock();
        try {
          attempt(claimed, caller, stop_);
        } catch (...) {
        }
        lock.lock();
        // There is no notify here because only this thread waits on done_cv_.
        job.done[claimed] = 1;
      } else {
        // Every attempt is claimed and attempt index is still running on a worker.
        done_cv_.wait(lock, [&] { return job.done[index] != 0; });
      }
    }
  } catch (...) {
    // examine threw, and the workers must still be drained before unwinding destroys the Job.
    std::unique_lock lock(mutex_);
    finish(lock, job);
    throw;
  }
  std::unique_lock lock(mutex_);
  finish(lock, job);
}

std::size_t usable_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  // hardware_concurrency may return 0, hence the floor of 1.
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

std::size_t default_worker_count(std::size_t tasks) {
  // For example, 8 usable processors and 3 tasks give 3 workers, and 0 tasks still give 1.
  return std::max<std::size_t>(std::min(usable_processors(), tasks), 1);
}

}  // namespace plenix::platform::optim
