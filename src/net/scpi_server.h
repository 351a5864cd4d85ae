// SCPI on the line server: its options and a session over the program for
// each client.
#pragma once

#include "net/line_server.h"
#include "net/scpi_session.h"

namespace rl {

// SCPI's well-known raw-socket port.
inline constexpr uint16_t kDefaultScpiPort = 5025;

// The rig's limits (64 clients, 64 KiB of unsent replies each); an address
// in use asks for another one.
LineServer::Options scpiServerOptions();
// A session over target for each client, all of them in conditions, sharing
// shared; the three have to outlive the serving.
LineServer::Sessions scpiSessions(ScpiTarget& target, ScpiConditions& conditions, ScpiShared& shared);

}  // namespace rl
