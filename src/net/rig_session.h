// One Hamlib client's side of the rig protocol: the commands of each line
// carried out over a RigTarget, their replies in order.
#pragma once

#include <string>
#include <string_view>

#include "net/line_session.h"
#include "net/rig_protocol.h"

namespace rl {

// One client's side of the protocol. A line holds white-space-separated
// commands, each with its fixed number of arguments on the same line; every
// command gets exactly one reply. A command whose argument does not parse,
// or a token that is no command, gets its error and ends the line. After
// \set_vfo_opt 1 the commands that act on a VFO take its name first (this
// rig has one VFO). A broken protocol (see LineFraming) is answered RPRT -8;
// q and Q close after their reply.
class RigSession : public LineFraming {
public:
    RigSession(RigTarget& target, RigIdentity identity = {});

protected:
    bool command(std::string_view line, size_t& cursor, std::string& out) override;
    void protocolError(std::string& out) override;

private:
    RigTarget& target_;
    RigIdentity identity_;
    bool vfoMode_ = false;  // \set_vfo_opt 1: the commands that take a VFO take it first
};

}  // namespace rl
