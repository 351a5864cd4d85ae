// The record: and vcd: backends, which write the line states to a file.
//
//   --port=record:PATH   --port=vcd:PATH
//
// Opened for a chip on I2C (bus kBusI2c) they take its words whole and
// write the levels of SCL and SDA that carry each register write to the
// chip's address (core/i2c_lines.h): record: as the bytes of those levels
// (SDA on Data's bit, SCL on Clock's), vcd: as the wires SCL and SDA.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ports/port.h"

namespace rl {

// record:PATH. The file is created when missing and appended to; the bytes of
// each word reach it at the end of the word (on I2C too, and at endUpdate:
// a recording keeps nothing back for a whole update).
class RecordPort : public Port {
public:
    // throws std::runtime_error
    explicit RecordPort(const std::string& path, unsigned bus = kBusLines);
    ~RecordPort() override;
    RecordPort(const RecordPort&) = delete;
    RecordPort& operator=(const RecordPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    void endWord() override;
    std::string status() const override { return error_.empty() ? wordError_ : error_; }
    bool takesWords() const override { return i2c_; }
    void writeWord(const SerialWord& word) override;
    void endUpdate() override { flush(); }

private:
    void flush();

    std::string path_;
    int fd_ = -1;
    bool i2c_ = false;
    bool idleWritten_ = false;  // on I2C: the bus idle written before the first START
    std::vector<uint8_t> pending_;
    std::string error_;
    std::string wordError_;
};

// vcd:PATH. The file is created or emptied; a 1 ns timescale, time since
// opening from the monotonic clock, one timestamp per write (strictly
// increasing), only the changed wires after it. Flushed after each word; a
// closing timestamp without changes marks the end of the recording. The wires are Data, Clock, Enable and Trigg, all
// low at first; on I2C, SCL and SDA, both high (the bus idle).
class VcdPort : public Port {
public:
    // throws std::runtime_error
    explicit VcdPort(const std::string& path, unsigned bus = kBusLines);
    ~VcdPort() override;
    VcdPort(const VcdPort&) = delete;
    VcdPort& operator=(const VcdPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override;
    void endWord() override;
    std::string status() const override { return error_.empty() ? wordError_ : error_; }
    bool takesWords() const override { return i2c_; }
    void writeWord(const SerialWord& word) override;
    void endUpdate() override { check(); }

private:
    unsigned long long nextTime();
    void check();

    // A wire of the dump: the line it shows, its identifier and name.
    struct Wire {
        Line line;
        char id;
        const char* name;
    };

    std::string path_;
    std::FILE* file_ = nullptr;
    bool i2c_ = false;
    std::vector<Wire> wires_;
    std::chrono::steady_clock::time_point start_;
    unsigned long long lastTime_ = 0;
    uint8_t levels_ = 0;
    std::string error_;
    std::string wordError_;
};

}  // namespace rl
