#include "plenix/platform/rigid/mesh_reader/bounded_child_main.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"

namespace plenix::platform::rigid::detail {
namespace {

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

int send(char kind, const std::string& payload) {
  const std::string head = wire::header(kind, payload.size());
  const bool sent = write_all(wire::kAnswerFd, head.data(), head.size()) &&
                    write_all(wire::kAnswerFd, payload.data(), payload.size());
  return sent ? 0 : 1;
}

// Sets a limit, never above the hard limit the process was started with (lowering needs no
// privilege).
void lower_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return;
  limit.rlim_cur = std::min(soft, limit.rlim_max);
  limit.rlim_max = std::min(hard, limit.rlim_max);
  ::setrlimit(resource, &limit);
}

// Ends this process with SIGALRM once `seconds` of wall-clock time have passed, so that it
// ends even where its caller cannot stop it; beyond any real run no timer is set.
void end_after(double seconds) {
  if (!(seconds < 1e9)) return;
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

// Applies the limits; the reason when they cannot be.
std::optional<std::string> apply_limits(std::size_t memory_bytes, double seconds) {
  if (std::optional<std::string> why = wire::seconds_refusal(seconds)) return why;
  const std::size_t current = wire::address_space_size();
  const std::optional<std::uint64_t> memory = wire::address_space_limit(current, memory_bytes);
  if (!memory) return wire::memory_overflow_text(current, memory_bytes);
  lower_limit(RLIMIT_CORE, 0, 0);
  // Whole seconds of processor time; beyond any real run the limit is left open.
  const double whole = std::ceil(seconds);
  const rlim_t cpu = whole < 1e15 ? static_cast<rlim_t>(whole) : RLIM_INFINITY;
  lower_limit(RLIMIT_CPU, cpu, cpu == RLIM_INFINITY ? cpu : cpu + 1);
  // A second past the caller's own limit, which ends it first where it can.
  end_after(seconds + 1.0);
  // Measured from /proc: without it (current 0) the child would be held to the bare limit.
  if (current > 0) lower_limit(RLIMIT_AS, static_cast<rlim_t>(*memory), static_cast<rlim_t>(*memory));
  return std::nullopt;
}

}  // namespace

int run_child_main(int argc, char** argv, const ChildWork& work) {
  if (::fcntl(wire::kAnswerFd, F_GETFD) < 0) {
    std::fprintf(stderr, "%s is started by the plenix library, which reads its answer\n", argc > 0 ? argv[0] : "this program");
    return 2;
  }
  const std::optional<std::size_t> memory =
      argc > wire::kSecondsArgument ? wire::parse_number<std::size_t>(argv[wire::kMemoryArgument]) : std::nullopt;
  const std::optional<double> seconds =
      argc > wire::kSecondsArgument ? wire::parse_number<double>(argv[wire::kSecondsArgument]) : std::nullopt;
  if (!memory || !seconds) return send(wire::kBadLimits, "the command line holds no memory and time limits");
  if (const std::optional<std::string> why = apply_limits(*memory, *seconds)) return send(wire::kBadLimits, *why);

  char kind = wire::kValue;
  std::string payload;
  try {
    payload = work(std::vector<std::string>(argv + wire::kFirstWorkArgument, argv + argc));
  } catch (const std::bad_alloc&) {
    kind = wire::kError;
    payload = "out of memory";
  } catch (const std::exception& e) {
    kind = wire::kError;
    payload = e.what();
  } catch (...) {
    kind = wire::kError;
    payload = "unknown error";
  }
  return send(kind, payload);
}

}  // namespace plenix::platform::rigid::detail
