// Serial load of the synthesizer: the levels of the four port lines, the
// bit-by-bit shift of a word, most significant bit first, and the Enable pulse
// that latches it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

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

// Where the serial load's writes go: the four line levels of each write.
// Each port backend is one (see ports/), as is the in-memory recorder.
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
struct SerialWord {
    int16_t trig = 0;
    std::array<BitGroup, 2> groups{};
    size_t count = 0;
    std::chrono::milliseconds pauseBefore{0};
};
void loadWord(const SerialWord& word, LineState& lines, LineSink& port, int16_t address);

}  // namespace rl
