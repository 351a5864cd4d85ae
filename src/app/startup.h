// The program's entry: calibration, settings, display, command loop; and the
// one recovery path for run-time errors.
#pragma once

#include <optional>
#include <string>

#include "app/cli/chip_choice.h"
#include "ports/port.h"
#include "net/rig_server.h"

namespace rl {

// The first thing the program does: descriptors 0, 1 and 2 that are closed
// are opened on /dev/null (so that neither a recording nor the settings file
// can become standard output or error; what a command prints to a standard
// output closed so is a write error), and SIGPIPE is ignored (a write to a
// closed pipe is reported where it fails).
void prepareProcess();

// Runs the interactive program with the given port device and options, and
// the rig server when listen is given; returns the exit status. With ktd the
// start-up takes that rate for the delay loop instead of calibrating it.
int runInteractive(const std::string& portDevice, const PortOptions& options = {},
                   const std::optional<ListenAddress>& listen = std::nullopt,
                   std::optional<float> ktd = std::nullopt, const ChipChoice& chip = {},
                   const std::optional<ListenAddress>& http = std::nullopt);

}  // namespace rl
