// The command line: the one-shot subcommands calc, load, decode and ports,
// --help, --version, and the port options of the interactive program.
#pragma once

#include <optional>
#include <string>

#include "app/chip_choice.h"
#include "app/cli/usage.h"
#include "net/rig_server.h"
#include "ports/port.h"

namespace rl {

// The port the interactive program is to drive, with its options.
struct PortChoice {
    std::string device = "auto";
    PortOptions options;
};

// What the interactive program runs with.
struct InteractiveChoice {
    PortChoice port;
    std::optional<ListenAddress> listen;  // --listen
    std::optional<ListenAddress> http;    // --http
    std::optional<ListenAddress> scpi;    // --scpi
    std::optional<float> ktd;             // --ktd: no calibration at start-up
    ChipChoice chip;                      // --chip, the default chip without it
};
// Returns -1 when the interactive program should run (no subcommand), with
// run set from --port (default "auto"), --pins, --lock, --rate, --listen,
// --http, --scpi, --ktd and --chip; otherwise runs the subcommand (serve among them)
// and returns its exit status: 0 success, 1 a run-time error or a load that
// did not reach the chip (calc, load) or a breach (decode), 2 a bad argument
// or an unreadable file.
int runCommandLine(int argc, char** argv, InteractiveChoice& run);

// usageText(), the full --help text, is in app/cli/usage.h.

}  // namespace rl
