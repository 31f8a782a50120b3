#include "plenix/platform/rigid/bounded_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

namespace plenix::platform::rigid::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kValue = 'V';
constexpr char kError = 'E';
constexpr std::size_t kHeader = 1 + sizeof(std::uint64_t);

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The process's address-space size in bytes from /proc, without allocating; 0 if unknown.
std::size_t address_space_size() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  std::size_t pages = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);
}

[[noreturn]] void child_main(int fd, const ChildLimits& limits, const std::function<std::string()>& work) {
  // The host's crash and interrupt handlers are not for this process: default actions,
  // nothing blocked.
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGXCPU, SIGPIPE, SIGINT, SIGTERM}) {
    ::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  set_limit(RLIMIT_CORE, 0, 0);
  const auto cpu = static_cast<rlim_t>(std::ceil(limits.seconds));
  set_limit(RLIMIT_CPU, cpu, cpu + 1);
  if (const std::size_t current = address_space_size(); current > 0) {
    const rlim_t memory = static_cast<rlim_t>(current + limits.memory_bytes);
    set_limit(RLIMIT_AS, memory, memory);
  }
  char kind = kValue;
  std::string payload;
  try {
    payload = work();
  } catch (const std::bad_alloc&) {
    kind = kError;
    payload = "out of memory";
  } catch (const std::exception& e) {
    kind = kError;
    payload = e.what();
  } catch (...) {
    kind = kError;
    payload = "unknown error";
  }
  char header[kHeader];
  header[0] = kind;
  const std::uint64_t size = payload.size();
  std::memcpy(header + 1, &size, sizeof size);
  const bool sent = write_all(fd, header, kHeader) && write_all(fd, payload.data(), payload.size());
  ::_exit(sent ? 0 : 1);
}

// Kills and reaps the child unless it was reaped already.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_status(false);
    }
  }

  void kill() const { ::kill(pid_, SIGKILL); }

  /// The exit status, waiting until `deadline` and killing the child after it; empty when
  /// it cannot be had (another part of the program reaps children).
  std::optional<int> reap(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      if (const auto status = wait_status(true); status || pid_ <= 0) return status;
      ::usleep(1000);
    }
    kill();
    return wait_status(false);
  }

 private:
  std::optional<int> wait_status(bool no_hang) {
    int status = 0;
    for (;;) {
      const pid_t got = ::waitpid(pid_, &status, no_hang ? WNOHANG : 0);
      if (got == pid_) {
        pid_ = -1;
        return status;
      }
      if (got == 0) return std::nullopt;
      if (errno == EINTR) continue;
      pid_ = -1;  // ECHILD: reaped elsewhere
      return std::nullopt;
    }
  }

  pid_t pid_;
};

std::string seconds_text(double seconds) {
  std::string text = std::to_string(seconds);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string run_in_child(const ChildLimits& limits, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw ChildFailure(std::string("cannot make a pipe: ") + std::strerror(errno), false);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw ChildFailure(std::string("cannot start a process: ") + std::strerror(error), false);
  }
  if (pid == 0) {
    ::close(fds[0]);
    child_main(fds[1], limits, work);
  }
  ::close(fds[1]);
  Child child(pid);
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));

  std::string answer;
  bool timed_out = false, too_long = false;
  char chunk[1 << 16];
  pollfd readable{fds[0], POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
    if (answer.size() > kHeader + limits.output_bytes) {
      too_long = true;
      break;
    }
    // Complete: no need to wait for the end of the pipe, which a process forked meanwhile
    // by another thread may hold open.
    if (answer.size() >= kHeader) {
      std::uint64_t size = 0;
      std::memcpy(&size, answer.data() + 1, sizeof size);
      if (answer.size() - kHeader >= size) break;
    }
  }
  ::close(fds[0]);
  if (timed_out || too_long) child.kill();
  const std::optional<int> status = child.reap(deadline + std::chrono::seconds(1));

  const std::string time_limit = "took longer than " + seconds_text(limits.seconds) + " s";
  if (timed_out) throw ChildFailure(time_limit, false);
  if (too_long) {
    throw ChildFailure("gave an answer longer than " + std::to_string(limits.output_bytes) + " bytes", false);
  }
  if (answer.size() >= kHeader) {
    std::uint64_t size = 0;
    std::memcpy(&size, answer.data() + 1, sizeof size);
    if (answer.size() - kHeader == size) {
      if (answer[0] == kValue) return answer.substr(kHeader);
      if (answer[0] == kError) throw ChildFailure(answer.substr(kHeader), true);
    }
  }
  if (status && WIFSIGNALED(*status)) {
    const int signal = WTERMSIG(*status);
    if (signal == SIGXCPU) throw ChildFailure(time_limit, false);
    throw ChildFailure("crashed (signal " + std::to_string(signal) + ")", false);
  }
  if (status && WIFEXITED(*status)) {
    throw ChildFailure("ended with exit status " + std::to_string(WEXITSTATUS(*status)) + " and no answer", false);
  }
  throw ChildFailure("ended without an answer", false);
}

}  // namespace plenix::platform::rigid::detail
