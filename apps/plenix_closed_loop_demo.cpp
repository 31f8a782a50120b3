// Runs the two-arm closed-loop IK demonstration and prints the solver's console output.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "plenix/global_ik/closed_loop_demo.hpp"

int main(int argc, char** argv) {
  CLI::App app(
      "Runs the two-arm closed-loop IK solver on orun_1: both arms from a bent start to goal poses beside the "
      "torso, printing the error every 10 iterations.",
      "plenix-closed-loop-demo");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints help or the parse error; help exits 0 and any other error exits 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // The demo's return value becomes the exit status, and any exception it throws is printed to
  // stderr with status 1.
  try {
    return plenix::global_ik::run_closed_loop_demo(std::cout);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
