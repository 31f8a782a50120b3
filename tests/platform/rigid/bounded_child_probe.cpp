// A program for the bounded-run tests, started by run_program: it answers, fails or
// misbehaves as its first argument says, and reports what it was started with.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/platform/rigid/mesh_reader/bounded_child_main.hpp"
#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"

namespace detail = plenix::platform::rigid::detail;

namespace {

// The open descriptors, space-separated, the listing's own left out.
std::string descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
  std::string out;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
    out += (out.empty() ? "" : " ") + std::string(entry->d_name);
  }
  ::closedir(dir);
  return out;
}

// "blocked: ...; not default: ..." over the standard signals.
std::string signals() {
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  std::string blocked, handled;
  for (int s = 1; s < SIGRTMIN; ++s) {
    if (sigismember(&mask, s) == 1) blocked += " " + std::to_string(s);
    struct sigaction action {};
    if (::sigaction(s, nullptr, &action) == 0 && action.sa_handler != SIG_DFL) handled += " " + std::to_string(s);
  }
  return "blocked:" + blocked + "; not default:" + handled;
}

// "<address-space soft> <cpu soft> <cpu hard> <core soft> <core hard> <address space now>
// <wall-clock timer's milliseconds left>"
std::string limits() {
  std::string out;
  for (const auto& [resource, both] : {std::pair{RLIMIT_AS, false}, {RLIMIT_CPU, true}, {RLIMIT_CORE, true}}) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    out += std::to_string(limit.rlim_cur) + " ";
    if (both) out += std::to_string(limit.rlim_max) + " ";
  }
  itimerval timer{};
  ::getitimer(ITIMER_REAL, &timer);
  const long left = timer.it_value.tv_sec * 1000 + timer.it_value.tv_usec / 1000;
  return out + std::to_string(detail::wire::address_space_size()) + " " + std::to_string(left);
}

// "<scheduling policy> <nice value>"
std::string scheduling() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) throw std::runtime_error("cannot read the nice value");
  return std::to_string(::sched_getscheduler(0)) + " " + std::to_string(nice);
}

// Leaves a process holding the answer pipe open until `fifo` is opened for writing and
// closed, then crashes.
[[noreturn]] void crash_leaving_answer_open(const std::string& fifo) {
  if (::fork() == 0) {
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char byte;
    while (fd >= 0 && ::read(fd, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  std::raise(SIGSEGV);
  ::_exit(1);
}

std::string work(const std::vector<std::string>& args) {
  const std::string mode = args.empty() ? "" : args[0];
  const std::string value = args.size() > 1 ? args[1] : "";
  if (mode == "repeat") {  // a long answer with a NUL in it
    std::string answer(std::stoul(value), 'x');
    if (!answer.empty()) answer[answer.size() / 3] = '\0';
    return answer;
  }
  if (mode == "arguments") {
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) joined += args[i] + '\0';
    return joined;
  }
  if (mode == "throw") throw std::runtime_error(value);
  if (mode == "throw-int") throw 7;
  if (mode == "segv") std::raise(SIGSEGV);
  if (mode == "abort") std::abort();
  if (mode == "spin") {
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
  }
  if (mode == "sleep") {
    ::sleep(30);
    return "late";
  }
  if (mode == "exit") ::_exit(std::stoi(value));
  if (mode == "allocate") {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (;;) {
      blocks.emplace_back(new char[1 << 20]);
      blocks.back()[0] = 1;
    }
  }
  if (mode == "descriptors") return descriptors();
  if (mode == "signals") return signals();
  if (mode == "limits") return limits();
  if (mode == "scheduling") return scheduling();
  if (mode == "crash-leaving-answer-open") crash_leaving_answer_open(value);
  throw std::runtime_error("unknown mode '" + mode + "'");
}

}  // namespace

int main(int argc, char** argv) { return detail::run_child_main(argc, argv, work); }
