/*
 * Reads the kernel's parport directory and pairs each port with its base address and device path.
 */
#include "ports/parallel_port.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

namespace rl {

std::vector<ParallelPort> listParallelPorts(const std::string& procDir, const std::string& devDir) {
    std::vector<ParallelPort> ports;
    DIR* dir = ::opendir(procDir.c_str());
    if (!dir) return ports;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Takes parport0 but neither a bare "parport" nor names with other characters after it.
        if (name.rfind("parport", 0) != 0 || name.size() == 7 ||
            name.find_first_not_of("0123456789", 7) != std::string::npos) {
            continue;
        }
        std::ifstream in(procDir + "/" + name + "/base-addr");
        unsigned long base = 0;
        // A port whose address cannot be read or exceeds 16 bits is left out.
        if (!(in >> base) || base > 0xFFFF) continue;
        ports.push_back({devDir + "/" + name, static_cast<unsigned>(base)});
    }
    ::closedir(dir);
    // Sorted as text, so parport10 comes before parport2.
    std::sort(ports.begin(), ports.end(),
              [](const ParallelPort& a, const ParallelPort& b) { return a.device < b.device; });
    return ports;
}

}  // namespace rl
