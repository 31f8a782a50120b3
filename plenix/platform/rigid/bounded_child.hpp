#pragma once

// Internal: running work that may crash, hang or exhaust memory (a third-party file
// importer on a hostile file) in a program of its own, started fresh, under limits.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace plenix::platform::rigid::detail {

struct ChildLimits {
  std::size_t memory_bytes = std::size_t{1} << 30;  ///< address space the child may add to its use at start
  double seconds = 30.0;                            ///< wall-clock and CPU time
  std::size_t output_bytes = std::size_t{64} << 20; ///< longest answer accepted
};

/// The child did not answer: its work threw (the exception's text, "out of memory" for a
/// failed allocation), or the child "crashed (signal N)", "took longer than N s", ...
class ChildFailure : public std::runtime_error {
 public:
  ChildFailure(const std::string& what, bool thrown_by_work)
      : std::runtime_error(what), thrown_by_work(thrown_by_work) {}
  /// Whether the text is that of the work's own exception.
  bool thrown_by_work;
};

/// std::invalid_argument saying why, unless `limits` can be applied: seconds finite and
/// above 0, memory_bytes that fits a resource limit when added to this process's use.
void check_child_limits(const ChildLimits& limits);

/// Runs `program` with `arguments` in a new process under `limits` and returns its answer.
/// The program's main() is run_child_main (mesh_reader/bounded_child_main.hpp), which
/// applies the limits to itself before its work. It starts with default signal actions and
/// nothing blocked, the normal scheduling policy in place of the calling thread's real-time
/// one (nice value kept), its standard output on its standard error, and no descriptor of
/// the caller but standard input, standard error and its answer pipe; no lock or state of
/// the caller's threads reaches it. Until it runs the program, the new process shares the
/// caller's memory (nothing of it is copied or write-protected). The process is created
/// together with its process descriptor, and is only ever watched, signalled and reaped
/// through it: a process id is never signalled. When the caller ignores SIGCHLD or reaps its
/// children in a handler, the answer of a process that ended and was reaped elsewhere is
/// still read from its pipe. A process that cannot be stopped (a seccomp profile refusing
/// pidfd_send_signal) still ends the run at its limit, with a ChildFailure saying so; it ends
/// itself a second later and is reaped then by a thread of its own.
/// ChildFailure says why there is no answer (also where processes cannot be waited for
/// through their descriptors: Linux 5.4 is needed); std::invalid_argument for limits the
/// program refuses (check_child_limits) or an argument holding a NUL character.
std::string run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const ChildLimits& limits);

/// Test seam: called in the caller right after each new process is created, with its
/// process descriptor (the caller's; do not close it). nullptr, the default, for none.
using ChildStartedHook = void (*)(int pidfd);
void set_child_started_hook(ChildStartedHook hook);

}  // namespace plenix::platform::rigid::detail
