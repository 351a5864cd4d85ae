// ravelock serve: the rig server with no terminal, for a machine beside the
// board.
#pragma once

#include <optional>
#include <string>

#include "app/parts.h"

namespace rl {

// Loads the chip once from pllset.dat (or the chip's defaults), then serves the
// network until an outside signal: SIGTERM, SIGHUP or SIGINT save the
// settings as x would, any other signal that ends it does not ("ending on
// signal N; settings not saved"); it returns 128 + the signal number (1 when
// the save fails, 2 when the port or the address cannot be had). Numbers
// outside the chip's ranges after the start-up load, and every set refused,
// are a line in the log.
// With --lock, the lock is checked after every load and its result logged;
// a set is never refused for it.
// The rig listens where parts.listen says (its default address without one).
int runServe(const RunParts& parts);

}  // namespace rl
