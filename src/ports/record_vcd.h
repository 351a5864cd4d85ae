// The record: and vcd: backends, which write the line states to a file.
//
//   --port=record:PATH   --port=vcd:PATH
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ports/port.h"

namespace rl {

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

}  // namespace rl
