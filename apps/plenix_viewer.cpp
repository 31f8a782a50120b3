/*
 * Forwards arguments and standard streams to the viewer's command-line runner.
 */
#include <iostream>

#include "plenix/visualizer/command_line.hpp"

int main(int argc, char** argv) { return plenix::visualizer::run_command_line(argc, argv, std::cout, std::cerr); }
