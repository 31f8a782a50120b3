#pragma once

// Internal: starting a program in a new process that shares the caller's memory until the
// program runs (as posix_spawn does, so that no page of the caller is copied or
// write-protected), created together with its process descriptor.

namespace plenix::platform::rigid::detail {

/// What the new process does before it becomes the program, all made ready by the caller.
struct ProgramStart {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int answer_fd = -1;        ///< becomes wire::kAnswerFd
  int report_fd = -1;        ///< close-on-exec; where a StartFailure is written
  bool stderr_open = false;  ///< standard output becomes a copy of it, else /dev/null
  unsigned descriptor_end = 0;  ///< above every descriptor the process can hold (used without /proc)
};

/// Why the new process could not become the program: the step and its errno.
struct StartFailure {
  int step = 0;
  int error = 0;
};
enum StartStep { kSetUpOutput = 1, kSetUpAnswer, kSchedule, kExec };

/// Creates a process that becomes the program: descriptors 0 and 2 as they are, standard
/// output on standard error, the answer pipe on wire::kAnswerFd and no other descriptor of
/// the caller, a real-time scheduling policy left for the normal one (nice value kept),
/// default signal actions and nothing blocked. When it cannot become the program it writes
/// a StartFailure to `start.report_fd` and ends. Returns once the process runs the program
/// or has ended (as vfork): its process id, with its descriptor in `*pidfd`, or -errno when
/// there is no new process. Signals stay blocked in the calling thread meanwhile.
long start_program(const ProgramStart& start, int* pidfd);

}  // namespace plenix::platform::rigid::detail
