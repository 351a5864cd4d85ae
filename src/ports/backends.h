// Where the line levels of a load go, chosen by --port=DEVICE. The backends
// are the rows of one table (portBackends()); --help, the "unknown port
// device" message and the tests read it.
//   auto          the parallel port listed at the address (kernel ppdev driver)
//   io            direct I/O to the data register (ioperm, outb)
//   record:PATH   every byte appended to PATH as one raw byte
//   vcd:PATH      a Value Change Dump of Data, Clock, Enable and Trigg
//   none          nothing written anywhere
//   ftdi[:DEVICE] an FTDI USB adapter in bit-bang mode (libftdi1; ports/ftdi.h)
//   gpio:CHIP     four lines of a GPIO chip (libgpiod; ports/gpio.h)
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ports/port.h"

namespace rl {

// One backend.
struct PortBackend {
    const char* name;        // the DEVICE text, or its part before ':'
    const char* argument;    // "PATH", "DEVICE", "CHIP", or nullptr for none
    bool argumentRequired;
    const char* help;        // for --help and the manual; lines after the first start with '\n'
    bool built;              // false: this build lacks its library
    const char* package;     // the Debian package of that library, when it has one
    bool takesPins, takesLock, takesRate;
    // Throws std::invalid_argument for an argument or option it refuses.
    std::unique_ptr<Port> (*open)(const std::string& argument, const PortOptions& options);
};
std::span<const PortBackend> portBackends();

// "auto, io, record:PATH, vcd:PATH, none, ftdi[:DEVICE] or gpio:CHIP".
std::string portDeviceForms();

// The backend for a device name. Throws std::invalid_argument for a name
// that is none of the table's, for an option the backend does not take, for
// a backend this build lacks (naming the package to install), and for a pin
// map or lock pin it refuses; std::runtime_error when a record: or vcd: file
// cannot be opened. The hardware backends do not throw for hardware that is
// missing, at opening or later: they say so in status().
std::unique_ptr<Port> openPort(const std::string& device, const PortOptions& options = {});

// Empty when device names a backend of this build that takes the given
// options, else why not (the invalid_argument text of openPort, as far as it
// can be known without opening anything).
std::string checkPortDevice(const std::string& device, const PortOptions& options = {});

// A parallel port as the kernel lists it.
struct ParallelPort {
    std::string device;  // /dev/parportN
    unsigned base = 0;   // base I/O address, from parportN/base-addr
};
// The ports under procDir (normally /proc/sys/dev/parport), their device
// files under devDir. Empty when there is no such directory.
std::vector<ParallelPort> listParallelPorts(const std::string& procDir = "/proc/sys/dev/parport",
                                            const std::string& devDir = "/dev");

// The status line of a hardware backend: the last failure among the bytes
// written since the previous status() call; the previous answer again when
// nothing was written in between.
class PortStatus {
public:
    void wrote() { written_ = true; }
    void failed(std::string why) {
        written_ = true;
        error_ = std::move(why);
    }
    std::string take() const;

private:
    mutable bool written_ = false;
    mutable std::string error_;
    mutable std::string reported_;
};

// auto: the ppdev device of the port whose listed base address equals the
// address written to. The port stays claimed until the address changes or
// the backend is destroyed. Bytes for an address no port is listed at are
// never written. A word whose byte failed is not continued; the next word
// tries to reach the port again.
class PpdevPort : public Port {
public:
    explicit PpdevPort(std::string procDir = "/proc/sys/dev/parport", std::string devDir = "/dev");
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    void endWord() override { wordStart_ = true; }
    std::string status() const override { return status_.take(); }
    // The lock-detect input: a status pin, read through the claimed port.
    void setLockInput(const StatusPin& pin) { lock_ = pin; }
    PinRead readLockInput() override;

private:
    void connect(uint16_t address);
    void disconnect();

    std::string procDir_, devDir_;
    int fd_ = -1;
    std::string device_;
    bool addressKnown_ = false;
    uint16_t address_ = 0;
    bool wordStart_ = true;
    bool wordFailed_ = false;
    std::string connectError_;
    std::optional<StatusPin> lock_;
    PortStatus status_;
};

// io: outb at the address, after ioperm, only where the system lists a
// parallel port or at one of the standard addresses 0x3BC, 0x378, 0x278.
class DirectIoPort : public Port {
public:
    explicit DirectIoPort(std::string procDir = "/proc/sys/dev/parport");
    ~DirectIoPort() override;
    DirectIoPort(const DirectIoPort&) = delete;
    DirectIoPort& operator=(const DirectIoPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    std::string status() const override { return status_.take(); }

private:
    void select(uint16_t address);

    std::string procDir_;
    bool addressKnown_ = false;
    uint16_t address_ = 0;
    bool granted_ = false;
    std::string selectError_;
    PortStatus status_;
};

// record:PATH. The file is created when missing and appended to; the bytes of
// each word reach it at the end of the word.
class RecordPort : public Port {
public:
    explicit RecordPort(const std::string& path);  // throws std::runtime_error
    ~RecordPort() override;
    RecordPort(const RecordPort&) = delete;
    RecordPort& operator=(const RecordPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    void endWord() override;
    std::string status() const override { return error_; }

private:
    void flush();

    std::string path_;
    int fd_ = -1;
    std::vector<uint8_t> pending_;
    std::string error_;
};

// vcd:PATH. The file is created or emptied; a 1 ns timescale, time since
// opening from the monotonic clock, one timestamp per write (strictly
// increasing), only the changed wires after it. Flushed after each word; a
// closing timestamp without changes marks the end of the recording.
class VcdPort : public Port {
public:
    explicit VcdPort(const std::string& path);  // throws std::runtime_error
    ~VcdPort() override;
    VcdPort(const VcdPort&) = delete;
    VcdPort& operator=(const VcdPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override;
    void endWord() override;
    std::string status() const override { return error_; }

private:
    unsigned long long nextTime();
    void check();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    unsigned long long lastTime_ = 0;
    uint8_t levels_ = 0;
    std::string error_;
};

// none.
class NullPort : public Port {
public:
    void writeLines(const LineLevels&, uint16_t) override {}
};

}  // namespace rl
