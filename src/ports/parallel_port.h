// The parallel ports the kernel lists, for the auto and io backends and
// `ravelock ports`.
#pragma once

#include <string>
#include <vector>

namespace rl {

struct ParallelPort {
    std::string device;  // /dev/parportN
    unsigned base = 0;   // base I/O address, from parportN/base-addr
};

// The ports under procDir (normally /proc/sys/dev/parport), their device
// files under devDir, sorted by device. Empty when there is no such directory.
std::vector<ParallelPort> listParallelPorts(const std::string& procDir = "/proc/sys/dev/parport",
                                            const std::string& devDir = "/dev");

}  // namespace rl
