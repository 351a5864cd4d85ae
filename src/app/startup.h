// The program's entry: calibration, settings, display, command loop; and the
// one recovery path for run-time errors.
#pragma once

#include <string>

namespace rl {

// Runs the interactive program with the given port device; returns the exit
// status.
int runInteractive(const std::string& portDevice);

}  // namespace rl
