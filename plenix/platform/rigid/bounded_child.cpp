#include "plenix/platform/rigid/bounded_child.hpp"

#include <fcntl.h>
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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"
#include "plenix/platform/rigid/program_start.hpp"

extern char** environ;

namespace plenix::platform::rigid::detail {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<ChildStartedHook> started_hook{nullptr};

std::string error_text(int error) { return std::strerror(error); }

// Signals a process through its descriptor (glibc before 2.36 has no wrapper).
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
  int release() { return std::exchange(fd_, -1); }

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

// How the child ended, or why that is not known.
struct Outcome {
  enum Kind { kExited, kSignalled, kReapedElsewhere, kNotStopped, kNotWaitedFor } kind = kExited;
  int number = 0;  ///< exit status, signal, or the errno of the call that failed
};

// Waits for the process behind `pidfd` to end and reaps it: how it ended.
Outcome wait_for(int pidfd) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == 0) {
      return {info.si_code == CLD_EXITED ? Outcome::kExited : Outcome::kSignalled, info.si_status};
    }
    if (errno == EINTR) continue;
    return {errno == ECHILD ? Outcome::kReapedElsewhere : Outcome::kNotWaitedFor, errno};
  }
}

// A process that could not be stopped ends by itself (its program keeps to the time limit
// with a timer of its own): a thread that takes no signal waits for it there, so that it is
// reaped through its descriptor, never by a process id, and leaves no zombie behind. When
// no thread can be made, the descriptor is closed and it is left to the caller's reaping.
void reap_when_ended(Descriptor& pidfd) noexcept {
  const int fd = pidfd.release();
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([fd] {
      wait_for(fd);
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The started process, watched and signalled through its process descriptor; killed and
// reaped when dropped unless reaped already (or left to end by itself when it cannot be
// killed).
class Child {
 public:
  explicit Child(int pidfd) : pidfd_(pidfd) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (settled_) return;
    if (kill() == 0) {
      wait_for(pidfd_.get());
    } else {
      reap_when_ended(pidfd_);
    }
  }

  int descriptor() const { return pidfd_.get(); }

  /// 0 once the process is sent SIGKILL or has ended, else why it cannot be stopped.
  int kill() const {
    if (signal_process_descriptor(pidfd_.get(), SIGKILL) == 0 || errno == ESRCH) return 0;
    const int error = errno;
    pollfd ended{pidfd_.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0 ? 0 : error;
  }

  /// How it ended, waiting until `deadline` and killing it then.
  Outcome reap(Clock::time_point deadline) {
    pollfd ended{pidfd_.get(), POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      const int ready = ::poll(&ended, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    }
    if (::poll(&ended, 1, 0) <= 0) {
      if (const int error = kill()) return {Outcome::kNotStopped, error};
    }
    settled_ = true;
    return wait_for(pidfd_.get());
  }

 private:
  Descriptor pidfd_;
  bool settled_ = false;
};

// Where /proc cannot list them, the descriptors this process holds are taken to be below its
// hard limit (the soft one may have been lowered after a descriptor above it was opened), at
// most the kernel's default ceiling.
unsigned descriptor_end() {
  constexpr rlim_t ceiling = 1u << 20;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return ceiling;
  return static_cast<unsigned>(std::min(limit.rlim_max, ceiling));
}

std::string start_failure_text(const std::filesystem::path& program, const StartFailure& failure) {
  const std::string why = error_text(failure.error);
  switch (failure.step) {
    case kSetUpOutput: return "cannot give " + program.string() + " its standard output: " + why;
    case kSetUpAnswer: return "cannot give " + program.string() + " its answer pipe: " + why;
    case kSchedule: return "cannot take " + program.string() + " off the caller's real-time scheduling: " + why;
    default: return "cannot start " + program.string() + ": " + why;
  }
}

// Refuses to start anything where a process cannot be waited for through its descriptor
// (waitid takes them from Linux 5.4 on): asked about a descriptor that is no process's,
// waitid says EBADF there, and EINVAL before (or what a seccomp profile answers).
void check_waits_through_descriptors(int not_a_process) {
  siginfo_t info{};
  const int result = ::waitid(P_PIDFD, static_cast<id_t>(not_a_process), &info, WEXITED | WNOHANG);
  const int error = result == 0 ? EINVAL : errno;
  if (error == EBADF) return;
  throw ChildFailure("cannot start a process: this system cannot wait for one through its process descriptor "
                     "(Linux 5.4 or later, and waitid with P_PIDFD allowed by any seccomp profile, are needed): " +
                     error_text(error), false);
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
  check_waits_through_descriptors(report.read_end.get());
  const ProgramStart how{.path = argv[0],
                         .argv = argv.data(),
                         .envp = environ,
                         .answer_fd = answer_fd,
                         .report_fd = report.write_end.get(),
                         .stderr_open = ::fcntl(STDERR_FILENO, F_GETFD) >= 0,
                         .descriptor_end = descriptor_end()};
  int pidfd = -1;
  const long created = start_program(how, &pidfd);
  if (created < 0) throw ChildFailure("cannot start a process: " + error_text(static_cast<int>(-created)), false);
  auto child = std::make_unique<Child>(pidfd);
  if (const ChildStartedHook hook = started_hook.load()) hook(pidfd);

  // The new process has become the program or ended: a report is there now or never.
  report.write_end.reset();
  StartFailure failure;
  if (::read(report.read_end.get(), &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
    throw ChildFailure(start_failure_text(program, failure), false);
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

// What the child wrote, read until the answer is whole, the pipe or the child has ended, or
// `deadline`.
struct Reading {
  std::string answer;
  bool timed_out = false;
  bool too_long = false;  ///< longer than `most`
};

Reading read_answer(int pipe_fd, int pidfd, Clock::time_point deadline, std::size_t most) {
  Reading reading;
  pollfd watched[2] = {{pipe_fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      reading.timed_out = true;
      return reading;
    }
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return reading;
    if (ready <= 0) continue;
    // Once the child has ended, everything it wrote is in the pipe: no need to wait for the
    // pipe's end, which a process forked meanwhile by the caller might hold open.
    const bool ended = watched[1].revents != 0;
    const bool open = read_available(pipe_fd, reading.answer, most);
    if (reading.answer.size() > most) {
      reading.too_long = true;
      return reading;
    }
    const std::optional<std::uint64_t> size = wire::announced_size(reading.answer);
    const bool whole = size && reading.answer.size() - wire::kHeader >= *size;
    if (whole || !open || ended) return reading;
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
  const Reading reading = read_answer(pipe.read_end.get(), child->descriptor(), deadline, most);
  pipe.read_end.reset();

  const std::string time_limit = "took longer than " + wire::seconds_text(limits.seconds) + " s";
  const auto not_stopped = [](const std::string& reason, int error) {
    return ChildFailure(reason + ", and could not be stopped: " + error_text(error), false);
  };
  if (reading.timed_out || reading.too_long) {
    const std::string reason = reading.timed_out
                                   ? time_limit
                                   : "gave an answer longer than " + std::to_string(limits.output_bytes) + " bytes";
    if (const int error = child->kill()) throw not_stopped(reason, error);
    child->reap(deadline + std::chrono::seconds(1));
    throw ChildFailure(reason, false);
  }
  // A whole answer stands even when the process lingers and cannot be stopped.
  const Outcome outcome = child->reap(deadline + std::chrono::seconds(1));
  const std::string& answer = reading.answer;
  if (const std::optional<std::uint64_t> size = wire::announced_size(answer);
      size && answer.size() - wire::kHeader == *size) {
    std::string payload = answer.substr(wire::kHeader);
    if (answer[0] == wire::kValue) return payload;
    if (answer[0] == wire::kError) throw ChildFailure(payload, true);
    if (answer[0] == wire::kBadLimits) throw std::invalid_argument(payload);
  }
  switch (outcome.kind) {
    case Outcome::kSignalled:
      // Processor time, or the program's own timer on wall-clock time.
      if (outcome.number == SIGXCPU || outcome.number == SIGALRM) throw ChildFailure(time_limit, false);
      throw ChildFailure("crashed (signal " + std::to_string(outcome.number) + ")", false);
    case Outcome::kExited:
      throw ChildFailure("ended with exit status " + std::to_string(outcome.number) + " and no answer", false);
    case Outcome::kNotStopped: throw not_stopped(time_limit, outcome.number);
    case Outcome::kNotWaitedFor:
      throw ChildFailure("ended without an answer, and cannot be waited for: " + error_text(outcome.number), false);
    case Outcome::kReapedElsewhere: break;
  }
  throw ChildFailure("ended without an answer", false);
}

}  // namespace plenix::platform::rigid::detail
