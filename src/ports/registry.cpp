#include "ports/backends.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <stdexcept>

#ifdef RAVELOCK_HAVE_FTDI
#include "ports/ftdi.h"
#endif
#ifdef RAVELOCK_HAVE_GPIOD
#include "ports/gpio.h"
#endif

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

std::unique_ptr<Port> openAuto(const std::string&, const PortOptions& o) {
    auto port = std::make_unique<PpdevPort>();
    if (o.lock) port->setLockInput(parallelStatusPin(o.lock->pin));
    return port;
}
std::unique_ptr<Port> openIo(const std::string&, const PortOptions&) { return std::make_unique<DirectIoPort>(); }
std::unique_ptr<Port> openRecord(const std::string& path, const PortOptions&) {
    return std::make_unique<RecordPort>(path);
}
std::unique_ptr<Port> openVcd(const std::string& path, const PortOptions&) { return std::make_unique<VcdPort>(path); }
std::unique_ptr<Port> openNone(const std::string&, const PortOptions&) { return std::make_unique<NullPort>(); }

#ifdef RAVELOCK_HAVE_FTDI
constexpr bool kFtdiBuilt = true;
std::unique_ptr<Port> openFtdi(const std::string& device, const PortOptions& o) {
    return std::make_unique<FtdiPort>(device, o);
}
#else
constexpr bool kFtdiBuilt = false;
constexpr auto openFtdi = nullptr;
#endif

#ifdef RAVELOCK_HAVE_GPIOD
constexpr bool kGpioBuilt = true;
std::unique_ptr<Port> openGpio(const std::string& chip, const PortOptions& o) {
    return std::make_unique<GpioPort>(chip, o);
}
#else
constexpr bool kGpioBuilt = false;
constexpr auto openGpio = nullptr;
#endif

const PortBackend kBackends[] = {
    {"auto", nullptr, false,
     "the parallel port listed at the LPT address in\n/proc/sys/dev/parport, through /dev/parportN (ppdev; group lp)",
     true, nullptr, false, true, false, openAuto},
    {"io", nullptr, false,
     "direct I/O at the LPT address (root or CAP_SYS_RAWIO; only at a\nlisted port or at 0x3BC, 0x378, 0x278)", true,
     nullptr, false, false, false, openIo},
    {"record", "PATH", true, "append every byte to PATH as one raw byte", true, nullptr, false, false, false,
     openRecord},
    {"vcd", "PATH", true, "write a Value Change Dump of Data, Clock, Enable, Trigg to PATH", true, nullptr, false,
     false, false, openVcd},
    {"none", nullptr, false, "write nothing", true, nullptr, false, false, false, openNone},
    {"ftdi", "DEVICE", false,
     "an FTDI USB adapter in bit-bang mode; DEVICE is d:BUS/ADDR,\ni:VID:PID[:INDEX] or s:VID:PID:SERIAL, then @A..@D for the\n"
     "interface; without it the one adapter connected (group plugdev)",
     kFtdiBuilt, "libftdi1-dev", true, true, true, openFtdi},
    {"gpio", "CHIP", true,
     "four lines of a GPIO chip (gpiochip0, /dev/gpiochip0 or a label);\n--pins is required (group gpio)", kGpioBuilt,
     "libgpiod-dev", true, true, false, openGpio},
};

struct Choice {
    const PortBackend* backend = nullptr;
    std::string argument;
};

// The backend and its argument, or throws invalid_argument.
Choice choose(const std::string& device, const PortOptions& options) {
    size_t colon = device.find(':');
    // ftdi's interface may follow its name directly (ftdi@B, ftdi[:DEVICE][@A..@D]):
    // it is part of the argument.
    const size_t at = device.find('@');
    const bool suffixOnly = at < colon && device.compare(0, at, "ftdi") == 0;
    if (suffixOnly) colon = at;
    const std::string name = device.substr(0, colon);
    Choice c;
    for (const PortBackend& b : kBackends) {
        if (name == b.name) c.backend = &b;
    }
    if (!c.backend || (colon != std::string::npos && !c.backend->argument)) {
        throw std::invalid_argument("unknown port device '" + device + "' (use " + portDeviceForms() + ")");
    }
    const PortBackend& b = *c.backend;
    if (colon != std::string::npos) c.argument = device.substr(suffixOnly ? colon : colon + 1);
    if (b.argumentRequired && c.argument.empty()) {
        const bool file = std::string(b.argument) == "PATH";
        throw std::invalid_argument(std::string("port device ") + b.name + ": needs " +
                                    (file ? "a file name" : "a chip") + ", as in " + b.name + ":" +
                                    (file ? "trace.dat" : "gpiochip0"));
    }
    if (!b.built) {
        throw std::invalid_argument(std::string("this ravelock was built without the ") + b.name +
                                    " port: install " + b.package + " (sudo apt-get install " + b.package +
                                    ") and build it again");
    }
    auto takers = [](bool PortBackend::*flag) {
        std::vector<std::string> names;
        for (const PortBackend& other : kBackends) {
            if (other.*flag) names.push_back(other.name);
        }
        std::string list;
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
            list += names[i];
        }
        return list;
    };
    if (!options.pins.empty() && !b.takesPins) {
        throw std::invalid_argument("--pins goes with the " + takers(&PortBackend::takesPins) +
                                    " port; a parallel port's wiring is fixed");
    }
    if (options.lock && !b.takesLock) {
        throw std::invalid_argument("--lock needs a port that reads a pin: " + takers(&PortBackend::takesLock));
    }
    if (options.rate != 0 && !b.takesRate) {
        throw std::invalid_argument("--rate goes with the " + takers(&PortBackend::takesRate) + " port");
    }
    return c;
}

}  // namespace

std::span<const PortBackend> portBackends() { return kBackends; }

std::string portDeviceForms() {
    std::string forms;
    const size_t n = std::size(kBackends);
    for (size_t i = 0; i < n; ++i) {
        const PortBackend& b = kBackends[i];
        if (i > 0) forms += i + 1 == n ? " or " : ", ";
        forms += b.name;
        if (b.argument) forms += b.argumentRequired ? std::string(":") + b.argument : std::string("[:") + b.argument + "]";
    }
    return forms;
}

std::string checkPortDevice(const std::string& device, const PortOptions& options) {
    try {
        const Choice c = choose(device, options);
        if (c.backend->takesPins && !options.pins.empty()) splitPinMap(options.pins);
        if (options.lock && std::string(c.backend->name) == "auto") parallelStatusPin(options.lock->pin);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

std::unique_ptr<Port> openPort(const std::string& device, const PortOptions& options) {
    const Choice c = choose(device, options);
    return c.backend->open(c.argument, options);
}

}  // namespace rl
