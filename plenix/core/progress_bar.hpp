#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace plenix {

/// A one-line console progress indicator: "{label} [#####.....] k/n". Writes to standard
/// error only when that is a terminal, and never through the logger. The line is
/// redrawn in place on every advance and ended when the bar finishes or is destroyed.
class ProgressBar {
 public:
  /// On standard error, shown only when it is a terminal.
  ProgressBar(std::string label, std::size_t total);
  /// On `out`, shown when `enabled`.
  ProgressBar(std::string label, std::size_t total, std::ostream& out, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// One step done.
  void advance();
  /// Ends the line (once); called by the destructor.
  void finish();

  std::size_t count() const { return count_; }
  std::size_t total() const { return total_; }

 private:
  void draw();

  std::string label_;
  std::size_t total_;
  std::size_t count_ = 0;
  std::ostream* out_;
  bool enabled_;
  bool finished_ = false;
};

}  // namespace plenix
