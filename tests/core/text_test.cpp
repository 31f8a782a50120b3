/*
 * Pins down the text formatting helpers. format_number writes the shortest string that reads back
 * to the same double and keeps .0 on whole numbers. The cases switch to exponent form at 1e-05 and
 * below and at 1e+16 and above. The name, set and number helpers quote and join their items.
 * format_array prints four fixed decimals, trims trailing zeros and pads so the columns align.
 */
#include "plenix/core/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plenix {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(FormatNumber, WritesShortestRoundTripInMessageStyle) {
  const NumberCase cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},         {2.0, "2.0"},          {-2.0, "-2.0"},
      {1e-05, "1e-05"},   {1.5e-05, "1.5e-05"},   {0.0001, "0.0001"},    {0.00012, "0.00012"},
      {1e+16, "1e+16"},   {1.25e+20, "1.25e+20"}, {9999999999999998.0, "9999999999999998.0"},
      {100000.0, "100000.0"}, {0.1, "0.1"},       {0.3 - 0.1 + 0.0, "0.19999999999999998"},
      {3.14159, "3.14159"}, {-1.5708, "-1.5708"}, {1e-300, "1e-300"},    {123.456, "123.456"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.text;
}

TEST(FormatNumber, WritesNonFiniteValues) {
  EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FormatNumber, ReadsBackToTheSameDouble) {
  for (double v : {0.1, 1.0 / 3.0, 2.0 / 7.0 * 1e-7, 6.02214076e23, -123456.789}) {
    // stod must return the identical double, since EXPECT_EQ compares exactly.
    EXPECT_EQ(std::stod(format_number(v)), v);
  }
}

TEST(FormatNames, QuotesAndJoins) {
  EXPECT_EQ(format_names({}), "[]");
  EXPECT_EQ(format_names({"a"}), "['a']");
  EXPECT_EQ(format_names({"L_arm_j1", "R_arm_j1"}), "['L_arm_j1', 'R_arm_j1']");
}

TEST(FormatNames, SetsNumberListsAndNamedNumbers) {
  EXPECT_EQ(format_name_set({"L_ee", "R_ee"}), "{'L_ee', 'R_ee'}");
  EXPECT_EQ(format_numbers({1.0, -0.0, 1e-05}), "[1.0, -0.0, 1e-05]");
  EXPECT_EQ(format_numbers({}), "[]");
  const std::vector<std::pair<std::string, double>> named{{"b", 2.0}, {"a", 0.5}};
  EXPECT_EQ(format_named_numbers(named), "{'b': 2.0, 'a': 0.5}");
}

TEST(FormatArray, FixedPointFourDecimalsAligned) {
  struct Case {
    Eigen::VectorXd values;
    const char* text;
  };
  // 1e-07 rounds to "0." and is padded on the right to the width of "1.5". Likewise -1e-9 keeps
  // its sign as "-0.".
  const Case cases[] = {
      {Eigen::Vector2d(1.5, 1e-07), "[1.5 0. ]"},
      {Eigen::Vector3d(1.0, 2.0, 3.0), "[1. 2. 3.]"},
      {Eigen::Vector2d(0.123456, -10.5), "[  0.1235 -10.5   ]"},
      {Eigen::Vector2d(-1e-9, 2.0), "[-0.  2.]"},
      {Eigen::VectorXd(0), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_array(c.values), c.text);
}

TEST(FormatArray, MatrixRowsOnSeparateLines) {
  Eigen::MatrixXd m(2, 2);
  m << 1.0, 0.25, -3.0, 1e-8;
  // Each matrix row goes on its own line, indented by one space, and all entries share one column
  // width.
  EXPECT_EQ(format_array(m, true), "[[ 1.    0.25]\n [-3.    0.  ]]");
}

}  // namespace
}  // namespace plenix
