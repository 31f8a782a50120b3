// Work run in a program of its own under limits: every way it can end reaches the caller as
// an answer or a ChildFailure, never as a crash or a hang of the caller, and the program
// starts fresh, whatever the caller's threads hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plenix/platform/rigid/bounded_child.hpp"
#include "tests/support/scratch_directory.hpp"

namespace detail = plenix::platform::rigid::detail;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

const fs::path kProbe = PLENIX_BOUNDED_CHILD_PROBE;

std::string probe(const std::vector<std::string>& arguments, const detail::ChildLimits& limits = {}) {
  return detail::run_program(kProbe, arguments, limits);
}

std::vector<long> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<long> out;
  for (long n = 0; in >> n;) out.push_back(n);
  return out;
}

using Scratch = plenix::test_support::ScratchDirectory;

TEST(BoundedChild, AnswersComeBackWhole) {
  for (const std::size_t size : {std::size_t{3} << 20, std::size_t{1}, std::size_t{0}}) {  // 3 MiB: several pipe buffers
    SCOPED_TRACE(size);
    std::string expected(size, 'x');
    if (size > 0) expected[size / 3] = '\0';
    EXPECT_EQ(probe({"repeat", std::to_string(size)}), expected);
  }
}

TEST(BoundedChild, ArgumentsReachTheProgramAsTheyAre) {
  // No shell between: quotes, substitutions, separators and odd bytes stay text.
  const std::vector<std::string> arguments = {"plain",     "with space",   "'quoted' \"twice\"", "$(touch x) `y`",
                                              "a; b | c &", "-starts-dash", "line\nbreak",       "",
                                              "\xff\xfe latin \xe9", "*"};
  std::vector<std::string> command{"arguments"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(probe(command), expected);
  EXPECT_THROW(probe({"arguments", std::string("nul\0inside", 10)}), std::invalid_argument);
}

TEST(BoundedChild, EveryWayOfFailingIsReported) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::string reason;
    bool thrown_by_work = false;
    bool times_out = false;
  };
  // Only the cases that must run out of time get a short limit: a program started under a
  // sanitizer on a busy machine can take a second to start.
  const detail::ChildLimits generous{.memory_bytes = std::size_t{64} << 20, .seconds = 120.0, .output_bytes = 1024};
  detail::ChildLimits quick = generous;
  quick.seconds = 1.0;
  const std::vector<Case> cases = {
      {"its own exception", {"throw", "no such mesh"}, "no such mesh", true},
      {"an exception of no std type", {"throw-int"}, "unknown error", true},
      {"a segmentation fault", {"segv"}, "crashed (signal 11)"},
      {"an abort", {"abort"}, "crashed (signal 6)"},
      {"an endless loop", {"spin"}, "took longer than 1 s", false, true},
      {"a sleep past the time limit", {"sleep"}, "took longer than 1 s", false, true},
      {"an answer that is too long", {"repeat", "4096"}, "gave an answer longer than 1024 bytes"},
      {"an exit without an answer", {"exit", "3"}, "ended with exit status 3 and no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      probe(c.command, c.times_out ? quick : generous);
      ADD_FAILURE() << "no failure";
    } catch (const detail::ChildFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      EXPECT_EQ(e.thrown_by_work, c.thrown_by_work);
    }
  }
  const Scratch scratch("plenix_bounded");
  try {
    detail::run_program(scratch.path() / "no-such-program", {}, generous);
    ADD_FAILURE() << "started a program that does not exist";
  } catch (const detail::ChildFailure& e) {
    EXPECT_THAT(e.what(), HasSubstr("no-such-program: No such file or directory"));
    EXPECT_FALSE(e.thrown_by_work);
  }
}

TEST(BoundedChild, MemoryBeyondTheLimitEndsTheChildOnly) {
  // A sanitizer's allocator ends the process rather than throw, or hangs after its report:
  // there the time limit ends it.
  try {
    probe({"allocate"}, {.memory_bytes = std::size_t{64} << 20, .seconds = kSanitizer ? 5.0 : 120.0});
    FAIL() << "no failure";
  } catch (const detail::ChildFailure& e) {
    if (!kSanitizer) {
      EXPECT_STREQ(e.what(), "out of memory");
    }
  }
}

TEST(BoundedChild, LimitsThatCannotBeAppliedAreRefused) {
  struct Case {
    detail::ChildLimits limits;
    std::string reason;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {{.seconds = nan}, "the time limit must be a finite number of seconds above 0, not nan"},
      {{.seconds = inf}, "the time limit must be a finite number of seconds above 0, not inf"},
      {{.seconds = -inf}, "the time limit must be a finite number of seconds above 0, not -inf"},
      {{.seconds = -1.5}, "the time limit must be a finite number of seconds above 0, not -1.5"},
      {{.seconds = 0.0}, "the time limit must be a finite number of seconds above 0, not 0"},
      {{.memory_bytes = std::numeric_limits<std::size_t>::max()},
       "the memory limit of 18446744073709551615 bytes overflows when added to the process's use of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      probe({"repeat", "1"}, c.limits);
      ADD_FAILURE() << "limits accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(BoundedChild, TheProgramAppliesItsLimits) {
  const std::size_t memory = std::size_t{256} << 20;
  const std::vector<long> got = numbers(probe({"limits"}, {.memory_bytes = memory, .seconds = 100.5}));
  ASSERT_EQ(got.size(), 7u);
  const long address_space = got[0], used = got[5], timer_left = got[6];
  EXPECT_EQ(got[1], 101) << "processor seconds";
  EXPECT_EQ(got[2], 102) << "processor seconds, hard";
  EXPECT_EQ(got[3], 0) << "core file size";
  EXPECT_EQ(got[4], 0) << "core file size, hard";
  // Its use at start plus the memory limit; its use has barely changed since.
  EXPECT_GT(address_space, static_cast<long>(memory));
  EXPECT_LE(address_space - static_cast<long>(memory), used + (16l << 20));
  // Its own timer ends it a second after the caller's limit, should the caller not.
  EXPECT_GT(timer_left, 0) << "wall-clock milliseconds left";
  EXPECT_LE(timer_left, 101500) << "wall-clock milliseconds left";
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

TEST(BoundedChild, TheCallersMemoryIsNeitherCopiedNorWriteProtected) {
  // Until the program runs, the new process shares the caller's memory: the caller rewrites
  // its pages after a run without a fault for each (a copy marks each page copy-on-write).
  const std::size_t size = std::size_t{64} << 20, page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* const memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  ::madvise(memory, size, MADV_NOHUGEPAGE);  // page by page, as a copy would protect them
  auto* const bytes = static_cast<volatile char*>(memory);
  const auto rewrite = [&] {
    for (std::size_t at = 0; at < size; at += page) bytes[at] = static_cast<char>(bytes[at] + 1);
  };
  rewrite();
  EXPECT_EQ(probe({"repeat", "1"}).size(), 1u);
  const long before = minor_faults();
  rewrite();
  const long faults = minor_faults() - before;
  ::munmap(memory, size);
  EXPECT_LT(faults, static_cast<long>(size / page / 16)) << "faults rewriting " << size / page << " pages";
}

TEST(BoundedChild, TheProgramLeavesTheCallersRealTimeScheduling) {
  // From a thread of each policy (its own thread, whose settings end with it): a real-time
  // policy becomes the normal one with the nice value kept; batch and idle stay.
  struct Case {
    const char* what;
    int policy;
    int priority;
    int nicer;  // added to the nice value
    int expected_policy;
  };
  const std::vector<Case> cases = {
      {"batch", SCHED_BATCH, 0, 2, SCHED_BATCH},
      {"idle", SCHED_IDLE, 0, 1, SCHED_IDLE},
      {"FIFO", SCHED_FIFO, 1, 3, SCHED_OTHER},
      {"round-robin", SCHED_RR, 1, 0, SCHED_OTHER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    int refused = 0, nice = 0;
    std::thread([&] {
      const id_t self = static_cast<id_t>(::gettid());
      nice = std::min(::getpriority(PRIO_PROCESS, self) + c.nicer, 19);
      const sched_param priority{c.priority};
      if (::setpriority(PRIO_PROCESS, self, nice) != 0) {
        refused = errno;
      } else if ((refused = ::pthread_setschedparam(::pthread_self(), c.policy, &priority)) == 0) {
        try {
          got = probe({"scheduling"}, {.seconds = 120.0});
        } catch (const std::exception& e) {
          got = e.what();
        }
      }
    }).join();
    if (refused == EPERM) GTEST_SKIP() << "this test may not set the " << c.what << " policy";
    ASSERT_EQ(refused, 0) << std::strerror(refused);
    EXPECT_EQ(got, std::to_string(c.expected_policy) + " " + std::to_string(nice));
  }
}

TEST(BoundedChild, TheProgramGetsNoSignalSettingOrDescriptorOfTheCaller) {
  // The calling thread blocks signals and the process ignores some: the program starts
  // with default actions and nothing blocked.
  sigset_t blocked, before_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before_mask), 0);
  struct sigaction ignore {}, before_pipe {}, before_usr2 {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before_pipe);
  ::sigaction(SIGUSR2, &ignore, &before_usr2);
  const std::string signals = probe({"signals"});
  ::sigaction(SIGPIPE, &before_pipe, nullptr);
  ::sigaction(SIGUSR2, &before_usr2, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before_mask, nullptr);
  EXPECT_EQ(signals, "blocked:; not default:");

  // Descriptors the caller left open across exec, and the pipes of runs started by other
  // threads meanwhile, stay out: each program holds standard streams and its answer only.
  const int leaked = ::open("/proc/self/status", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  std::vector<std::vector<std::string>> answers(4);
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back([&answer] {
      for (int i = 0; i < 10; ++i) answer.push_back(probe({"descriptors"}));
    });
  }
  for (std::thread& t : threads) t.join();
  ::close(leaked);
  for (const auto& answer : answers) {
    for (const std::string& listed : answer) {
      SCOPED_TRACE(listed);
      const std::vector<long> fds = numbers(listed);
      EXPECT_THAT(fds, ::testing::Contains(3));
      EXPECT_THAT(fds, ::testing::Each(::testing::Le(3)));
    }
  }
}

TEST(BoundedChild, ACrashIsReportedWhileAnotherProcessHoldsTheAnswerPipe) {
  // The program forks a process that keeps the pipe open, then crashes: its end, not the
  // pipe's, ends the run.
  const Scratch scratch("plenix_bounded");
  const fs::path fifo = scratch.path() / "release";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    probe({"crash-leaving-answer-open", fifo.string()}, {.seconds = 20.0});
    ADD_FAILURE() << "no failure";
  } catch (const detail::ChildFailure& e) {
    EXPECT_STREQ(e.what(), "crashed (signal 11)");
  }
  // Lets the process that holds the pipe go (deadlock guard: one minute).
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int fd = -1;
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(fd, 0) << "the process holding the pipe never opened its release";
  if (fd >= 0) ::close(fd);
}

#if defined(__x86_64__)
constexpr std::uint32_t kThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kThisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kThisArchitecture = 0;
#endif

// A system call a seccomp filter answers with `error`: every call of it, or only those whose
// first argument is `first_argument`.
struct Refusal {
  long call;
  int error;
  std::optional<std::uint32_t> first_argument = std::nullopt;
};

// What `work` returns (or "error: " and what it throws) in a copy of this process where the
// system calls `refused` fail, as under a seccomp profile that predates them or refuses them.
std::string with_refusals(const std::vector<Refusal>& refused, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const Refusal& r : refused) {
      filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
      if (r.first_argument) {
        // The argument's low 32 bits (both architectures are little-endian).
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.call), 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *r.first_argument, 0, 1));
      } else {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.call), 0, 1));
      }
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(r.error)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    std::string out;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      out = "no seccomp";
    } else {
      try {
        out = work();
      } catch (const std::exception& e) {
        out = std::string("error: ") + e.what();
      }
    }
    ::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
    if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

// Opens a copy of `fd` above the hard descriptor limit this process then lowers.
void open_above_lowered_limit(int fd) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int high = static_cast<int>(std::min<rlim_t>(limit.rlim_max, 1024)) - 1;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || ::dup2(fd, high) != high) {
    throw std::runtime_error("cannot open descriptor " + std::to_string(high));
  }
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(high / 2);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("cannot lower the descriptor limit");
}

TEST(BoundedChild, WithoutNewerSystemCallsTheProgramStartsTheSame) {
  if (kThisArchitecture == 0) GTEST_SKIP() << "no seccomp filter written for this architecture";
  // The program holds standard streams and its answer only, also without the calls that
  // do it best: a descriptor the caller left open across exec stays out, as does one above
  // a hard limit lowered after it was opened.
  const int leaked = ::open("/proc/self/status", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  struct Case {
    const char* what;
    std::vector<Refusal> refused;
  };
  const std::vector<Case> cases = {
      {"no clone3", {{SYS_clone3, ENOSYS}}},
      {"clone3 refused (some container profiles)", {{SYS_clone3, EPERM}}},
      {"no close_range (before Linux 5.9): descriptors closed as /proc lists them", {{SYS_close_range, ENOSYS}}},
      {"close_range refused by a profile that predates it", {{SYS_close_range, EPERM}}},
      {"neither clone3 nor pidfd_open", {{SYS_clone3, ENOSYS}, {SYS_pidfd_open, ENOSYS}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string listed = with_refusals(c.refused, [leaked] {
      open_above_lowered_limit(leaked);
      return probe({"descriptors"});
    });
    if (listed == "no seccomp") GTEST_SKIP() << "this system has no seccomp filters";
    SCOPED_TRACE(listed);
    const std::vector<long> fds = numbers(listed);
    EXPECT_THAT(fds, ::testing::Contains(3));
    EXPECT_THAT(fds, ::testing::Each(::testing::Le(3)));
  }
  ::close(leaked);
}

TEST(BoundedChild, AProgramThatCannotBeStoppedEndsTheRunAtItsLimit) {
  if (kThisArchitecture == 0) GTEST_SKIP() << "no seccomp filter written for this architecture";
  // Where the process cannot be signalled, a run still ends at its limit, saying so; runs
  // that end by themselves are as usual.
  struct Case {
    const char* what;
    std::vector<std::string> command;
    double seconds;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a sleep past the limit", {"sleep"}, 0.5,
       "error: took longer than 0.5 s, and could not be stopped: Operation not permitted"},
      {"an answer", {"arguments", "fine"}, 120.0, std::string("fine\0", 5)},
      {"a crash", {"segv"}, 120.0, "error: crashed (signal 11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = with_refusals({{SYS_pidfd_send_signal, EPERM}},
                                          [&c] { return probe(c.command, {.seconds = c.seconds}); });
    if (got == "no seccomp") GTEST_SKIP() << "this system has no seccomp filters";
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BoundedChild, WhereProcessesCannotBeWaitedForThroughTheirDescriptorsNothingStarts) {
  if (kThisArchitecture == 0) GTEST_SKIP() << "no seccomp filter written for this architecture";
  // As before Linux 5.4: waitid refuses P_PIDFD. Nothing is started, so no child is left.
  const std::string got = with_refusals({{SYS_waitid, EINVAL, P_PIDFD}}, [] {
    std::string out;
    try {
      probe({"repeat", "1"});
      out = "started";
    } catch (const detail::ChildFailure& e) {
      out = e.what();
    }
    siginfo_t info{};
    const bool child_left = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    return out + (child_left ? "; a child is left" : "");
  });
  if (got == "no seccomp") GTEST_SKIP() << "this system has no seccomp filters";
  EXPECT_EQ(got,
            "cannot start a process: this system cannot wait for one through its process descriptor (Linux 5.4 or "
            "later, and waitid with P_PIDFD allowed by any seccomp profile, are needed): Invalid argument");
}

}  // namespace
