// The rig protocol on the line server: what an address in use says, and a
// rig session over the program for each client.
#pragma once

#include <memory>

#include "net/line_server.h"
#include "net/rig_session.h"

namespace rl {

// The line server's options for the rig: at most 64 clients, each with
// 64 KiB of unsent replies at most; an address in use asks after rigctld.
LineServer::Options rigServerOptions();
// A rig session over target for each client, as the server makes them.
LineServer::Sessions rigSessions(RigTarget& target, RigIdentity identity = {});

}  // namespace rl
