#pragma once

// A fixed pool of worker threads that runs numbered attempts and hands their outcomes back
// in submission order.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plenix::platform::optim {

/// What one attempt produced: its result, or the exception it threw.
template <typename Result>
struct AttemptOutcome {
  std::optional<Result> result;
  std::exception_ptr error;
};

/// Worker threads started at construction and joined at destruction. Attempts are claimed in
/// index order by whichever worker is free, the calling thread included, so a run is never
/// held up by workers that are slow to wake. Each worker has a fixed index in [0, size()) and
/// the calling thread the index size(), so that an attempt can use per-worker buffers. One
/// run at a time (runs are serialised).
class MultiStartPool {
 public:
  /// `attempt(index, worker, stop)`: the attempt should end early once `stop` is true.
  using Attempt = std::function<void(std::size_t index, std::size_t worker, const std::atomic<bool>& stop)>;
  /// `examine(index)`: called on the calling thread in index order, once attempt `index` has
  /// finished; returning true ends the run.
  using Examine = std::function<bool(std::size_t index)>;

  /// At least one worker (0 is taken as 1).
  explicit MultiStartPool(std::size_t num_workers);
  ~MultiStartPool();
  MultiStartPool(const MultiStartPool&) = delete;
  MultiStartPool& operator=(const MultiStartPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  /// Runs attempts 0 .. count - 1 and examines them in order, each as soon as it and every
  /// earlier one have finished and the calling thread is not running an attempt itself. When
  /// `examine` returns true (or throws), attempts not yet started are skipped, `stop` is
  /// raised for the running ones, and the call returns (or rethrows) once they have finished.
  /// `attempt` must not throw.
  void run(std::size_t count, const Attempt& attempt, const Examine& examine);

  /// `run` with the attempts' results or exceptions collected per index:
  /// `attempt(index, worker, stop)` returns a Result; `examine(index, outcome)` returns true to
  /// stop.
  template <typename Result, typename AttemptFn, typename ExamineFn>
  void run_attempts(std::size_t count, AttemptFn&& attempt, ExamineFn&& examine) {
    std::vector<AttemptOutcome<Result>> outcomes(count);
    run(
        count,
        [&](std::size_t index, std::size_t worker, const std::atomic<bool>& stop) {
          try {
            outcomes[index].result.emplace(attempt(index, worker, stop));
          } catch (...) {
            outcomes[index].error = std::current_exception();
          }
        },
        [&](std::size_t index) { return examine(index, outcomes[index]); });
  }

 private:
  struct Job {
    std::size_t count = 0;
    const Attempt* attempt = nullptr;
    std::size_t next = 0;
    std::vector<char> done;
    std::size_t active_workers = 0;
  };

  void work(std::size_t worker);
  void finish(std::unique_lock<std::mutex>& lock, Job& job);

  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  bool shutdown_ = false;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

/// Processors this process may run on (its affinity mask); the hardware's count where the
/// mask cannot be read; at least 1.
std::size_t usable_processors();

/// Worker count for `tasks` attempts: min(usable processors, tasks), at least 1.
std::size_t default_worker_count(std::size_t tasks);

}  // namespace plenix::platform::optim
