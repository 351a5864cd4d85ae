// Serial load of the synthesizer: the levels of the four port lines, the
// bit-by-bit shift of a word, most significant bit first, and the Enable pulse
// that latches it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/line.h"

namespace rl {

// The busy count made before every write on a parallel port: its only
// spacing between bytes.
inline constexpr int kSettlePasses = 50;

// How a sink spaces the writes of a load: the settle count made before each
// write, and the shortest time a line state stands before the next, which a
// sink that times its own states keeps to (0: nothing beyond the count).
struct Pacing {
    int settlePasses = kSettlePasses;
    std::chrono::nanoseconds shortestState{};
};

struct SerialWord;

// Where the serial load's writes go: the four line levels of each write.
// Each port backend is one (see ports/), as is the in-memory recorder. A
// bus controller (hardware SPI, an MPSSE, an I2C adapter) takes whole words
// instead (takesWords): loadWord hands it each word, and the words of an
// update go out once endUpdate comes.
class LineSink {
public:
    virtual ~LineSink() = default;
    // One write of the four lines. address is the operator's lpt value, taken
    // as an unsigned 16-bit I/O address (only the parallel-port backends use it).
    virtual void writeLines(const LineLevels& lines, uint16_t address) = 0;
    // Called after the last write of each word.
    virtual void endWord() {}
    // One line saying why the chip is not being reached, or empty when every
    // write since the last call reached its destination (or when the backend
    // never aims at hardware).
    virtual std::string status() const { return {}; }
    // Its pacing; by default the parallel port's settle count alone.
    virtual Pacing pacing() const { return {}; }
    // Whether it takes whole words (writeWord) rather than line levels.
    virtual bool takesWords() const { return false; }
    // One word of an update, for a sink that takes words; it may keep it
    // until endUpdate.
    virtual void writeWord(const SerialWord& word) { (void)word; }
    // After the last word of an update, or of the run of its words before a
    // pause: a sink that keeps words sends them now (as one transfer where
    // its bus allows). Called before status() is read for the update.
    virtual void endUpdate() {}
};

// The level of each line as last written, as its bit in the data-register
// byte (portBit) or 0; never reset during a run.
struct LineState {
    int16_t data = 0;    // 0 or portBit(Line::Data)
    int16_t clock = 0;   // 0 or portBit(Line::Clock)
    int16_t enable = 0;  // 0 or portBit(Line::Enable)
    int16_t trig = 0;    // trigger flag of the word being loaded: 0 or 1 (portBit(Line::Trigg))
};

// A value sent in n bits. Held in single precision; every value the program
// sends is an integer and exact in it.
struct BitGroup {
    int n;
    float value;
};

// The busy count of passes (50 before every byte of a parallel port).
void settleCount(int passes = kSettlePasses);

// Waits the port's settle count, then writes clock | data | enable | t.
void portWrite(const LineState& lines, int16_t t, LineSink& port, int16_t address);

// Sends the n bits of value, three writes per bit with the trigger low.
// Consumes value: on return it holds what is left after the last bit.
void shiftOut(int n, float& value, LineState& lines, LineSink& port, int16_t address);

// Enable high, then low, both written with the trigger level trig.
void enablePulse(LineState& lines, LineSink& port, int16_t address);

// Sets trig, makes the start write, shifts out each group in order and ends
// with the Enable pulse.
void loadWord(int16_t trig, std::initializer_list<BitGroup> groups, LineState& lines, LineSink& port,
              int16_t address);

// A word of the chip: its trigger level and its bit groups, sent in order,
// and the pause the chip needs before it (a power-up sequence waiting for
// the chip's regulators or VCO to settle): the words before it go out, and
// the rest follow once the pause is over, timed by the event loop. 0: none.
//
// A chip on I2C writes registers instead: i2cBytes (not empty then) go to
// the registers from i2cRegister on, one after the other (the chip's
// address counts up), in one write of the bus; groups and count are unused.
struct SerialWord {
    int16_t trig = 0;
    std::array<BitGroup, 2> groups{};
    size_t count = 0;
    std::chrono::milliseconds pauseBefore{0};
    uint8_t i2cRegister = 0;
    std::vector<uint8_t> i2cBytes{};
    bool isI2c() const { return !i2cBytes.empty(); }
};
// A sink that takes words is handed the word (writeWord); any other gets
// its bits as line levels.
void loadWord(const SerialWord& word, LineState& lines, LineSink& port, int16_t address);

// A word of bits as one number, most significant bit first, and its length
// in bits (the sum of its groups).
struct WordBits {
    uint64_t value = 0;
    int bits = 0;
};
WordBits wordBits(const SerialWord& word);
// The word's bits in whole bytes, most significant first, padded with
// leading zero bits (a 19-bit word is three bytes, its first five bits 0):
// what a hardware SPI controller clocks out for it.
std::vector<uint8_t> wordBytes(const SerialWord& word);

}  // namespace rl
