// Obstacle files with meshes through the library: the mesh reader program is found beside
// the built library, and reads while another thread of the caller holds a lock (the
// library's log lock, a mutex) and others allocate.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "plenix/core/log.hpp"
#include "plenix/ik/external_obstacles.hpp"
#include "plenix/plenix.hpp"
#include "plenix/platform/rigid/mesh_reader_program.hpp"
#include "tests/support/heap_churn.hpp"
#include "tests/support/obj_vertices.hpp"
#include "tests/support/started_programs.hpp"

namespace {

using plenix::test_support::obj_vertices;
using plenix::test_support::Points;
using plenix::test_support::sorted_points;

const std::string kFixtures = std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/obstacles/";

// The hull of the obstacle file's only object.
Points obstacle_hull(const std::string& urdf) {
  const plenix::ik::ObstacleFile file = plenix::ik::read_obstacle_file(urdf);
  if (file.objects.size() != 1) throw std::runtime_error("expected one object");
  const auto* hull = std::get_if<plenix::platform::rigid::Convex>(&file.objects[0].shape());
  if (hull == nullptr) throw std::runtime_error("the object is not a hull");
  return *hull->vertices;
}

// Standard output on a small pipe that nobody reads until release(): a log call that fills
// it stops inside the library's console sink, holding the sink's lock.
class BlockedStdout {
 public:
  BlockedStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fds[2];
    if (saved_ < 0 || ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    read_end_ = fds[0];
    capacity_ = ::fcntl(fds[1], F_SETPIPE_SZ, 4096) > 0 ? ::fcntl(fds[1], F_GETPIPE_SZ) : 65536;
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  ~BlockedStdout() { release(); }

  /// Whether fewer than `bytes` can be written without blocking.
  bool full(int bytes) const {
    int held = 0;
    return ::ioctl(read_end_, FIONREAD, &held) == 0 && capacity_ - held < bytes;
  }

  /// Drains the pipe while `finish` lets the writers end, then puts standard output back.
  template <typename Finish>
  void release(Finish finish) {
    if (read_end_ < 0) return;
    std::thread drain([fd = read_end_] {
      char chunk[4096];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
    finish();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);  // the pipe's last writer: the drain ends
    drain.join();
    ::close(read_end_);
    ::close(saved_);
    read_end_ = -1;
  }
  void release() {
    release([] {});
  }

 private:
  int saved_ = -1, read_end_ = -1, capacity_ = 0;
};

// A lock that another thread of the caller holds while meshes are read.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  /// Returns once another thread holds the lock.
  virtual void take() = 0;
  /// Whether that thread held it from take() until now.
  virtual bool held_throughout() = 0;
  /// Lets it go, with `finish` ending the other threads of the test meanwhile.
  virtual void release(const std::function<void()>& finish) = 0;
};

// The library's log lock: a thread logs to a standard output nobody reads until it stops
// inside the console sink, and a second logging thread waits for the lock.
class LogLock : public HeldLock {
 public:
  void take() override {
    out_.emplace();
    holder_ = std::thread([this] {
      while (!stop_) {
        plenix::log_info(line_);
        ++holder_calls_;
      }
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!full() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
    held_ = full();
    calls_when_held_ = holder_calls_;
    waiter_ = std::thread([this] {
      plenix::log_info("waiting for the log lock");
      waiter_logged_ = true;
    });
  }
  bool held_throughout() override { return held_ && !waiter_logged_ && holder_calls_ == calls_when_held_; }
  void release(const std::function<void()>& finish) override {
    out_->release([&] {
      stop_ = true;
      holder_.join();
      waiter_.join();
      finish();
    });
    out_.reset();
  }

 private:
  bool full() const { return out_->full(static_cast<int>(line_.size()) + 1); }

  const std::string line_ = std::string(400, 'h');
  std::optional<BlockedStdout> out_;
  std::thread holder_, waiter_;
  std::atomic<bool> stop_{false}, waiter_logged_{false};
  std::atomic<int> holder_calls_{0};
  bool held_ = false;
  int calls_when_held_ = 0;
};

// A mutex of the caller's own.
class MutexLock : public HeldLock {
 public:
  void take() override {
    holder_ = std::thread([this] {
      const std::lock_guard lock(mutex_);
      locked_ = true;
      while (!stop_) std::this_thread::yield();
    });
    while (!locked_) std::this_thread::yield();
  }
  bool held_throughout() override {
    if (!mutex_.try_lock()) return locked_;
    mutex_.unlock();
    return false;
  }
  void release(const std::function<void()>& finish) override {
    stop_ = true;
    holder_.join();
    finish();
  }

 private:
  std::mutex mutex_;
  std::thread holder_;
  std::atomic<bool> stop_{false}, locked_{false};
};

TEST(ObstacleFileReading, MeshObstaclesAreReadWhileAnotherThreadHoldsALock) {
  // The reader is a program started fresh: no lock held by another thread of the caller,
  // nor the allocator kept busy by others, can stop it; a copy of the caller (a fork that
  // runs the importer without starting the program) would fail here.
  plenix::initialize();
  const std::string urdf = kFixtures + "mesh_box.urdf";
  const Points expected = sorted_points(obj_vertices(kFixtures + "meshes/cube.obj", 0.1));
  ASSERT_EQ(expected.size(), 8u);
  ASSERT_EQ(sorted_points(obstacle_hull(urdf)), expected);  // the reader beside the built library
  plenix::enable_logging("plenix");
  const std::string reader = std::string(plenix::platform::rigid::MESH_READER_NAME).substr(0, 15);

  struct Case {
    const char* what;
    std::function<std::unique_ptr<HeldLock>()> make;
  };
  const std::vector<Case> cases = {
      {"the library's log lock", [] { return std::make_unique<LogLock>(); }},
      {"a mutex of the caller", [] { return std::make_unique<MutexLock>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing below prints until the lock is let go: results are kept and checked after.
    const std::unique_ptr<HeldLock> lock = c.make();
    const plenix::test_support::StartedCommands started;
    lock->take();
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (int t = 0; t < 2; ++t) {
      churners.emplace_back([&, t] { plenix::test_support::churn_heap(stop, 29 + t); });
    }
    // 100 loads over four threads.
    std::vector<std::vector<Points>> per_thread(4);
    std::vector<std::string> errors(per_thread.size());
    std::vector<std::thread> loaders;
    for (std::size_t t = 0; t < per_thread.size(); ++t) {
      loaders.emplace_back([&, t] {
        try {
          for (int i = 0; i < 25; ++i) per_thread[t].push_back(obstacle_hull(urdf));
        } catch (const std::exception& e) {
          errors[t] = e.what();
        }
      });
    }
    for (std::thread& t : loaders) t.join();
    const bool held = lock->held_throughout();
    lock->release([&] {
      stop = true;
      for (std::thread& t : churners) t.join();
    });

    EXPECT_TRUE(held) << "the lock was not held by another thread throughout the loads";
    std::size_t loads = 0;
    for (std::size_t t = 0; t < per_thread.size(); ++t) {
      EXPECT_EQ(errors[t], "");
      for (const Points& hull : per_thread[t]) EXPECT_EQ(sorted_points(hull), expected);
      loads += per_thread[t].size();
    }
    EXPECT_EQ(loads, 100u);
    const std::vector<std::string> commands = started.commands();
    EXPECT_EQ(commands.size(), 100u);
    EXPECT_THAT(commands, ::testing::Each(reader)) << "a reader was not the reader program";
  }
}

}  // namespace
