#include "plenix/platform/optim/multistart.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace plenix::platform::optim {
namespace {

TEST(MultiStartPool, ExaminesEveryAttemptInSubmissionOrder) {
  MultiStartPool pool(4);
  ASSERT_EQ(pool.size(), 4u);
  std::vector<std::size_t> examined;
  std::atomic<bool> bad_worker{false};
  // Later attempts finish first; the examination order must not follow.
  pool.run_attempts<int>(
      12,
      [&](std::size_t index, std::size_t worker, const std::atomic<bool>&) {
        if (worker > 4) bad_worker = true;  // 4 is the calling thread
        std::this_thread::sleep_for(std::chrono::milliseconds(12 - index));
        if (index == 5) throw std::runtime_error("attempt 5 broke");
        return static_cast<int>(index * index);
      },
      [&](std::size_t index, AttemptOutcome<int>& outcome) {
        examined.push_back(index);
        if (index == 5) {
          EXPECT_FALSE(outcome.result);
          EXPECT_TRUE(outcome.error);
        } else {
          EXPECT_EQ(outcome.result.value_or(-1), static_cast<int>(index * index));
        }
        return false;
      });
  EXPECT_FALSE(bad_worker);
  ASSERT_EQ(examined.size(), 12u);
  for (std::size_t i = 0; i < examined.size(); ++i) EXPECT_EQ(examined[i], i);
}

TEST(MultiStartPool, EarlyStopSkipsUnstartedAttemptsAndStopsRunningOnes) {
  MultiStartPool pool(2);
  std::atomic<int> started{0};
  std::atomic<int> stopped_early{0};
  std::size_t last_examined = 99;
  pool.run_attempts<int>(
      100,
      [&](std::size_t index, std::size_t, const std::atomic<bool>& stop) {
        ++started;
        if (index == 0) return 0;  // attempt 0 is good at once
        // The others run until told to stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop.load() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop.load()) ++stopped_early;
        return 1;
      },
      [&](std::size_t index, AttemptOutcome<int>&) {
        last_examined = index;
        return true;
      });
  EXPECT_EQ(last_examined, 0u);
  // Attempt 0 and at most one attempt per worker were started; the running ones saw stop.
  EXPECT_LE(started.load(), 3);
  EXPECT_EQ(stopped_early.load(), started.load() - 1);

  // The pool is reusable after an early stop, with the stop flag cleared.
  int examined = 0;
  pool.run_attempts<bool>(
      5, [](std::size_t, std::size_t, const std::atomic<bool>& stop) { return stop.load(); },
      [&](std::size_t, AttemptOutcome<bool>& outcome) {
        EXPECT_FALSE(outcome.result.value_or(true));
        ++examined;
        return false;
      });
  EXPECT_EQ(examined, 5);
}

TEST(MultiStartPool, ExamineErrorsStopTheRunAndReachTheCaller) {
  MultiStartPool pool(3);
  std::atomic<int> started{0};
  EXPECT_THROW(pool.run_attempts<int>(
                   50,
                   [&](std::size_t, std::size_t, const std::atomic<bool>&) {
                     ++started;
                     std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     return 0;
                   },
                   [](std::size_t index, AttemptOutcome<int>&) -> bool {
                     if (index == 1) throw std::logic_error("examine broke");
                     return false;
                   }),
               std::logic_error);
  EXPECT_LT(started.load(), 50);
  // No attempts at all: nothing runs, nothing is examined.
  pool.run(0, [](std::size_t, std::size_t, const std::atomic<bool>&) { FAIL(); }, [](std::size_t) -> bool {
    ADD_FAILURE();
    return false;
  });
}

TEST(MultiStartPool, TheCallingThreadRunsAttemptsWhileWorkersAreBusy) {
  MultiStartPool pool(1);
  // Whatever the worker takes waits until the calling thread has run all the others.
  constexpr std::size_t kCount = 4;
  std::atomic<std::size_t> by_caller{0};
  std::vector<std::size_t> worker_of(kCount, 99);
  pool.run_attempts<int>(
      kCount,
      [&](std::size_t index, std::size_t worker, const std::atomic<bool>&) {
        worker_of[index] = worker;
        if (worker == pool.size()) {
          ++by_caller;
          return 0;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (by_caller.load() < kCount - 1 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      [](std::size_t, AttemptOutcome<int>&) { return false; });
  // The worker, if it woke in time, took one; the calling thread ran the rest.
  const auto by_worker = static_cast<std::size_t>(std::count(worker_of.begin(), worker_of.end(), std::size_t{0}));
  EXPECT_LE(by_worker, 1u);
  EXPECT_EQ(by_caller.load() + by_worker, kCount);
}

TEST(MultiStartPool, WorkerCountFollowsTasksAndProcessors) {
  EXPECT_EQ(default_worker_count(1), 1u);
  EXPECT_EQ(default_worker_count(0), 1u);
  EXPECT_LE(default_worker_count(1000), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(MultiStartPool(0).size(), 1u);
  // A thread bound to one processor may use one; the count follows the affinity mask.
  std::size_t bound = 0, counted = 0;
  std::thread([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    counted = static_cast<std::size_t>(CPU_COUNT(&mask));
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    CPU_ZERO(&mask);
    CPU_SET(first, &mask);
    ASSERT_EQ(sched_setaffinity(0, sizeof(mask), &mask), 0);
    bound = usable_processors();
  }).join();
  EXPECT_EQ(bound, 1u);
  EXPECT_EQ(usable_processors(), counted);
  EXPECT_EQ(default_worker_count(1000), std::min<std::size_t>(counted, 1000));
}

}  // namespace
}  // namespace plenix::platform::optim
