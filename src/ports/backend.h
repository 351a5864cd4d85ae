// A port backend as it describes itself: one entry, written in the
// backend's own file with designated initializers, listed once in the
// registry (registry.cpp). --help, `ravelock ports`, the option checks and
// openPort read nothing else about a backend.
//
//   extern const PortBackend kNoneBackend;
//   constinit const PortBackend kNoneBackend = {
//       .name = "none",
//       .help = "write nothing",
//       .open = openNone,
//   };
//
// A backend whose library this build lacks keeps its entry without the
// hooks and with .built = false: it is still listed, and choosing it names
// the package to install.
#pragma once

#include <memory>
#include <string>

namespace rl {

class Port;
struct PortOptions;

// The buses a backend carries, a bit each: the four latched lines (Data,
// Clock, Enable, Trigg: every chip loaded by shifting its bits in and
// latching them), SPI (the same chips through a bus controller, the chip
// select as the latch), I2C (register writes to an address).
enum PortBus : unsigned {
    kBusLines = 1u << 0,
    kBusSpi = 1u << 1,
    kBusI2c = 1u << 2,
};

// Where the system lists what the list hooks look for.
struct PortPlaces {
    std::string procDir = "/proc/sys/dev/parport";  // the parallel ports
    std::string devDir = "/dev";                    // their device files
};

struct PortBackend {
    const char* name;                  // the DEVICE text, or its part before ':'
    const char* argument = nullptr;    // "PATH", "DEVICE", "CHIP", or nullptr for none
    bool argumentRequired = false;
    const char* help = "";             // for --help and the manual; lines after the first start with '\n'
    const char* package = nullptr;     // the Debian package of its library, when it has one
    bool takesPins = false, takesLock = false, takesRate = false;
    // The buses it carries (PortBus bits). A lines backend carries SPI
    // through the bit-bang engine.
    unsigned buses = kBusLines | kBusSpi;
    // Whether it takes --trigg (a scope trigger line of its own choosing).
    bool takesTrigg = false;
    // Its part of `ravelock ports`: the heading ("FTDI adapters (--port=ftdi:DEVICE)")
    // and what it finds ("FTDI adapters"); nullptr for a backend with nothing to list.
    const char* listTitle = nullptr;
    const char* listNoun = nullptr;

    // Opens it. Throws std::invalid_argument for an argument or option it
    // refuses.
    std::unique_ptr<Port> (*open)(const std::string& argument, const PortOptions& options) = nullptr;
    // Appends its lines of `ravelock ports` and returns how many it found.
    // Throws std::runtime_error when it cannot look (the report shows why).
    int (*list)(std::string& report, const PortPlaces& places) = nullptr;
    // Throws std::invalid_argument for --pins or --lock text it refuses,
    // as far as that is known without opening anything.
    void (*checkPins)(const PortOptions& options) = nullptr;
    bool built = true;                 // false: this build lacks its library
};

}  // namespace rl
