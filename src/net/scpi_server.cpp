/*
 * Binds SCPI to the line server: the session factory only refers to the target, the conditions and
 * the settings, and owns none of them.
 */
#include "net/scpi_server.h"

namespace rl {

LineServer::Options scpiServerOptions() {
    LineServer::Options options;
    options.inUseHint = "is another instrument server running? choose another with --scpi=PORT";
    return options;
}

LineServer::Sessions scpiSessions(ScpiTarget& target, ScpiConditions& conditions, ScpiShared& shared) {
    return [&target, &conditions, &shared] { return std::make_unique<ScpiSession>(target, conditions, shared); };
}

}  // namespace rl
