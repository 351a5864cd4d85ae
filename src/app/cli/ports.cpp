// ravelock ports: the parallel ports, FTDI adapters and GPIO chips there
// are, and the port devices of this build.
#include "app/cli/commands.h"

#include "app/cli/options.h"
#include "platform/output.h"
#include "ports/listing.h"

namespace rl {

int runPorts(const Options& o) {
    if (o.words.size() > 1) throw UsageError{"ports takes no arguments"};
    writeOut(connectedPortsReport());
    return 0;
}

}  // namespace rl
