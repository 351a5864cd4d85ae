// The commands of the rig protocol: their table (short and long names, the
// arguments each takes, how each is answered) and their handlers, over a
// RigTarget.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "net/rig_protocol.h"
#include "net/rig_reply.h"

namespace rl::rig {

constexpr int kGet = 0, kSet = 1, kSpecial = 2;

// What a command handler works with.
struct Call {
    RigTarget& target;
    const RigIdentity& identity;
    const Args& args;  // the command's own arguments (without the VFO of VFO mode)
    const Args& echo;  // every argument as sent, for the extended reply
    Reply& reply;
    bool& vfoMode;
    bool close = false;
    bool endLine = false;  // an argument did not parse: the rest of the line goes with it
};

// A get fills values and returns its code; a set returns its code; a special
// command writes its whole reply.
using Values = std::vector<std::pair<const char*, std::string>>;
using Handler = int (*)(Call& call, Values& values);

struct Command {
    char shortName;  // 0: long form only
    const char* longName;
    int args;
    int kind;
    bool takesVfo;  // in VFO mode, a VFO name before the arguments
    Handler run;
};

// The one VFO of this rig, another Hamlib names, or no VFO at all.
enum class Vfo { Own, Other, Unknown };
Vfo vfoOf(std::string_view name);

// The command of a short name ('F') or a long one ("set_freq"), if any.
const Command* findShort(char c);
const Command* findLong(std::string_view name);

}  // namespace rl::rig
