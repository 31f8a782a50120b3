#include "plenix/platform/optim/multistart.hpp"

#include <algorithm>

namespace plenix::platform::optim {

MultiStartPool::MultiStartPool(std::size_t num_workers) {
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
    work_cv_.wait(lock, [&] { return shutdown_ || (job_ != nullptr && generation_ != seen); });
    if (shutdown_) return;
    seen = generation_;
    Job& job = *job_;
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
  job_ = nullptr;
}

void MultiStartPool::run(std::size_t count, const Attempt& attempt, const Examine& examine) {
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
    for (std::size_t index = 0; index < count; ++index) {
      {
        std::unique_lock lock(mutex_);
        done_cv_.wait(lock, [&] { return job.done[index] != 0; });
      }
      if (examine(index)) break;
    }
  } catch (...) {
    std::unique_lock lock(mutex_);
    finish(lock, job);
    throw;
  }
  std::unique_lock lock(mutex_);
  finish(lock, job);
}

std::size_t default_worker_count(std::size_t tasks) {
  const std::size_t processors = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return std::max<std::size_t>(std::min(processors, tasks), 1);
}

}  // namespace plenix::platform::optim
