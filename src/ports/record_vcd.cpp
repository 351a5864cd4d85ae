// The record: and vcd: backends, which write the bytes to a file.
#include "ports/record_vcd.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <memory>

#include "core/i2c_lines.h"
#include "core/line.h"
#include "core/serial_load.h"
#include "platform/file_io.h"
#include "ports/backend.h"

namespace rl {

namespace {

// A port opened for a chip on I2C records register writes only.
constexpr const char* kNotAnI2cWord =
    "this recording is of an I2C bus: a word of the latched lines cannot go on it";

}  // namespace

// Appending keeps what an earlier recording left in the file. Only a bus of exactly kBusI2c makes
// the port take whole words. When the open fails the constructor throws, so the destructor does
// not run on the invalid descriptor.
RecordPort::RecordPort(const std::string& path, unsigned bus) : path_(path), i2c_(bus == kBusI2c) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open the record file " + path + ": " + std::strerror(errno));
    }
}

// Bytes of a word that was never ended are still pending here, so they are written before the
// descriptor goes.
RecordPort::~RecordPort() {
    flush();
    ::close(fd_);
}

void RecordPort::writeByte(uint16_t, uint8_t value) { pending_.push_back(value); }

void RecordPort::endWord() { flush(); }

void RecordPort::writeWord(const SerialWord& word) {
    if (!word.isI2c()) {
        // The refusal queues nothing, and its text stays until the next I2C word is accepted.
        // status() shows a write error ahead of it.
        wordError_ = kNotAnI2cWord;
        return;
    }
    wordError_.clear();
    // A raw recording reads back from all lines low: the bus idle first.
    if (!idleWritten_) pending_.push_back(parallelPortByte(i2cIdle()));
    // Kept per port object, not per file: a second run appending to the same file writes the idle
    // state again before its first START.
    idleWritten_ = true;
    for (const LineLevels& l : i2cWriteLevels(kI2cDefaultAddress, word.i2cRegister, word.i2cBytes)) {
        pending_.push_back(parallelPortByte(l));
    }
    flush();  // at the end of the word, as for the latched lines
}

// Hands the queued bytes over in one call. The queue is emptied on failure too, so a later word
// does not drag the bytes of a failed one into the file.
void RecordPort::flush() {
    if (const int err = writeFully(fd_, pending_.data(), pending_.size())) {
        error_ = "write to " + path_ + " failed: " + std::strerror(err);
        pending_.clear();
        return;
    }
    // endUpdate() flushes again after the word's own flush. With nothing pending that second call
    // proves nothing, so the error of the first one has to survive it.
    if (!pending_.empty()) error_.clear();
    pending_.clear();
}

VcdPort::VcdPort(const std::string& path, unsigned bus) : path_(path), i2c_(bus == kBusI2c) {
    if (i2c_) {
        for (const I2cWire& w : kI2cWires) wires_.push_back({w.line, w.vcdId, w.vcdName});
        // The dump below and the first comparison in writeLines() both start from these levels, so
        // they must be set before the header is written.
        levels_ = byteOfLines(i2cIdle());
    } else {
        for (const Line line : kLines) wires_.push_back({line, traitsOf(line).vcdId, traitsOf(line).vcdName});
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error("cannot open the VCD file " + path + ": " + std::strerror(errno));
    start_ = std::chrono::steady_clock::now();

    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_, "$date %s $end\n", date);
    std::fprintf(file_, "$version ravelock %s $end\n", RAVELOCK_VERSION);
    std::fprintf(file_, "$comment %s $end\n",
                 i2c_ ? "the I2C bus of the synthesizer" : "the parallel-port lines of the synthesizer load");
    std::fprintf(file_, "$timescale 1 ns $end\n");
    std::fprintf(file_, "$scope module %s $end\n", i2c_ ? "i2c" : "lpt");
    for (const Wire& w : wires_) std::fprintf(file_, "$var wire 1 %c %s $end\n", w.id, w.name);
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (const Wire& w : wires_) std::fprintf(file_, "%c%c\n", (levels_ & portBit(w.line)) ? '1' : '0', w.id);
    std::fprintf(file_, "$end\n");
    // A full disk shows up here instead of at the first word. The file is closed by hand because a
    // throwing constructor gets no destructor call, and errno is saved first since fclose may
    // change it.
    if (std::fflush(file_) != 0) {
        const int e = errno;
        std::fclose(file_);
        throw std::runtime_error("cannot write the VCD file " + path + ": " + std::strerror(e));
    }
}

VcdPort::~VcdPort() {
    std::fprintf(file_, "#%llu\n", nextTime());  // the end of the recording
    std::fclose(file_);
}

// Nanoseconds since opening, pushed forward when the clock has not moved past the last stamp: with
// lastTime_ at 500 and 500 elapsed the result is 501. As lastTime_ starts at 0, the first stamp is
// at least 1 and comes after the #0 of the header.
unsigned long long VcdPort::nextTime() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    unsigned long long t =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    if (t <= lastTime_) t = lastTime_ + 1;
    lastTime_ = t;
    return t;
}

void VcdPort::writeLines(const LineLevels& lines, uint16_t) {
    const uint8_t value = byteOfLines(lines);
    std::fprintf(file_, "#%llu\n", nextTime());
    for (const Wire& w : wires_) {
        const uint8_t bit = portBit(w.line);
        // The XOR leaves the bits that differ from the last write. From 01 to 11 it gives 10, so
        // just the second wire gets a line, with its new value 1.
        if ((value ^ levels_) & bit) std::fprintf(file_, "%c%c\n", (value & bit) ? '1' : '0', w.id);
    }
    levels_ = value;
}

void VcdPort::writeWord(const SerialWord& word) {
    if (!word.isI2c()) {
        wordError_ = kNotAnI2cWord;
        return;
    }
    wordError_.clear();
    // Each level state passes through writeLines() and gets its own timestamp. The stamps tell
    // when the program wrote the states, not the timing of a real bus.
    for (const LineLevels& l : i2cWriteLevels(kI2cDefaultAddress, word.i2cRegister, word.i2cBytes)) {
        writeLines(l, 0);
    }
    check();
}

void VcdPort::endWord() { check(); }

void VcdPort::check() {
    // stdio may already have written part of the buffer during an fprintf, and such a failure is
    // seen through ferror. The flag is cleared afterwards, or it would make each later check fail
    // as well.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        error_ = "write to " + path_ + " failed: " + std::strerror(errno);
        std::clearerr(file_);
    } else {
        error_.clear();
    }
}

// ---- The entries --------------------------------------------------------------

namespace {

std::unique_ptr<Port> openRecord(const std::string& path, const PortOptions& options) {
    return std::make_unique<RecordPort>(path, options.chipBus);
}
std::unique_ptr<Port> openVcd(const std::string& path, const PortOptions& options) {
    return std::make_unique<VcdPort>(path, options.chipBus);
}

}  // namespace

// A const object at namespace scope is local to its file by default. This declaration gives it
// external linkage, which the registry needs to refer to it.
extern const PortBackend kRecordBackend;
constinit const PortBackend kRecordBackend = {
    .name = "record",
    .argument = "PATH",
    .argumentRequired = true,
    .help = "append every byte to PATH as one raw byte",
    .buses = kBusLines | kBusSpi | kBusI2c,
    .open = openRecord,
};

extern const PortBackend kVcdBackend;
constinit const PortBackend kVcdBackend = {
    .name = "vcd",
    .argument = "PATH",
    .argumentRequired = true,
    .help = "write a Value Change Dump of Data, Clock, Enable, Trigg to PATH",
    .buses = kBusLines | kBusSpi | kBusI2c,
    .open = openVcd,
};

}  // namespace rl
