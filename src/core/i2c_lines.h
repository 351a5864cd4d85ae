// I2C as line levels: the levels of SCL and SDA that carry a register write,
// as a recording of the bus holds them, and the reverse, the transactions a
// recording of the two lines shows.
//
// On the four port lines a recording has, SDA is Data and SCL is Clock;
// Enable and Trigg stay low. The bus idles with both lines high (pulled up).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/line.h"

namespace rl {

// The 7-bit address a chip on I2C answers at unless told otherwise.
inline constexpr uint8_t kI2cDefaultAddress = 0x60;

inline constexpr Line kSdaLine = Line::Data;
inline constexpr Line kSclLine = Line::Clock;

// The two wires as a VCD names them: the names a logic analyzer's I2C
// decoder looks for (sigrok: scl=SCL:sda=SDA), each on the identifier of the
// line it is carried on.
struct I2cWire {
    Line line;
    char vcdId;
    const char* vcdName;
};
inline constexpr std::array<I2cWire, 2> kI2cWires{{
    {kSclLine, traitsOf(kSclLine).vcdId, "SCL"},
    {kSdaLine, traitsOf(kSdaLine).vcdId, "SDA"},
}};

// Both lines high: the bus idle.
LineLevels i2cIdle();

// Writes the levels of I2C transactions, one write of the lines per step:
// SDA changes only while SCL is low, except for START (SDA falling while SCL
// is high) and STOP (SDA rising while SCL is high). Starts from the bus idle.
class I2cLineWriter {
public:
    explicit I2cLineWriter(std::vector<LineLevels>& out) : out_(out) {}

    // START; a repeated START when a transaction is running (SDA released
    // and SCL raised first).
    void start();
    // The eight bits of value, most significant first (SDA set, SCL high,
    // SCL low: three writes a bit), then the acknowledge slot: SDA low
    // through the ninth clock when acked, released (high) otherwise.
    void byte(uint8_t value, bool acked);
    // STOP: SDA low while SCL is low, SCL high, then SDA high.
    void stop();

    const LineLevels& levels() const { return now_; }

private:
    void put();

    std::vector<LineLevels>& out_;
    LineLevels now_ = i2cIdle();
    bool running_ = false;
};

// What answers in the acknowledge slots of a write that a recording stands
// for: the chip (every byte acknowledged, as a chip on the bus takes them),
// or no device (SDA stays released: each slot a NACK).
enum class I2cAnswer { Acknowledge, None };

// The levels of one register write, from the bus idle back to it: START, the
// address with the write bit, the register, the bytes (each with its
// acknowledge slot), STOP.
std::vector<LineLevels> i2cWriteLevels(uint8_t address, uint8_t reg, const std::vector<uint8_t>& bytes,
                                       I2cAnswer answer = I2cAnswer::Acknowledge);

// One byte as the bus carried it.
struct I2cByte {
    uint8_t value = 0;
    bool acked = false;  // SDA was low in its acknowledge slot
    bool operator==(const I2cByte&) const = default;
};

// One transaction: from its START to its STOP, to a repeated START (the
// next transaction's), or to the end of the recording.
struct I2cTransaction {
    enum class End {
        Stop,           // a STOP
        RepeatedStart,  // a START without a STOP before it
        NoStop,         // the recording ends after a whole byte, no STOP yet
        Cut,            // the recording ends in the middle of a byte or before its acknowledge slot
    };
    bool addressed = false;     // the address byte came whole (with its acknowledge slot)
    uint8_t address = 0;        // 7 bits, when addressed
    bool read = false;          // the direction bit, when addressed
    bool addressAcked = false;  // a device acknowledged the address
    std::vector<I2cByte> bytes; // the whole bytes after the address
    End end = End::Stop;
    // Bits of a byte the end came in the middle of (a STOP or START there
    // is a bus error; at a Cut, what the recording still holds of it). 8:
    // all of its bits, but not its acknowledge slot.
    int looseBits = 0;
    size_t startWrite = 0;  // the write (from 1) of its START
    size_t endWrite = 0;    // the write of its end; at the end of the recording, the last write
};

// Reads the levels of SCL and SDA write by write and gives each
// transaction as it ends. SDA changing while SCL is high is a START
// (falling) or a STOP (rising); otherwise each pulse of SCL is a bit, SDA's
// level at its rising edge (the pulse a START or STOP comes in carries
// none). A write that changes both lines is taken as SDA changing while
// SCL is low (before SCL rises, or after it falls): never a START or STOP.
// Before the first START nothing is read.
class I2cLineReader {
public:
    explicit I2cLineReader(const LineLevels& initial = i2cIdle());

    // The levels after the next write; true when a transaction ended with
    // it (transaction() gives it).
    bool write(const LineLevels& levels);
    // At the end of the recording: true when a transaction was still
    // running (it ends as NoStop or Cut; transaction() gives it).
    bool finish();

    const I2cTransaction& transaction() const { return ended_; }
    size_t writes() const { return writes_; }

private:
    void endRunning(I2cTransaction::End end);
    void rise();
    void fall();
    void bit(bool high);

    bool scl_, sda_;
    size_t writes_ = 0;
    bool running_ = false;
    I2cTransaction current_;
    I2cTransaction ended_;
    int bits_ = 0;  // bits of the byte being read, the acknowledge slot the ninth
    uint8_t value_ = 0;
    bool haveAddress_ = false;
    bool sampled_ = false;  // SCL rose and has not fallen yet: sample_ is its bit
    bool sample_ = false;
};

// Every transaction of a recording's levels, the last one ended by the end
// of the recording if it was still running.
std::vector<I2cTransaction> i2cTransactions(const LineLevels& initial, const std::vector<LineLevels>& writes);

// A write of registers as an I2C chip takes it: the register byte, then the
// bytes to it and the registers after it (the chip's address counts up).
struct I2cRegisterWrite {
    uint8_t address = 0;
    uint8_t reg = 0;
    std::vector<uint8_t> bytes;
    size_t write = 0;  // the write of its end
    // Empty when every byte was acknowledged and a STOP ended it; otherwise
    // why the chip may not have taken all of it (the bytes are those that
    // came whole, acknowledged or not).
    std::string problem;
};

// The register write a transaction makes: a write with the register byte
// and at least one byte after it. nullopt for a read, for the write of a
// register number alone (what a read starts with) and for a transaction
// whose address byte did not come whole.
std::optional<I2cRegisterWrite> registerWriteOf(const I2cTransaction& t);

// The register writes of a recording's levels, in order.
std::vector<I2cRegisterWrite> i2cRegisterWrites(const LineLevels& initial, const std::vector<LineLevels>& writes);

}  // namespace rl
