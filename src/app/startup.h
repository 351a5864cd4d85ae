// The program's entry: calibration, settings, display, command loop; and the
// one recovery path for run-time errors.
#pragma once

#include <optional>
#include <string>

#include "app/parts.h"

namespace rl {

// The first thing the program does: descriptors 0, 1 and 2 that are closed
// are opened on /dev/null (so that neither a recording nor the settings file
// can become standard output or error; what a command prints to a standard
// output closed so is a write error), and SIGPIPE is ignored (a write to a
// closed pipe is reported where it fails).
void prepareProcess();

// Runs the interactive program on the port parts names, with the rig server
// and the web panel when their addresses are given; returns the exit status.
// With a ktd the start-up takes that rate for the delay loop instead of
// calibrating it.
int runInteractive(const RunParts& parts);

}  // namespace rl
