// The nonlinear-programme solve beside busy processes on its CPU. It fills one CPU for about
// a minute, so ctest runs it alone.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "plenix/utils/state_sampling.hpp"
#include "tests/support/robot_stage.hpp"

using plenix::utils::RobotWrapper;

namespace {

// The library's log output is off while it lives.
struct LoggingOff {
  LoggingOff() { plenix::disable_logging("plenix"); }
  ~LoggingOff() { plenix::enable_logging("plenix"); }
  LoggingOff(const LoggingOff&) = delete;
  LoggingOff& operator=(const LoggingOff&) = delete;
};

// Pins the calling thread to the CPU it runs on; the earlier affinity comes back on
// destruction, also when an assertion leaves the scope early.
class PinnedToItsCpu {
 public:
  PinnedToItsCpu() {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) throw std::runtime_error("sched_getaffinity failed");
    cpu_ = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    if (cpu_ < 0 || ::sched_setaffinity(0, sizeof one, &one) != 0) {
      throw std::runtime_error("cannot pin the thread to its CPU");
    }
  }
  ~PinnedToItsCpu() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  PinnedToItsCpu(const PinnedToItsCpu&) = delete;
  PinnedToItsCpu& operator=(const PinnedToItsCpu&) = delete;
  int cpu() const { return cpu_; }

 private:
  cpu_set_t saved_{};
  int cpu_ = -1;
};

// Processes spinning on one CPU until destroyed. None outlives the test: each ends by itself
// after `seconds` of wall-clock time, and is killed when the thread that forked it ends.
class BusyNeighbours {
 public:
  BusyNeighbours(int cpu, int count, unsigned seconds) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) spin(cpu, parent, seconds);
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyNeighbours() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyNeighbours(const BusyNeighbours&) = delete;
  BusyNeighbours& operator=(const BusyNeighbours&) = delete;
  std::size_t size() const { return pids_.size(); }
  /// True when no neighbour has ended yet. Looks without reaping: an ended neighbour stays
  /// a zombie, so its id is still its own when the destructor signals it.
  bool all_running() const {
    return std::all_of(pids_.begin(), pids_.end(), [](pid_t pid) {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    });
  }

 private:
  // The forked child: async-signal-safe calls only, never returns.
  [[noreturn]] static void spin(int cpu, pid_t parent, unsigned seconds) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);  // the parent ended before the line above
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
    sigset_t alarm_only;
    ::sigemptyset(&alarm_only);
    ::sigaddset(&alarm_only, SIGALRM);
    ::signal(SIGALRM, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    ::alarm(seconds);
    volatile unsigned long turns = 0;
    while (true) turns = turns + 1;
  }

  std::vector<pid_t> pids_;
};

}  // namespace

// Two hands at a seeded collision-free sample of a manager's robot, solved through the
// manager: a target that takes about 1200 iterations, over a second of processor time.
// The run is bounded by iterations only, so 32 busy processes on its CPU, which stretch its
// processor time too (shared caches, context switches), leave the answer as it was.
TEST(GlobalCasadiJointIK, BusyNeighboursOnTheSameCpuDoNotChangeTheAnswer) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a solve beside 32 neighbours takes over ten minutes under a sanitizer";
#endif
  const LoggingOff quiet_log;
  plenix::MotionManager mm([] {
    plenix::MotionManagerOptions options = plenix::test_support::robot_stage_only("orun_1");
    options.init_global_ik = true;
    return options;
  }());
  plenix::seed_random(177);
  RobotWrapper& robot = *mm.pin_robot();
  const Eigen::VectorXd sample = plenix::utils::sample_states(robot, {.collision_free = true}).row(0).transpose();
  plenix::ik::TargetPoseMap targets;
  for (const auto& [name, pose] : plenix::utils::compute_fk(robot, sample, {"L_ee", "R_ee"}, false)) {
    targets.insert_or_assign(name, Eigen::MatrixXd(pose.to_homogeneous()));
  }
  const auto solve = [&] { return mm.global_ik({.target_pose = targets, .type = "casadi"}); };

  const PinnedToItsCpu pinned;
  const auto started = std::chrono::steady_clock::now();
  const plenix::ik::IKResult quiet = solve();
  const double quiet_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(quiet.joint_positions);
  // 32 neighbours stretch the solve about 33 times; they spin for three times that.
  const auto neighbour_seconds = static_cast<unsigned>(std::max(60.0, 100.0 * quiet_seconds));
  plenix::ik::IKResult busy;
  {
    const BusyNeighbours neighbours(pinned.cpu(), 32, neighbour_seconds);
    EXPECT_EQ(neighbours.size(), 32u);
    busy = solve();
    EXPECT_TRUE(neighbours.all_running()) << "a neighbour ended before the solve did";
  }
  ASSERT_TRUE(busy.joint_positions);
  EXPECT_EQ(busy.joint_positions->values(), quiet.joint_positions->values());
  EXPECT_EQ(busy.in_collision, quiet.in_collision);
}
