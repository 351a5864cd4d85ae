#include "ports/listing.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "ports/backends.h"
#ifdef RAVELOCK_HAVE_FTDI
#include "ports/ftdi.h"
#endif
#ifdef RAVELOCK_HAVE_GPIOD
#include "ports/gpio.h"
#endif

namespace rl {

namespace {

std::string hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

}  // namespace

std::string connectedPortsReport(const std::string& procDir, const std::string& devDir) {
    std::string out;
    int found = 0;

    out += "Parallel ports (--port=auto, lpt = the address):\n";
    const std::vector<ParallelPort> ports = listParallelPorts(procDir, devDir);
    for (const ParallelPort& p : ports) {
        std::string access;
        if (::access(p.device.c_str(), F_OK) != 0) {
            access = "missing: load the ppdev driver (sudo modprobe ppdev)";
        } else if (::access(p.device.c_str(), R_OK | W_OK) != 0) {
            access = "permission denied: add your user to group lp";
        } else {
            access = "you may open it";
        }
        out += "  " + p.device + "  address " + std::to_string(p.base) + " (" + hex(p.base) + ")  " + access + "\n";
    }
    if (ports.empty()) out += "  none (the kernel lists none in " + procDir + ")\n";
    found += static_cast<int>(ports.size());

    out += "FTDI adapters (--port=ftdi:DEVICE):\n";
#ifdef RAVELOCK_HAVE_FTDI
    try {
        const std::vector<FtdiDeviceInfo> devices = listFtdiDevices();
        for (const FtdiDeviceInfo& d : devices) {
            char where[48];
            std::snprintf(where, sizeof where, "bus %03d address %03d  %04x:%04x", d.bus, d.address, d.vendor,
                          d.product);
            out += "  " + d.deviceString() + "  " + where + "  " + d.chip();
            if (!d.error.empty()) {
                out += "  " + d.error + "\n";
                continue;
            }
            out += "  " + (d.description.empty() ? std::string("(no description)") : "'" + d.description + "'");
            out += d.serial.empty() ? std::string("  no serial") : "  serial " + d.serial;
            if (d.serialShared) out += " (another adapter has it too)";
            out += "\n";
        }
        if (devices.empty()) out += "  none connected\n";
        found += static_cast<int>(devices.size());
    } catch (const std::runtime_error& e) {
        out += "  " + std::string(e.what()) + "\n";
    }
#else
    out += "  not looked for: this build has no ftdi port (it needs libftdi1-dev)\n";
#endif

    out += "GPIO chips (--port=gpio:CHIP):\n";
#ifdef RAVELOCK_HAVE_GPIOD
    try {
        const std::vector<GpioChipInfo> chips = listGpioChips();
        for (const GpioChipInfo& c : chips) {
            out += "  " + c.name + "  [" + c.label + "]  " + std::to_string(c.lines) + " lines\n";
        }
        if (chips.empty()) out += "  none\n";
        found += static_cast<int>(chips.size());
    } catch (const std::runtime_error& e) {
        out += "  " + std::string(e.what()) + "\n";
    }
#else
    out += "  not looked for: this build has no gpio port (it needs libgpiod-dev)\n";
#endif

    std::string built, missing;
    for (const PortBackend& b : portBackends()) {
        if (b.built) {
            built += std::string(built.empty() ? "" : " ") + b.name;
        } else {
            missing += std::string(missing.empty() ? "" : ", ") + b.name + " (needs " + b.package + ")";
        }
    }
    out += "Port backends in this build: " + built + "\n";
    if (!missing.empty()) out += "Not in this build: " + missing + "\n";
    if (found == 0) out += "There are no parallel ports, FTDI adapters or GPIO chips on this machine.\n";
    return out;
}

}  // namespace rl
