#include "plenix/platform/rigid/bounded_child.hpp"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"

extern char** environ;

namespace plenix::platform::rigid::detail {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<ChildStartedHook> started_hook{nullptr};

std::string error_text(int error) { return std::strerror(error); }

// Process descriptors through the system calls (glibc before 2.36 has no wrappers).
int open_process_descriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_process_descriptor(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A pipe whose ends are close-on-exec and above the descriptors the child is given; the
// read end does not block.
struct Pipe {
  Descriptor read_end, write_end;

  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe: ");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    for (Descriptor* end : {&read_end, &write_end}) {
      if (end->get() > wire::kAnswerFd) continue;
      const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, wire::kAnswerFd + 1);
      if (moved < 0) fail("cannot make a pipe: ");
      end->reset(moved);
    }
    const int flags = ::fcntl(read_end.get(), F_GETFL);
    if (flags < 0 || ::fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) fail("cannot make a pipe: ");
  }

  [[noreturn]] static void fail(const char* what) { throw ChildFailure(what + error_text(errno), false); }
};

// What the new process does before it becomes the program, all made ready by the caller:
// it runs in a copy of the caller's memory, whose locks other threads may hold, so it only
// reads this and makes system calls.
struct Launch {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int answer_fd = -1;        ///< becomes wire::kAnswerFd
  int report_fd = -1;        ///< where a failure to become the program is written
  bool stderr_open = false;  ///< standard output becomes a copy of it, else /dev/null
  unsigned descriptor_end = 0;  ///< above every descriptor the process can hold
};

// Why the new process could not become the program: the step and its errno.
struct LaunchFailure {
  int step = 0;
  int error = 0;
};
enum LaunchStep { kSetUpOutput = 1, kSetUpAnswer, kCloseDescriptors, kExec };

// The kernel's sigaction record for the default action, and the empty signal set.
constexpr unsigned long kDefaultAction[4] = {};
constexpr std::uint64_t kNoSignals = 0;

// What runs in the new process is left out of the sanitizers' bookkeeping, whose locks
// other threads of the caller may have held when it was copied.
#define PLENIX_IN_NEW_PROCESS __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

[[noreturn]] PLENIX_IN_NEW_PROCESS void report_and_exit(const Launch& launch, int step) {
  const LaunchFailure failure{step, errno};
  ::syscall(SYS_write, launch.report_fd, &failure, sizeof failure);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Closes every descriptor from `first` below `end` but `kept`; one at a time before Linux 5.9.
PLENIX_IN_NEW_PROCESS long close_all_but(unsigned first, unsigned kept, unsigned end) {
  const long closed_below = first < kept ? ::syscall(SYS_close_range, first, kept - 1, 0) : 0;
  const long closed_above = ::syscall(SYS_close_range, first > kept ? first : kept + 1, ~0u, 0);
  if (closed_below == 0 && closed_above == 0) return 0;
  if (errno != ENOSYS) return -1;
  for (unsigned fd = first; fd < end; ++fd) {
    if (fd != kept) ::syscall(SYS_close, fd);
  }
  return 0;
}

// The new process, from its creation to the program: descriptors 0 and 2 as they are,
// standard output on standard error, the answer pipe on kAnswerFd, no other descriptor of
// the caller, default signal actions, nothing blocked (the caller blocked everything
// around the creation, so no handler of the caller runs here).
[[noreturn]] PLENIX_IN_NEW_PROCESS void become_program(const Launch& launch) {
  if (launch.stderr_open) {
    if (::syscall(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0) < 0) report_and_exit(launch, kSetUpOutput);
  } else {
    const long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_WRONLY, 0);
    if (null < 0) report_and_exit(launch, kSetUpOutput);
    if (null != STDOUT_FILENO) {
      if (::syscall(SYS_dup3, null, STDOUT_FILENO, 0) < 0) report_and_exit(launch, kSetUpOutput);
      ::syscall(SYS_close, null);
    }
  }
  if (::syscall(SYS_dup3, launch.answer_fd, wire::kAnswerFd, 0) < 0) report_and_exit(launch, kSetUpAnswer);
  // The report descriptor is close-on-exec: it stays open only until the program runs.
  if (close_all_but(wire::kAnswerFd + 1, static_cast<unsigned>(launch.report_fd), launch.descriptor_end) != 0) {
    report_and_exit(launch, kCloseDescriptors);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      ::syscall(SYS_rt_sigaction, signal, kDefaultAction, nullptr, sizeof kNoSignals);
    }
  }
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kNoSignals, nullptr, sizeof kNoSignals);
  ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
  report_and_exit(launch, kExec);
}

// Creates the new process, which becomes the program, with its descriptor in `pidfd`; the
// caller goes on once the process has become the program or ended (as with vfork). -1 with
// errno when there is no new process.
long create_process(const Launch& launch, int* pidfd) {
  clone_args args{};
  args.flags = CLONE_PIDFD | CLONE_VFORK;
  args.pidfd = reinterpret_cast<std::uint64_t>(pidfd);
  args.exit_signal = SIGCHLD;
  long created = ::syscall(SYS_clone3, &args, CLONE_ARGS_SIZE_VER0);
  if (created == 0) become_program(launch);
  if (created > 0 || (errno != ENOSYS && errno != EPERM)) return created;
  // Without clone3 (a seccomp profile may refuse it), the older call gives the descriptor
  // too on systems that have process descriptors (Linux 5.3 on); before it, it would ignore
  // the request, so those are told apart first.
  const int probe = open_process_descriptor(::getpid());
  if (probe < 0) return -1;
  ::close(probe);
#if defined(__x86_64__) || defined(__aarch64__)
  // Both take (flags, stack, parent_tid, ...): the descriptor is written to parent_tid.
  created = ::syscall(SYS_clone, CLONE_PIDFD | CLONE_VFORK | SIGCHLD, nullptr, pidfd, nullptr, nullptr);
  if (created == 0) become_program(launch);
  return created;
#else
  errno = ENOSYS;
  return -1;
#endif
}

// How the child ended, when that could be had.
struct Ending {
  bool signalled = false;
  int number = 0;  ///< exit status or signal
};

// The started process, watched and signalled through its process descriptor; killed and
// reaped when dropped unless reaped already.
class Child {
 public:
  explicit Child(int pidfd) : pidfd_(pidfd) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) {
      kill();
      wait();
    }
  }

  int descriptor() const { return pidfd_.get(); }

  // Once reaped, the descriptor still names the ended process: the signal goes nowhere.
  void kill() const { signal_process_descriptor(pidfd_.get(), SIGKILL); }

  /// How it ended, waiting until `deadline` and killing it after; empty when another part
  /// of the program reaped it.
  std::optional<Ending> reap(Clock::time_point deadline) {
    pollfd ended{pidfd_.get(), POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      const int ready = ::poll(&ended, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    if (::poll(&ended, 1, 0) <= 0) kill();
    return wait();
  }

 private:
  std::optional<Ending> wait() {
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) {
        reaped_ = true;
        if (info.si_code == CLD_EXITED) return Ending{false, info.si_status};
        return Ending{true, info.si_status};
      }
      if (errno == EINTR) continue;
      reaped_ = true;  // ECHILD: reaped elsewhere
      return std::nullopt;
    }
  }

  Descriptor pidfd_;
  bool reaped_ = false;
};

// Above the descriptors this process holds: its hard limit (the soft one may have been
// lowered after a descriptor above it was opened), at most the kernel's default ceiling.
unsigned descriptor_end() {
  constexpr rlim_t ceiling = 1u << 20;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return ceiling;
  return static_cast<unsigned>(std::min(limit.rlim_max, ceiling));
}

std::string launch_failure_text(const std::filesystem::path& program, const LaunchFailure& failure) {
  const std::string why = error_text(failure.error);
  switch (failure.step) {
    case kSetUpOutput: return "cannot give " + program.string() + " its standard output: " + why;
    case kSetUpAnswer: return "cannot give " + program.string() + " its answer pipe: " + why;
    case kCloseDescriptors: return "cannot close the caller's descriptors for " + program.string() + ": " + why;
    default: return "cannot start " + program.string() + ": " + why;
  }
}

std::unique_ptr<Child> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const ChildLimits& limits, int answer_fd) {
  std::vector<std::string> text{program.string(), std::to_string(limits.memory_bytes),
                                wire::seconds_text(limits.seconds)};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Pipe report;
  const Launch launch{.path = argv[0],
                      .argv = argv.data(),
                      .envp = environ,
                      .answer_fd = answer_fd,
                      .report_fd = report.write_end.get(),
                      .stderr_open = ::fcntl(STDERR_FILENO, F_GETFD) >= 0,
                      .descriptor_end = descriptor_end()};
  int pidfd = -1;
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const long created = create_process(launch, &pidfd);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (created < 0) {
    if (error == ENOSYS || error == EPERM) {
      throw ChildFailure("cannot start a process: this system gives no process descriptors (Linux 5.3 or later, "
                         "and pidfd_open allowed by any seccomp profile, are needed): " + error_text(error), false);
    }
    throw ChildFailure("cannot start a process: " + error_text(error), false);
  }
  auto child = std::make_unique<Child>(pidfd);
  if (const ChildStartedHook hook = started_hook.load()) hook(pidfd);

  // The new process has become the program or ended: a report is there now or never.
  report.write_end.reset();
  LaunchFailure failure;
  if (::read(report.read_end.get(), &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
    throw ChildFailure(launch_failure_text(program, failure), false);
  }
  return child;
}

// Appends what the pipe holds now; false at its end or on an error.
bool read_available(int fd, std::string& answer, std::size_t most) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      answer.append(chunk, static_cast<std::size_t>(n));
      if (answer.size() > most) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

void set_child_started_hook(ChildStartedHook hook) { started_hook.store(hook); }

void check_child_limits(const ChildLimits& limits) {
  if (const std::optional<std::string> why = wire::seconds_refusal(limits.seconds)) throw std::invalid_argument(*why);
  // This process's use stands for the child's: the child checks again against its own.
  const std::size_t current = wire::address_space_size();
  if (!wire::address_space_limit(current, limits.memory_bytes)) {
    throw std::invalid_argument(wire::memory_overflow_text(current, limits.memory_bytes));
  }
}

std::string run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const ChildLimits& limits) {
  check_child_limits(limits);
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) {
      throw std::invalid_argument("an argument for " + program.string() + " holds a NUL character");
    }
  }
  Pipe pipe;
  const std::unique_ptr<Child> child = start(program, arguments, limits, pipe.write_end.get());
  pipe.write_end.reset();
  // Past about 30 years the clock's range, not the limit, would be the bound.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::min(limits.seconds, 1e9)));

  const std::size_t most = limits.output_bytes > SIZE_MAX - wire::kHeader ? SIZE_MAX : wire::kHeader + limits.output_bytes;
  const auto complete = [](const std::string& answer) {
    const std::optional<std::uint64_t> size = wire::announced_size(answer);
    return size && answer.size() - wire::kHeader >= *size;
  };
  std::string answer;
  bool timed_out = false, too_long = false;
  pollfd watched[2] = {{pipe.read_end.get(), POLLIN, 0}, {child->descriptor(), POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // Once the child has ended, everything it wrote is in the pipe: no need to wait for the
    // pipe's end, which a process forked meanwhile by the caller might hold open.
    const bool ended = watched[1].revents != 0;
    const bool open = read_available(pipe.read_end.get(), answer, most);
    if (answer.size() > most) {
      too_long = true;
      break;
    }
    if (complete(answer) || !open || ended) break;
  }
  pipe.read_end.reset();
  if (timed_out || too_long) child->kill();
  const std::optional<Ending> ending = child->reap(deadline + std::chrono::seconds(1));

  const std::string time_limit = "took longer than " + wire::seconds_text(limits.seconds) + " s";
  if (timed_out) throw ChildFailure(time_limit, false);
  if (too_long) {
    throw ChildFailure("gave an answer longer than " + std::to_string(limits.output_bytes) + " bytes", false);
  }
  if (const std::optional<std::uint64_t> size = wire::announced_size(answer);
      size && answer.size() - wire::kHeader == *size) {
    std::string payload = answer.substr(wire::kHeader);
    if (answer[0] == wire::kValue) return payload;
    if (answer[0] == wire::kError) throw ChildFailure(payload, true);
    if (answer[0] == wire::kBadLimits) throw std::invalid_argument(payload);
  }
  if (ending && ending->signalled) {
    if (ending->number == SIGXCPU) throw ChildFailure(time_limit, false);
    throw ChildFailure("crashed (signal " + std::to_string(ending->number) + ")", false);
  }
  if (ending) {
    throw ChildFailure("ended with exit status " + std::to_string(ending->number) + " and no answer", false);
  }
  throw ChildFailure("ended without an answer", false);
}

}  // namespace plenix::platform::rigid::detail
