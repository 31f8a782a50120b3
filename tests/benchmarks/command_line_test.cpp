/*
 * Tests run_command_line through an argv built from literals, capturing stdout, stderr and the
 * options passed to the run callback, which can be made to throw. Accepted arguments give status 0
 * and reach the callback; rejected ones give status 2 and never reach it, so `options` stays
 * empty; --help gives 0; a throwing callback gives 1.
 */
#include "plenix/benchmarks/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "plenix/core/errors.hpp"

namespace plenix::benchmarks {
namespace {

struct Parsed {
  int status = -1;
  std::optional<BenchmarkCommandLine> options;
  std::string out, err;
};

Parsed parse(std::vector<const char*> args, bool fail = false) {
  // The program name is prepended so that it sits in argv[0] as the parser expects.
  args.insert(args.begin(), "plenix-benchmark");
  Parsed parsed;
  std::ostringstream out, err;
  parsed.status = run_command_line(static_cast<int>(args.size()), args.data(), out, err,
                                   [&](const BenchmarkCommandLine& options, std::ostream&) {
                                     parsed.options = options;
                                     if (fail) throw RuntimeError("boom");
                                   });
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(BenchmarkCommandLine, AcceptedArguments) {
  auto none = parse({});
  ASSERT_EQ(none.status, 0);
  // Defaults: no robot type, three iterations, "benchmark_results.json" as output and no group
  // list.
  EXPECT_FALSE(none.options->robot_type);
  EXPECT_EQ(none.options->iterations, 3);
  EXPECT_EQ(none.options->output, "benchmark_results.json");
  EXPECT_FALSE(none.options->groups);

  auto single = parse({"--robot-type", "orun_1u", "--groups", "basic", "ik", "--iterations", "0"});
  ASSERT_EQ(single.status, 0);
  EXPECT_EQ(single.options->robot_type, "orun_1u");
  EXPECT_EQ(*single.options->groups, (std::vector<std::string>{"basic", "ik"}));
  // Zero iterations is accepted, not rejected.
  EXPECT_EQ(single.options->iterations, 0);

  auto repeated = parse({"--groups", "ik", "--groups", "ik"});
  // Repeated --groups flags append to one list and keep duplicates.
  EXPECT_EQ(*repeated.options->groups, (std::vector<std::string>{"ik", "ik"}));
}

TEST(BenchmarkCommandLine, RejectedArgumentsRunNothing) {
  // Rejected cases in order: two conflicting robot options, an unknown robot type, a wrongly cased
  // group, --groups without a value, a non-integer iteration count and an unknown flag.
  for (const auto& args : std::vector<std::vector<const char*>>{{"--robot-type", "orun_1", "--all-robots"},
                                                                {"--robot-type", "orun_9"},
                                                                {"--groups", "Basic"},
                                                                {"--groups"},
                                                                {"--iterations", "x"},
                                                                {"--nosuch"}}) {
    auto parsed = parse(args);
    EXPECT_EQ(parsed.status, 2) << args.front();
    EXPECT_FALSE(parsed.options) << args.front();
  }
  auto help = parse({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Run plenix performance benchmarks"), std::string::npos);
  EXPECT_NE(help.out.find("['basic', 'ik', 'global_ik', 'plan', 'smooth_trajectory']"), std::string::npos);
}

TEST(BenchmarkCommandLine, RunErrorsArePrintedAndFail) {
  auto failed = parse({"--robot-type", "orun_1"}, true);
  EXPECT_EQ(failed.status, 1);
  // The run error is printed to the output stream, not to the error stream.
  EXPECT_EQ(failed.out, "Error running benchmarks: boom\n");
}

}  // namespace
}  // namespace plenix::benchmarks
