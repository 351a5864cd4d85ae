// The command line: the one-shot subcommands calc, load and decode, --help,
// --version, and the --port option of the interactive program.
#pragma once

#include <optional>
#include <string>

#include "net/rig_server.h"

namespace rl {

// Returns -1 when the interactive program should run (no subcommand), with
// port set from --port (default "auto"); otherwise runs the subcommand and
// returns its exit status: 0 success, 1 a run-time error or a load that did
// not reach the chip (calc, load) or a breach (decode), 2 a bad argument or
// an unreadable file.
int runCommandLine(int argc, char** argv, std::string& port);
// The same, also giving the interactive program's --listen address (empty
// without --listen). Runs serve as a command.
int runCommandLine(int argc, char** argv, std::string& port, std::optional<ListenAddress>& listen);

// The full --help text.
std::string usageText();

}  // namespace rl
