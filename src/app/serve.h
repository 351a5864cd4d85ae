// ravelock serve: the rig server with no terminal, for a machine beside the
// board.
#pragma once

#include <string>

#include "net/rig_server.h"
#include "ports/port.h"

namespace rl {

// Loads the chip once from pllset.dat (or the defaults), then serves the
// network until SIGTERM, SIGHUP or SIGINT, saves the settings as x would and
// returns 128 + the signal number (1 when the save fails, 2 when the port or
// the address cannot be had).
// With --lock, the lock is checked after every load and its result logged;
// a set is never refused for it.
int runServe(const std::string& portDevice, const PortOptions& options, const ListenAddress& where);

}  // namespace rl
