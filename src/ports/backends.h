// Where the bytes of a load go, chosen by --port=DEVICE:
//   auto         the parallel port listed at the address (kernel ppdev driver)
//   io           direct I/O to the data register (ioperm, outb)
//   record:PATH  every byte appended to PATH as one raw byte
//   vcd:PATH     a Value Change Dump of Data, Clock, Enable and Trigg
//   none         nothing written anywhere
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ports/port.h"

namespace rl {

// The backend for a device name. Throws std::invalid_argument for a name
// that is not one of the above, std::runtime_error when a record: or vcd:
// file cannot be opened. auto and io never throw, at opening or later.
std::unique_ptr<Port> openPort(const std::string& device);

// Empty when device names a backend, else why not (the invalid_argument
// text of openPort). Opens nothing.
std::string checkPortDevice(const std::string& device);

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

    void writeLines(const ChipLines& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    void endWord() override { wordStart_ = true; }
    std::string status() const override { return status_.take(); }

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

    void writeLines(const ChipLines& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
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

    void writeLines(const ChipLines& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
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

    void writeLines(const ChipLines& lines, uint16_t address) override;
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
    void writeLines(const ChipLines&, uint16_t) override {}
};

}  // namespace rl
