// Work run in a program of its own under limits: every way it can end reaches the caller as
// an answer or a ChildFailure, never as a crash or a hang of the caller, and the program
// starts fresh, whatever the caller's threads hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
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
  };
  const detail::ChildLimits quick{.memory_bytes = std::size_t{64} << 20, .seconds = 1.0, .output_bytes = 1024};
  const std::vector<Case> cases = {
      {"its own exception", {"throw", "no such mesh"}, "no such mesh", true},
      {"an exception of no std type", {"throw-int"}, "unknown error", true},
      {"a segmentation fault", {"segv"}, "crashed (signal 11)"},
      {"an abort", {"abort"}, "crashed (signal 6)"},
      {"an endless loop", {"spin"}, "took longer than 1 s"},
      {"a sleep past the time limit", {"sleep"}, "took longer than 1 s"},
      {"an answer that is too long", {"repeat", "4096"}, "gave an answer longer than 1024 bytes"},
      {"an exit without an answer", {"exit", "3"}, "ended with exit status 3 and no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      probe(c.command, quick);
      ADD_FAILURE() << "no failure";
    } catch (const detail::ChildFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      EXPECT_EQ(e.thrown_by_work, c.thrown_by_work);
    }
  }
  const Scratch scratch("plenix_bounded");
  try {
    detail::run_program(scratch.path() / "no-such-program", {}, quick);
    ADD_FAILURE() << "started a program that does not exist";
  } catch (const detail::ChildFailure& e) {
    EXPECT_THAT(e.what(), HasSubstr("no-such-program: No such file or directory"));
    EXPECT_FALSE(e.thrown_by_work);
  }
}

TEST(BoundedChild, MemoryBeyondTheLimitEndsTheChildOnly) {
  try {
    probe({"allocate"}, {.memory_bytes = std::size_t{64} << 20, .seconds = 3.0});
    FAIL() << "no failure";
  } catch (const detail::ChildFailure& e) {
    // A sanitizer's allocator ends the process rather than throw.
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
  const std::vector<long> got = numbers(probe({"limits"}, {.memory_bytes = memory, .seconds = 2.5}));
  ASSERT_EQ(got.size(), 6u);
  const long address_space = got[0], used = got[5];
  EXPECT_EQ(got[1], 3) << "processor seconds";
  EXPECT_EQ(got[2], 4) << "processor seconds, hard";
  EXPECT_EQ(got[3], 0) << "core file size";
  EXPECT_EQ(got[4], 0) << "core file size, hard";
  // Its use at start plus the memory limit; its use has barely changed since.
  EXPECT_GT(address_space, static_cast<long>(memory));
  EXPECT_LE(address_space - static_cast<long>(memory), used + (16l << 20));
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

// What `work` returns (or "error: " and what it throws) in a copy of this process where the
// system calls `refused` fail with ENOSYS, as under a seccomp profile that predates them.
std::string without_system_calls(const std::vector<long>& refused, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : refused) {
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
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

TEST(BoundedChild, WithoutNewerSystemCallsTheProgramStartsTheSameOrNotAtAll) {
  if (kThisArchitecture == 0) GTEST_SKIP() << "no seccomp filter written for this architecture";
  // The program holds standard streams and its answer only, also without the calls that
  // do it best; a descriptor the caller left open across exec stays out.
  const int leaked = ::open("/proc/self/status", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  struct Case {
    const char* what;
    std::vector<long> refused;
  };
  const std::vector<Case> cases = {
      {"no clone3 (refused by some container profiles): the older clone call", {SYS_clone3}},
      {"no close_range (before Linux 5.9): descriptors closed one by one", {SYS_close_range}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string listed = without_system_calls(c.refused, [] { return probe({"descriptors"}); });
    if (listed == "no seccomp") GTEST_SKIP() << "this system has no seccomp filters";
    SCOPED_TRACE(listed);
    const std::vector<long> fds = numbers(listed);
    EXPECT_THAT(fds, ::testing::Contains(3));
    EXPECT_THAT(fds, ::testing::Each(::testing::Le(3)));
  }
  ::close(leaked);
  // Without process descriptors at all, nothing is started.
  EXPECT_EQ(without_system_calls({SYS_clone3, SYS_pidfd_open}, [] { return probe({"repeat", "5"}); }),
            "error: cannot start a process: this system gives no process descriptors (Linux 5.3 or later, and "
            "pidfd_open allowed by any seccomp profile, are needed): Function not implemented");
}

}  // namespace
