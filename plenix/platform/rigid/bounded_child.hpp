#pragma once

// Internal: running work that may crash, hang or exhaust memory (a third-party file
// importer on a hostile file) in a child process under limits.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace plenix::platform::rigid::detail {

struct ChildLimits {
  std::size_t memory_bytes = std::size_t{1} << 30;  ///< address space the child may add to the parent's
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

/// Runs `work` in a forked child process with `limits` and returns what it returned. The
/// child writes no core file and runs none of the parent's exit handlers. A child that
/// outlives the time limit is killed. ChildFailure says why there is no answer.
std::string run_in_child(const ChildLimits& limits, const std::function<std::string()>& work);

}  // namespace plenix::platform::rigid::detail
