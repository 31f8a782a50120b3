#include "plenix/platform/rigid/bounded_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/rigid/bounded_child_wire.hpp"

extern char** environ;

namespace plenix::platform::rigid::detail {
namespace {

using Clock = std::chrono::steady_clock;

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
struct AnswerPipe {
  Descriptor read_end, write_end;

  AnswerPipe() {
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

// What the new process is given: its answer pipe on kAnswerFd, its standard output on its
// standard error, no other descriptor above those, default signal actions, nothing blocked.
class SpawnSetup {
 public:
  explicit SpawnSetup(int answer_fd) {
    check(::posix_spawn_file_actions_init(&actions_));
    if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
      throw failure(error);
    }
    try {
      check(::posix_spawn_file_actions_adddup2(&actions_, answer_fd, wire::kAnswerFd));
      if (::fcntl(STDERR_FILENO, F_GETFD) >= 0) {
        check(::posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO));
      } else {
        check(::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
      }
      check(::posix_spawn_file_actions_addclosefrom_np(&actions_, wire::kAnswerFd + 1));
      sigset_t all, none;
      sigfillset(&all);
      sigdelset(&all, SIGKILL);
      sigdelset(&all, SIGSTOP);
      sigemptyset(&none);
      check(::posix_spawnattr_setsigdefault(&attributes_, &all));
      check(::posix_spawnattr_setsigmask(&attributes_, &none));
      check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    } catch (...) {
      destroy();
      throw;
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() { destroy(); }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

  static ChildFailure failure(int error) { return ChildFailure("cannot start a process: " + error_text(error), false); }

 private:
  static void check(int error) {
    if (error != 0) throw failure(error);
  }
  void destroy() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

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

std::unique_ptr<Child> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const ChildLimits& limits, int answer_fd) {
  std::vector<std::string> text{program.string(), std::to_string(limits.memory_bytes),
                                wire::seconds_text(limits.seconds)};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const SpawnSetup setup(answer_fd);
  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
      error != 0) {
    throw ChildFailure("cannot start " + program.string() + ": " + error_text(error), false);
  }
  // The id still names the new process: it has had no time to end and be reaped by another
  // part of the program. From here on only its descriptor is used.
  const int pidfd = open_process_descriptor(pid);
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw ChildFailure("cannot watch a process: " + error_text(error), false);
  }
  return std::make_unique<Child>(pidfd);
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
  AnswerPipe pipe;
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
