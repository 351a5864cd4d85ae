// The io backend: direct access to the data register.
#include "ports/direct_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/io.h>

#include <memory>

#include "ports/backend.h"
#include "ports/parallel_port.h"

namespace rl {

namespace {

std::string hex(uint16_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
    return text;
}

}  // namespace

DirectIoPort::DirectIoPort(std::string procDir) : procDir_(std::move(procDir)) {}

DirectIoPort::~DirectIoPort() {
    if (granted_) ::ioperm(address_, 1, 0);
}

// Moves the I/O permission to a new address. The old port is given back while address_ still names
// it. addressKnown_ is set for a refused address too, so writeByte repeats selectError_ for it and
// asks the kernel again only after the address has changed.
void DirectIoPort::select(uint16_t address) {
    if (granted_) ::ioperm(address_, 1, 0);
    granted_ = false;
    addressKnown_ = true;
    address_ = address;
    selectError_.clear();

    bool allowed = address == 0x3BC || address == 0x378 || address == 0x278;
    // Comes before ioperm, which would grant root the registers of other devices just as readily.
    for (const ParallelPort& p : listParallelPorts(procDir_)) allowed = allowed || p.base == address;
    if (!allowed) {
        selectError_ = "address " + std::to_string(address) + " is not a parallel port";
        return;
    }
    if (::ioperm(address, 1, 1) != 0) {
        const int e = errno;
        if (e == EPERM || e == EACCES) {
            selectError_ = "ioperm on " + hex(address) +
                           " refused: needs root or CAP_SYS_RAWIO (and a kernel not in lockdown)";
        } else {
            selectError_ = "ioperm on " + hex(address) + " failed: " + std::strerror(e);
        }
        return;
    }
    granted_ = true;
}

void DirectIoPort::writeByte(uint16_t address, uint8_t value) {
    if (!addressKnown_ || address != address_) select(address);
    // outb without the permission would end the program with SIGSEGV, so a refused address must
    // return here.
    if (!granted_) {
        status_.failed(selectError_);
        return;
    }
    ::outb(value, address);
    status_.wrote();
}

namespace {

std::unique_ptr<Port> openIo(const std::string&, const PortOptions&) { return std::make_unique<DirectIoPort>(); }

}  // namespace

// A const at namespace scope has internal linkage; this declaration gives the entry external
// linkage, so that other files can refer to it.
extern const PortBackend kIoBackend;
constinit const PortBackend kIoBackend = {
    .name = "io",
    .help = "direct I/O at the LPT address (root or CAP_SYS_RAWIO; only at a\nlisted port or at 0x3BC, 0x378, 0x278)",
    .buses = kBusLines | kBusSpi,
    .open = openIo,
};

}  // namespace rl
