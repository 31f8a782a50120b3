// Work run in a child process under limits: every way it can end reaches the caller as an
// answer or a ChildFailure, never as a crash or a hang of the caller.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "plenix/platform/rigid/bounded_child.hpp"

namespace detail = plenix::platform::rigid::detail;
using ::testing::HasSubstr;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

int touched_in_child = 0;

TEST(BoundedChild, AnswersComeBackWhole) {
  std::string big(3 << 20, 'x');  // several pipe buffers
  big[12345] = '\0';
  EXPECT_EQ(detail::run_in_child({}, [&] { return big; }), big);
  EXPECT_EQ(detail::run_in_child({}, [] { return std::string(); }), "");
  // The child works on its own copy of the process.
  detail::run_in_child({}, [] {
    touched_in_child = 1;
    return std::string();
  });
  EXPECT_EQ(touched_in_child, 0);
}

TEST(BoundedChild, EveryWayOfFailingIsReported) {
  struct Case {
    const char* what;
    detail::ChildLimits limits;
    std::function<std::string()> work;
    std::string reason;
    bool thrown_by_work = false;
  };
  const detail::ChildLimits quick{.memory_bytes = std::size_t{64} << 20, .seconds = 1.0, .output_bytes = 1024};
  const std::vector<Case> cases = {
      {"its own exception", quick, []() -> std::string { throw std::runtime_error("no such mesh"); }, "no such mesh",
       true},
      {"an exception of no std type", quick, []() -> std::string { throw 7; }, "unknown error", true},
      {"a segmentation fault", quick,
       []() -> std::string {
         std::raise(SIGSEGV);
         return "";
       },
       "crashed (signal 11)"},
      {"an abort", quick,
       []() -> std::string {
         std::abort();
       },
       "crashed (signal 6)"},
      {"an endless loop", quick,
       []() -> std::string {
         volatile unsigned long spins = 0;
         for (;;) spins = spins + 1;
       },
       "took longer than 1 s"},
      {"a sleep past the time limit", quick,
       []() -> std::string {
         ::sleep(30);
         return "late";
       },
       "took longer than 1 s"},
      {"an answer that is too long", quick, [] { return std::string(4096, 'y'); },
       "gave an answer longer than 1024 bytes"},
      {"an exit without an answer", quick,
       []() -> std::string {
         ::_exit(3);
       },
       "ended with exit status 3 and no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      detail::run_in_child(c.limits, c.work);
      ADD_FAILURE() << "no failure";
    } catch (const detail::ChildFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      EXPECT_EQ(e.thrown_by_work, c.thrown_by_work);
    }
  }
}

TEST(BoundedChild, MemoryBeyondTheLimitEndsTheChildOnly) {
  try {
    detail::run_in_child({.memory_bytes = std::size_t{64} << 20, .seconds = 3.0}, []() -> std::string {
      std::vector<std::unique_ptr<char[]>> blocks;
      for (;;) {
        blocks.emplace_back(new char[1 << 20]);
        blocks.back()[0] = 1;
      }
    });
    FAIL() << "no failure";
  } catch (const detail::ChildFailure& e) {
    // The sanitizer's allocator ends the process rather than throw.
    if (!kAddressSanitizer) {
      EXPECT_STREQ(e.what(), "out of memory");
    }
  }
}

}  // namespace
