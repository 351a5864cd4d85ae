// The program's entry: calibration, settings, display, command loop; and the
// one recovery path for run-time errors.
#pragma once

#include <optional>
#include <string>

#include "net/rig_server.h"

namespace rl {

// Runs the interactive program with the given port device, and the rig
// server when listen is given; returns the exit status.
int runInteractive(const std::string& portDevice, const std::optional<ListenAddress>& listen = std::nullopt);

}  // namespace rl
