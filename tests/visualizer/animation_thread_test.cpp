/*
 * Tests AnimationThread's lifecycle: start runs a callback repeatedly on one background thread
 * until stop is called, and stop waits up to a given time for that thread to end. running turns
 * false as soon as stop is called, while alive stays true until the thread has actually finished.
 * The tests cover a second start while a run is active, a pass that outlives stop's wait, and a
 * pass that throws to the error callback.
 */
#include "plenix/visualizer/animation_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

namespace plenix::visualizer {
namespace {

using namespace std::chrono_literals;

constexpr auto kPeriod = std::chrono::duration<double>(0.001);

// Waits (bounded) until `done` holds.
template <typename Predicate>
bool eventually(Predicate done) {
  // Polls every 5 ms up to 2000 times, about ten seconds, then returns the final check, so a slow
  // machine fails the test rather than hanging it.
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(AnimationThread, OneThreadRunsPassesUntilStopped) {
  AnimationThread animation;
  EXPECT_TRUE(animation.stop(0.1s));  // nothing started: nothing to wait for
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> passes = 0;
  auto pass = [&] {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++passes;
  };
  EXPECT_TRUE(animation.start(pass, kPeriod, nullptr));
  // A second start while a run is active is refused and must not spawn another thread, which the
  // single-thread-id check at the end confirms.
  EXPECT_FALSE(animation.start(pass, kPeriod, nullptr));
  EXPECT_TRUE(eventually([&] { return passes > 5; }));
  EXPECT_TRUE(animation.running());
  EXPECT_TRUE(animation.alive());

  EXPECT_TRUE(animation.stop(1s));
  EXPECT_FALSE(animation.running());
  EXPECT_FALSE(animation.alive());
  const int after_stop = passes;
  // Waits twenty periods to confirm that no pass runs after stop has returned true.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(passes, after_stop);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.size(), 1u);
}

TEST(AnimationThread, ThreadOutlivingAStopDoesNotBlockTheNextStart) {
  AnimationThread animation;
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  auto slow_pass = [&] {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  ASSERT_TRUE(animation.start(slow_pass, kPeriod, nullptr));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  // stop gives up after 50 ms and returns false because the pass is blocked on release. The thread
  // stays alive but no longer counts as running.
  EXPECT_FALSE(animation.stop(0.05s));  // the pass is still running
  EXPECT_TRUE(animation.alive());
  EXPECT_FALSE(animation.running());

  std::atomic<int> new_passes = 0;
  // A new start succeeds while the old thread is still blocked, so a lingering thread does not
  // hold the slot.
  EXPECT_TRUE(animation.start([&] { ++new_passes; }, kPeriod, nullptr));
  EXPECT_TRUE(animation.running());
  EXPECT_TRUE(eventually([&] { return new_passes > 3; }));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(animation.stop(1s));
}

TEST(AnimationThread, AnErrorEndsOnlyThatThread) {
  AnimationThread animation;
  std::atomic<bool> reported = false;
  std::string message;
  animation.start([] { throw std::runtime_error("pass failed"); }, kPeriod, [&](const std::exception& e) {
    message = e.what();
    reported = true;
  });
  // message is written before the atomic reported is set, so once reported reads true the string
  // can be read here.
  ASSERT_TRUE(eventually([&] { return reported.load() && !animation.alive(); }));
  EXPECT_EQ(message, "pass failed");

  std::atomic<int> passes = 0;
  EXPECT_TRUE(animation.start([&] { ++passes; }, kPeriod, nullptr));
  EXPECT_TRUE(eventually([&] { return passes > 0; }));
}

}  // namespace
}  // namespace plenix::visualizer
