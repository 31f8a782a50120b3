/*
 * Runs the benchmark command line on the standard streams and ends with status 1 on Ctrl-C.
 */
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "plenix/benchmarks/command_line.hpp"

namespace {

extern "C" void on_interrupt(int) {
  static const char kMessage[] = "\nBenchmark interrupted by user\n";
  // The handler uses only write and _exit, and sizeof minus one leaves out the terminating null.
  [[maybe_unused]] auto written = ::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_interrupt);
  return plenix::benchmarks::run_command_line(argc, argv, std::cout, std::cerr);
}
