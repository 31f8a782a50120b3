// Obstacle files with meshes through the library: the mesh reader program is found beside
// the built library, and reads while another thread of the caller holds the library's log
// lock and others allocate.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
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
#include "tests/support/heap_churn.hpp"
#include "tests/support/obj_vertices.hpp"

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

TEST(ObstacleFileReading, MeshObstaclesAreReadWhileTheLogLockIsHeld) {
  plenix::initialize();
  const std::string urdf = kFixtures + "mesh_box.urdf";
  const Points expected = sorted_points(obj_vertices(kFixtures + "meshes/cube.obj", 0.1));
  ASSERT_EQ(expected.size(), 8u);
  ASSERT_EQ(sorted_points(obstacle_hull(urdf)), expected);  // the reader beside the built library
  plenix::enable_logging("plenix");

  // Nothing below prints until standard output is back: results are kept and checked after.
  const std::string line(400, 'h');
  std::atomic<bool> stop{false};
  std::atomic<int> holder_calls{0};
  std::atomic<bool> waiter_logged{false};
  bool lock_held = false;
  int calls_when_held = 0;
  std::vector<std::thread> others;
  std::vector<Points> read;
  std::vector<std::string> errors;
  {
    BlockedStdout out;
    others.emplace_back([&] {
      while (!stop) {
        plenix::log_info(line);
        ++holder_calls;
      }
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!out.full(static_cast<int>(line.size()) + 1) && std::chrono::steady_clock::now() < guard) {
      std::this_thread::yield();
    }
    lock_held = out.full(static_cast<int>(line.size()) + 1);
    calls_when_held = holder_calls;
    // A second logging thread waits for the lock; allocating threads churn the heap.
    others.emplace_back([&] {
      plenix::log_info("waiting for the log lock");
      waiter_logged = true;
    });
    for (int t = 0; t < 2; ++t) {
      others.emplace_back([&, t] { plenix::test_support::churn_heap(stop, 29 + t); });
    }

    // 100 loads over four threads.
    std::vector<std::vector<Points>> per_thread(4);
    std::vector<std::string> thread_errors(per_thread.size());
    std::vector<std::thread> loaders;
    for (std::size_t t = 0; t < per_thread.size(); ++t) {
      loaders.emplace_back([&, t] {
        try {
          for (int i = 0; i < 25; ++i) per_thread[t].push_back(obstacle_hull(urdf));
        } catch (const std::exception& e) {
          thread_errors[t] = e.what();
        }
      });
    }
    for (std::thread& t : loaders) t.join();
    lock_held = lock_held && !waiter_logged && holder_calls == calls_when_held;
    for (auto& hulls : per_thread) read.insert(read.end(), hulls.begin(), hulls.end());
    for (const std::string& e : thread_errors) {
      if (!e.empty()) errors.push_back(e);
    }
    out.release([&] {
      stop = true;
      for (std::thread& t : others) t.join();
    });
  }

  EXPECT_TRUE(lock_held) << "the log lock was not held by another thread throughout the loads";
  EXPECT_TRUE(waiter_logged);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(read.size(), 100u);
  for (const Points& hull : read) EXPECT_EQ(sorted_points(hull), expected);
}

}  // namespace
