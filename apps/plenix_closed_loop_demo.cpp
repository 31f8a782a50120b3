// Runs the two-arm closed-loop IK demonstration and prints the solver's console output.

#include <exception>
#include <iostream>

#include "plenix/global_ik/closed_loop_demo.hpp"

int main() {
  try {
    return plenix::global_ik::run_closed_loop_demo(std::cout);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
