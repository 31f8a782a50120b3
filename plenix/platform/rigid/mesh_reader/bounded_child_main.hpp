#pragma once

// Internal: the main() of a program that run_program (../bounded_child.hpp) starts to do work
// that may crash, hang or exhaust memory (a third-party file importer on a hostile file).

#include <functional>
#include <string>
#include <vector>

namespace plenix::platform::rigid::detail {

/// Work of a started program: its answer, from the arguments after the limits.
using ChildWork = std::function<std::string(const std::vector<std::string>& arguments)>;

/// Applies the limits of the command line to this process (address space: its use now plus
/// the memory limit; processor time: the time limit; wall-clock time: the time limit and a
/// second, after which SIGALRM ends it; no core file), runs `work` and sends
/// its answer to the parent: what it returned, or the text of its exception ("out of
/// memory" for a failed allocation). Returns the exit status for main().
int run_child_main(int argc, char** argv, const ChildWork& work);

}  // namespace plenix::platform::rigid::detail
