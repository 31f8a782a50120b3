#pragma once

#include <ostream>
#include <string_view>

namespace plenix::benchmarks {

/// The benchmark tool's console: markup lines rendered as ANSI styles or stripped, and plain
/// lines, on one stream so their order holds. Every line is flushed.
class MarkupConsole {
 public:
  MarkupConsole(std::ostream& out, bool ansi) : out_(out), ansi_(ansi) {}

  /// ANSI styles only when standard output is a terminal and NO_COLOR is unset.
  static bool stdout_wants_ansi();

  void print(std::string_view markup);
  void print_plain(std::string_view text);
  bool ansi() const { return ansi_; }

 private:
  std::ostream& out_;
  bool ansi_;
};

}  // namespace plenix::benchmarks
