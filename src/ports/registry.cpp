#include "ports/backends.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <stdexcept>

namespace rl {

std::string PortStatus::take() const {
    if (written_) {
        reported_ = error_;
        error_.clear();
        written_ = false;
    }
    return reported_;
}

std::vector<ParallelPort> listParallelPorts(const std::string& procDir, const std::string& devDir) {
    std::vector<ParallelPort> ports;
    DIR* dir = ::opendir(procDir.c_str());
    if (!dir) return ports;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("parport", 0) != 0 || name.size() == 7 ||
            name.find_first_not_of("0123456789", 7) != std::string::npos) {
            continue;
        }
        std::ifstream in(procDir + "/" + name + "/base-addr");
        unsigned long base = 0;
        if (!(in >> base) || base > 0xFFFF) continue;
        ports.push_back({devDir + "/" + name, static_cast<unsigned>(base)});
    }
    ::closedir(dir);
    std::sort(ports.begin(), ports.end(),
              [](const ParallelPort& a, const ParallelPort& b) { return a.device < b.device; });
    return ports;
}

namespace {

enum class Backend { Auto, Io, Record, Vcd, None, Unknown };

Backend parseDevice(const std::string& device, std::string& path, std::string& why) {
    auto withPath = [&](const char* prefix, Backend b) {
        path = device.substr(std::string(prefix).size());
        if (path.empty()) {
            why = std::string("port device ") + prefix + " needs a file name, as in " + prefix + "trace.dat";
            return Backend::Unknown;
        }
        return b;
    };
    if (device == "auto") return Backend::Auto;
    if (device == "io") return Backend::Io;
    if (device == "none") return Backend::None;
    if (device.rfind("record:", 0) == 0) return withPath("record:", Backend::Record);
    if (device.rfind("vcd:", 0) == 0) return withPath("vcd:", Backend::Vcd);
    why = "unknown port device '" + device + "' (use auto, io, record:PATH, vcd:PATH or none)";
    return Backend::Unknown;
}

}  // namespace

std::string checkPortDevice(const std::string& device) {
    std::string path, why;
    parseDevice(device, path, why);
    return why;
}

std::unique_ptr<Port> openPort(const std::string& device) {
    std::string path, why;
    switch (parseDevice(device, path, why)) {
        case Backend::Auto: return std::make_unique<PpdevPort>();
        case Backend::Io: return std::make_unique<DirectIoPort>();
        case Backend::Record: return std::make_unique<RecordPort>(path);
        case Backend::Vcd: return std::make_unique<VcdPort>(path);
        case Backend::None: return std::make_unique<NullPort>();
        case Backend::Unknown: break;
    }
    throw std::invalid_argument(why);
}

}  // namespace rl
