/*
 * Draws a one-line progress bar, redrawn in place with a carriage return after construction and
 * after each advance. finish or the destructor ends the line with a newline. Once the bar is
 * disabled or finished, nothing more is written.
 */
#include "plenix/core/progress_bar.hpp"

#include <unistd.h>

#include <iostream>

namespace plenix {
namespace {
constexpr std::size_t kWidth = 30;
}

ProgressBar::ProgressBar(std::string label, std::size_t total)
    : ProgressBar(std::move(label), total, std::cerr, ::isatty(STDERR_FILENO) == 1) {}

ProgressBar::ProgressBar(std::string label, std::size_t total, std::ostream& out, bool enabled)
    : label_(std::move(label)), total_(total), out_(&out), enabled_(enabled) {
  draw();
}

ProgressBar::~ProgressBar() {
  try {
    finish();
  } catch (...) {
  }
}

void ProgressBar::advance() {
  // Saturates at total, so extra advances keep the bar full instead of counting past it.
  if (count_ < total_) ++count_;
  draw();
}

void ProgressBar::finish() {
  if (finished_) return;
  finished_ = true;
  if (enabled_) *out_ << '\n' << std::flush;
}

void ProgressBar::draw() {
  if (!enabled_ || finished_) return;
  // A zero total shows a full bar. Otherwise integer division sets the filled width: with total 8
  // and count 3, 30*3/8 gives 11 filled cells.
  const std::size_t filled = total_ == 0 ? kWidth : kWidth * count_ / total_;
  *out_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << count_
        << '/' << total_ << std::flush;
}

}  // namespace plenix
