// The machine's load when a benchmark starts, read from /proc, so that each
// figure can be judged against how busy the machine was.
#pragma once

#include <fstream>

namespace rl::bench {

// The 1-minute load average; -1 when /proc/loadavg cannot be read.
inline double loadAverage1() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    if (!(in >> one)) return -1;
    return one;
}

}  // namespace rl::bench
