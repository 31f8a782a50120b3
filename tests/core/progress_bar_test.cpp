/*
 * Checks ProgressBar output. Each draw starts with a carriage return and shows a 30-character bar
 * of # and . scaled by count over total. Advancing past the total is capped, leaving the scope
 * redraws the last line and ends it with a newline, and a hidden bar writes nothing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "plenix/core/log.hpp"
#include "plenix/core/progress_bar.hpp"

namespace plenix {
namespace {

TEST(ProgressBar, RedrawsOneLineInPlaceAndEndsIt) {
  std::ostringstream out;
  ScopedLogCapture capture;
  {
    ProgressBar bar("Solving IK", 2, out, true);
    bar.advance();
    bar.advance();
    bar.advance();  // past the end: stays at 2/2
    EXPECT_EQ(bar.count(), 2u);
  }
  const std::string empty(30, '.');
  const std::string half = std::string(15, '#') + std::string(15, '.');
  const std::string full(30, '#');
  EXPECT_EQ(out.str(), "\rSolving IK [" + empty + "] 0/2\rSolving IK [" + half + "] 1/2\rSolving IK [" + full +
                           "] 2/2\rSolving IK [" + full + "] 2/2\n");
  EXPECT_TRUE(capture.messages().empty());
}

TEST(ProgressBar, WritesNothingWhenNotShown) {
  std::ostringstream out;
  {
    ProgressBar bar("Solving IK", 3, out, false);
    bar.advance();
    bar.finish();
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace plenix
