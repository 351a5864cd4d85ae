// ravelock serve: the rig server with no terminal, for a machine beside the
// board.
#pragma once

#include <optional>
#include <string>

#include "app/cli/chip_choice.h"
#include "net/rig_server.h"
#include "ports/port.h"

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
int runServe(const ChipChoice& chip, const std::string& portDevice, const PortOptions& options,
             const ListenAddress& where, std::optional<float> ktd = std::nullopt,
             const std::optional<ListenAddress>& http = std::nullopt);

}  // namespace rl
