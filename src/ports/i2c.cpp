// The i2c backend and its entry.
#include "ports/i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ports/backend.h"
#include "ports/dev_files.h"

namespace rl {

namespace {

// Eight bytes are enough for any uint16_t: "0x", at most four hex digits and the terminating null
// make seven.
std::string addressText(uint16_t a) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", a);
    return text;
}

}  // namespace

// Cuts the text at its commas: the first piece is the device, and each later one must be an addr
// setting. "/dev/i2c-1,addr=0x50" gives device /dev/i2c-1 and address 0x50. When addr is repeated
// the last one wins, and a trailing comma leaves an empty item, which is refused as unknown.
I2cSettings parseI2cArgument(const std::string& argument) {
    I2cSettings s;
    size_t at = argument.find(',');
    s.device = argument.substr(0, at);
    if (s.device.empty()) throw std::invalid_argument("port device i2c: needs a device file, as in i2c:/dev/i2c-1");
    while (at != std::string::npos) {
        const size_t next = argument.find(',', at + 1);
        const std::string item = argument.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // An item without '=' gets an empty value, which the begin == end test below refuses.
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key != "addr") {
            throw std::invalid_argument("i2c: unknown setting '" + item + "' (the setting is addr=0xNN)");
        }
        // std::from_chars takes no "0x" prefix, so it is skipped here and only picks the base:
        // "0x60" and "96" give the same address.
        const bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
        const char* begin = value.data() + (hex ? 2 : 0);
        const char* end = value.data() + value.size();
        unsigned v = 0;
        const auto r = std::from_chars(begin, end, v, hex ? 16 : 10);
        // The 7-bit addresses a device may have (0x08..0x77; the rest are reserved).
        if (begin == end || r.ec != std::errc() || r.ptr != end || v < 0x08 || v > 0x77) {
            throw std::invalid_argument("i2c: addr=" + value + " is no device address: give 0x08..0x77, as in addr=0x60");
        }
        s.address = static_cast<uint16_t>(v);
    }
    return s;
}

// Compares each write with the last run only, so the order of the writes is kept. Two bytes at
// register 0 followed by one at register 2 become one run of three bytes at 0, since 0 + 2 equals
// 2; a next write at 3 would join it as well.
std::vector<I2cWrite> mergeI2cWrites(const std::vector<I2cWrite>& writes) {
    std::vector<I2cWrite> out;
    for (const I2cWrite& w : writes) {
        if (w.bytes.empty()) continue;
        if (!out.empty()) {
            I2cWrite& last = out.back();
            // The sum is wider than the 8-bit register, so a run that ends at 0xFF gives 256 and
            // is never joined with a write to register 0.
            if (static_cast<unsigned>(last.reg) + last.bytes.size() == w.reg) {
                last.bytes.insert(last.bytes.end(), w.bytes.begin(), w.bytes.end());
                continue;
            }
        }
        out.push_back(w);
    }
    return out;
}

// Only checks the text and the options. The device file is opened by connect(), at the first
// transfer.
I2cPort::I2cPort(const std::string& argument, const PortOptions& options) : settings_(parseI2cArgument(argument)) {
    if (!options.trigg.empty() || options.lock) {
        throw std::invalid_argument("the i2c port has no trigger or lock line; the chip's own status is read over the bus");
    }
}

I2cPort::~I2cPort() { disconnect(); }

// May be called in any state: -1 marks the adapter as closed, which makes connect() open it anew.
void I2cPort::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Returns at once while the adapter is open, so one descriptor serves many transfers. fd_ is set
// only after the check below has passed; on failure it stays -1 and why holds the reason.
bool I2cPort::connect(std::string& why) {
    if (fd_ >= 0) return true;
    const int fd = ::open(settings_.device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = deviceOpenError(settings_.device, errno, "I2C", "i2c");
        return false;
    }
    unsigned long funcs = 0;
    // An adapter is refused only when it reports its functions and plain I2C is not among them. If
    // the query itself fails the adapter is kept, and the transfer shows whether it works.
    if (::ioctl(fd, I2C_FUNCS, &funcs) == 0 && (funcs & I2C_FUNC_I2C) == 0) {
        why = settings_.device + " is an SMBus-only adapter: it cannot make the combined transfers a chip's registers need";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

namespace {
// The errors of a transfer no device acknowledged: the adapter is fine.
bool noAnswer(int e) { return e == ENXIO || e == EREMOTEIO || e == EIO; }
}  // namespace

// Takes errno as a value, so the close() in disconnect() cannot change which error is reported.
std::string I2cPort::transferFailed(int e) {
    std::string why = transferError(e);
    // A missing acknowledge leaves the adapter fine; after anything else it
    // is opened again.
    if (!noAnswer(e)) disconnect();
    return why;
}

std::string I2cPort::transferError(int e) const {
    if (noAnswer(e)) {
        return "no device answers at " + addressText(settings_.address) + " on " + settings_.device +
               ": check the wiring and the address";
    }
    if (e == EBUSY || e == EAGAIN) {
        return settings_.device + " is busy: another master or program holds the bus; load again";
    }
    if (e == ETIMEDOUT) return "the I2C bus of " + settings_.device + " timed out: check SDA and SCL and their pull-ups";
    return "the I2C transfer on " + settings_.device + " failed: " + std::strerror(e);
}

// Only queues the register write; nothing reaches the bus, and no error can show, before
// endUpdate(). A word that is not for I2C is dropped.
void I2cPort::writeWord(const SerialWord& word) {
    if (!word.isI2c()) return;
    writes_.push_back({word.i2cRegister, word.i2cBytes});
}

// Sends the queued writes as one transfer and leaves its outcome in status_. With nothing queued
// it returns without touching status_, which then repeats its previous answer.
void I2cPort::endUpdate() {
    if (writes_.empty()) return;
    // The queue is emptied before anything can fail, so the writes of a failed update are not sent
    // again with the next one.
    const std::vector<I2cWrite> runs = mergeI2cWrites(std::exchange(writes_, {}));
    std::string why;
    if (!connect(why)) {
        status_.failed(why);
        return;
    }
    // Each message is the register, then its bytes.
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<i2c_msg> messages;
    // With the room reserved, buffers does not reallocate while the messages hold pointers into
    // it.
    buffers.reserve(runs.size());
    for (const I2cWrite& w : runs) {
        std::vector<uint8_t>& b = buffers.emplace_back();
        b.push_back(w.reg);
        b.insert(b.end(), w.bytes.begin(), w.bytes.end());
        // The pointer is taken once b is complete, as a later insert could move its storage.
        // buffers must also live until the ioctl has returned.
        messages.push_back({settings_.address, 0, static_cast<uint16_t>(b.size()), b.data()});
    }
    i2c_rdwr_ioctl_data data{messages.data(), static_cast<uint32_t>(messages.size())};
    if (::ioctl(fd_, I2C_RDWR, &data) < 0) {
        status_.failed(transferFailed(errno));
        return;
    }
    status_.wrote();
}

// Returns n bytes or none. Clearing error first lets a caller tell a failed read, which sets it,
// from a request for zero registers, which returns empty without an error.
std::vector<uint8_t> I2cPort::readRegisters(uint8_t reg, size_t n, std::string& error) {
    error.clear();
    if (n == 0) return {};
    if (!connect(error)) return {};
    uint8_t at = reg;
    std::vector<uint8_t> bytes(n);
    // Both messages go in one transfer: the first sets the chip's register, the second reads from
    // there. Split in two, another master could use the bus in between.
    i2c_msg messages[2] = {
        {settings_.address, 0, 1, &at},
        {settings_.address, I2C_M_RD, static_cast<uint16_t>(n), bytes.data()},
    };
    i2c_rdwr_ioctl_data data{messages, 2};
    if (::ioctl(fd_, I2C_RDWR, &data) < 0) {
        error = transferFailed(errno);
        return {};
    }
    return bytes;
}

// ---- The entry ------------------------------------------------------------------

namespace {

// Throws for a bad argument, but a missing device file shows only at the first transfer, through
// the port's status or the read's error.
std::unique_ptr<Port> openI2c(const std::string& argument, const PortOptions& o) {
    return std::make_unique<I2cPort>(argument, o);
}

int listI2c(std::string& report, const PortPlaces& places) { return listDeviceFiles(report, places.devDir, "i2c-", "i2c"); }

}  // namespace

// A const at namespace scope is local to its source file unless declared extern first, and other
// files could not link to it.
extern const PortBackend kI2cBackend;
constinit const PortBackend kI2cBackend = {
    .name = "i2c",
    .argument = "/dev/i2c-N",
    .argumentRequired = true,
    .help = "an I2C adapter (Linux i2c-dev), for a chip on I2C; then\n,addr=0xNN (default 0x60) (group i2c)",
    .buses = kBusI2c,
    .listTitle = "I2C adapters (--port=i2c:/dev/i2c-N)",
    .listNoun = "I2C adapters",
    .open = openI2c,
    .list = listI2c,
};

}  // namespace rl
