/*
 * Binds the rig protocol to the line server: the session factory refers to one shared target and
 * keeps its own identity.
 */
#include "net/rig_server.h"

namespace rl {

LineServer::Options rigServerOptions() {
    LineServer::Options options;
    options.inUseHint = "is rigctld running? choose another with --listen=PORT";
    return options;
}

LineServer::Sessions rigSessions(RigTarget& target, RigIdentity identity) {
    return [&target, identity = std::move(identity)] { return std::make_unique<RigSession>(target, identity); };
}

}  // namespace rl
