#include "plenix/platform/rigid/program_start.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"

namespace plenix::platform::rigid::detail {
namespace {

// The new process runs in the caller's memory, on a stack of its own, while the calling
// thread waits; the caller's other threads go on. So from its creation to the program it
// touches nothing of the caller's: it reads what the caller made ready and makes system
// calls, none through libc (whose wrappers write errno, the calling thread's), and none of
// it is seen by the sanitizers, whose bookkeeping is the caller's.
#define PLENIX_IN_NEW_PROCESS __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

// The child's stack: the frames below and a descriptor listing, with room to spare.
constexpr std::size_t kStackBytes = std::size_t{64} << 10;
constexpr std::size_t kListingBytes = std::size_t{4} << 10;

// A system call: its result, or -errno.
PLENIX_IN_NEW_PROCESS long raw(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  register long r10 asm("r10") = d;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
               : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#else
  // Elsewhere through libc, which also writes the calling thread's errno (never read after).
  const long result = ::syscall(number, a, b, c, d);
  return result == -1 ? -errno : result;
#endif
}

template <typename T>
PLENIX_IN_NEW_PROCESS long word(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

[[noreturn]] PLENIX_IN_NEW_PROCESS void report_and_exit(const ProgramStart& start, int step, long result) {
  const StartFailure failure{step, static_cast<int>(-result)};
  raw(SYS_write, start.report_fd, word(&failure), sizeof failure);
  raw(SYS_exit_group, 127);
  __builtin_unreachable();
}

// The descriptor a /proc/self/fd entry names; false for "." and "..".
PLENIX_IN_NEW_PROCESS bool descriptor_named(const char* name, unsigned& fd) {
  if (*name == '\0') return false;
  fd = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
    fd = fd * 10 + static_cast<unsigned>(*name - '0');
  }
  return true;
}

// Closes what /proc/self/fd lists from `first` on but `kept`: also descriptors above a hard
// limit lowered after they were opened. The listing goes by descriptor number, so closing
// what it has listed does not disturb it. False when it cannot be read.
PLENIX_IN_NEW_PROCESS bool close_listed(unsigned first, unsigned kept) {
  const long dir = raw(SYS_openat, AT_FDCWD, word("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(dirent64) char listing[kListingBytes];
  long got;
  while ((got = raw(SYS_getdents64, dir, word(listing), sizeof listing)) > 0) {
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      unsigned fd = 0;
      if (descriptor_named(entry->d_name, fd) && fd >= first && fd != kept && fd != static_cast<unsigned>(dir)) {
        raw(SYS_close, fd);
      }
      at += entry->d_reclen;
    }
  }
  raw(SYS_close, dir);
  return got == 0;
}

// Closes every descriptor from `first` on but `kept`: with close_range where the system has
// it and lets it be used, else as /proc lists them, else (no /proc) one by one below `end`.
PLENIX_IN_NEW_PROCESS void close_all_but(unsigned first, unsigned kept, unsigned end) {
  const long below = first < kept ? raw(SYS_close_range, first, kept - 1, 0) : 0;
  const long above = raw(SYS_close_range, first > kept ? first : kept + 1, ~0u, 0);
  if ((below == 0 && above == 0) || close_listed(first, kept)) return;
  for (unsigned fd = first; fd < end; ++fd) {
    if (fd != kept) raw(SYS_close, fd);
  }
}

// Leaves a real-time policy (the calling thread's, inherited) for the normal one, which
// keeps the nice value; a normal, batch or idle policy stays as it is.
PLENIX_IN_NEW_PROCESS long leave_real_time() {
  const long policy = raw(SYS_sched_getscheduler, 0);
  if (policy < 0) return policy;
  switch (policy & ~long{SCHED_RESET_ON_FORK}) {
    case SCHED_FIFO:
    case SCHED_RR:
    case SCHED_DEADLINE: {
      const sched_param normal{};
      return raw(SYS_sched_setscheduler, 0, SCHED_OTHER, word(&normal));
    }
    default:
      return 0;
  }
}

// The kernel's sigaction record for the default action, and signal sets.
constexpr unsigned long kDefaultAction[4] = {};
constexpr std::uint64_t kNoSignals = 0;
constexpr std::uint64_t kAllSignals = ~std::uint64_t{0};

// The new process, from its creation to the program. All signals are blocked (the caller
// blocked them around the creation), so no handler of the caller runs here.
[[noreturn]] PLENIX_IN_NEW_PROCESS void become_program(const ProgramStart* start) {
  long result = 0;
  if (start->stderr_open) {
    if ((result = raw(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0)) < 0) report_and_exit(*start, kSetUpOutput, result);
  } else {
    const long null = raw(SYS_openat, AT_FDCWD, word("/dev/null"), O_WRONLY);
    if (null < 0) report_and_exit(*start, kSetUpOutput, null);
    if (null != STDOUT_FILENO) {
      if ((result = raw(SYS_dup3, null, STDOUT_FILENO, 0)) < 0) report_and_exit(*start, kSetUpOutput, result);
      raw(SYS_close, null);
    }
  }
  if ((result = raw(SYS_dup3, start->answer_fd, wire::kAnswerFd, 0)) < 0) {
    report_and_exit(*start, kSetUpAnswer, result);
  }
  // The report descriptor is close-on-exec: it stays open only until the program runs.
  close_all_but(wire::kAnswerFd + 1, static_cast<unsigned>(start->report_fd), start->descriptor_end);
  if ((result = leave_real_time()) < 0) report_and_exit(*start, kSchedule, result);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      raw(SYS_rt_sigaction, signal, word(kDefaultAction), 0, sizeof kNoSignals);
    }
  }
  raw(SYS_rt_sigprocmask, SIG_SETMASK, word(&kNoSignals), 0, sizeof kNoSignals);
  result = raw(SYS_execve, word(start->path), word(start->argv), word(start->envp));
  report_and_exit(*start, kExec, result);
}

#if !defined(__x86_64__) && !defined(__aarch64__)
struct EntryCall {
  void (*entry)(const ProgramStart*);
  const ProgramStart* start;
};

PLENIX_IN_NEW_PROCESS int call_entry(void* call) {
  const EntryCall* c = static_cast<const EntryCall*>(call);
  c->entry(c->start);
  return 127;
}
#endif

// The older clone call (Linux 5.2 on takes CLONE_PIDFD with it; container profiles that
// refuse clone3 allow it), made here rather than through libc's clone(), which a
// ThreadSanitizer build replaces with a fork's bookkeeping. The new process starts on
// `stack_top` and calls `entry` with `start`, never returning into the caller's frames.
// Its process id, or -errno.
PLENIX_IN_NEW_PROCESS long clone_onto(unsigned long flags, void* stack_top, int* pidfd,
                                      void (*entry)(const ProgramStart*), const ProgramStart* start) {
#if defined(__x86_64__)
  // clone(flags, stack, parent_tid, child_tid, tls): the descriptor goes to parent_tid.
  register long result asm("rax") = SYS_clone;
  register unsigned long a0 asm("rdi") = flags;
  register void* a1 asm("rsi") = stack_top;
  register int* a2 asm("rdx") = pidfd;
  register long a3 asm("r10") = 0;
  register long a4 asm("r8") = 0;
  register void (*called)(const ProgramStart*) asm("r12") = entry;
  register const ProgramStart* argument asm("r13") = start;
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xor %%ebp, %%ebp\n\t"
      "mov %%r13, %%rdi\n\t"
      "call *%%r12\n\t"
      "ud2\n"
      "1:"
      : "+r"(result)
      : "r"(a0), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(called), "r"(argument)
      : "rcx", "r11", "memory", "cc");
  return result;
#elif defined(__aarch64__)
  // clone(flags, stack, parent_tid, tls, child_tid): the descriptor goes to parent_tid.
  register long number asm("x8") = SYS_clone;
  register long result asm("x0") = static_cast<long>(flags);
  register void* a1 asm("x1") = stack_top;
  register int* a2 asm("x2") = pidfd;
  register long a3 asm("x3") = 0;
  register long a4 asm("x4") = 0;
  register void (*called)(const ProgramStart*) asm("x19") = entry;
  register const ProgramStart* argument asm("x20") = start;
  asm volatile(
      "svc #0\n\t"
      "cbnz x0, 1f\n\t"
      "mov x29, xzr\n\t"
      "mov x30, xzr\n\t"
      "mov x0, x20\n\t"
      "blr x19\n\t"
      "brk #0\n"
      "1:"
      : "+r"(result)
      : "r"(number), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(called), "r"(argument)
      : "memory", "cc");
  return result;
#else
  // Elsewhere through libc's clone() (which a ThreadSanitizer build replaces).
  EntryCall call{entry, start};
  const int created = ::clone(&call_entry, stack_top, static_cast<int>(flags), &call, pidfd);
  return created < 0 ? -errno : created;
#endif
}

// The child's stack, with an inaccessible page below it; unmapped when dropped.
class ChildStack {
 public:
  ChildStack() : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    base_ = ::mmap(nullptr, guard_ + kStackBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base_ == MAP_FAILED) return;
    if (::mprotect(static_cast<char*>(base_) + guard_, kStackBytes, PROT_READ | PROT_WRITE) != 0) {
      ::munmap(base_, guard_ + kStackBytes);
      base_ = MAP_FAILED;
    }
  }
  ~ChildStack() {
    if (base_ != MAP_FAILED) ::munmap(base_, guard_ + kStackBytes);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  /// Its top (the stack grows down), or nullptr when it could not be made.
  void* top() const { return base_ == MAP_FAILED ? nullptr : static_cast<char*>(base_) + guard_ + kStackBytes; }

 private:
  std::size_t guard_;
  void* base_ = MAP_FAILED;
};

}  // namespace

long start_program(const ProgramStart& start, int* pidfd) {
  const ChildStack stack;
  if (stack.top() == nullptr) return -errno;
  // Every signal blocked, glibc's own too (as posix_spawn does), until the new process has
  // set its actions to the defaults.
  std::uint64_t previous = 0;
  raw(SYS_rt_sigprocmask, SIG_SETMASK, word(&kAllSignals), word(&previous), sizeof previous);
  const long created = clone_onto(CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, stack.top(), pidfd,
                                  &become_program, &start);
  raw(SYS_rt_sigprocmask, SIG_SETMASK, word(&previous), 0, sizeof previous);
  return created;
}

}  // namespace plenix::platform::rigid::detail
