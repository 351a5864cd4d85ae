// `ravelock ports`: what this machine has that a port backend can drive.
#pragma once

#include <string>

namespace rl {

// The report: parallel ports (device, address, whether this user may open
// it), FTDI adapters (bus, address, description, serial, the --port to
// use), GPIO chips (name, label, lines) and the backends of this build.
// procDir and devDir as for listParallelPorts.
std::string connectedPortsReport(const std::string& procDir = "/proc/sys/dev/parport",
                                 const std::string& devDir = "/dev");

}  // namespace rl
