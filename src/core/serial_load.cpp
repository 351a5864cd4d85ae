#include "core/serial_load.h"

#include <cmath>

#include "core/runtime_error.h"

namespace rl {

void settleCount(int passes) {
    // volatile keeps every pass: the count is the only spacing between bytes.
    const float last = static_cast<float>(passes);
    volatile float counter = 1.0f;
    while (counter <= last) counter = counter + 1.0f;
}

void portWrite(const LineState& lines, int16_t t, LineSink& port, int16_t address) {
    settleCount(port.pacing().settlePasses);
    const int value = (lines.clock | lines.data | lines.enable | t) & 0xFF;
    port.writeLines(linesOfByte(static_cast<uint8_t>(value)), static_cast<uint16_t>(address));
}

void shiftOut(int n, float& value, LineState& lines, LineSink& port, int16_t address) {
    for (int i = n - 1; i >= 0; --i) {
        // A single-precision value divided by a power of two, its floor and the
        // remainder are all exact in double, so no wider type is needed here.
        const double weight = static_cast<double>(1u << i);
        const double quotient = std::floor(static_cast<double>(value) / weight);
        if (quotient < -32768.0 || quotient > 32767.0) throw RuntimeError(msg::kOverflow, "shiftOut");
        const int16_t q = static_cast<int16_t>(quotient);
        value = static_cast<float>(static_cast<double>(value) - quotient * weight);
        // Data is set before Clock rises and holds until Clock is low again. For value 5 in 3 bits
        // the weights 4, 2 and 1 give quotients 1, 0 and 1.
        lines.data = (q == 1) ? portBit(Line::Data) : 0;
        portWrite(lines, 0, port, address);
        lines.clock = portBit(Line::Clock);
        portWrite(lines, 0, port, address);
        lines.clock = 0;
        portWrite(lines, 0, port, address);
    }
}

void enablePulse(LineState& lines, LineSink& port, int16_t address) {
    lines.enable = portBit(Line::Enable);
    portWrite(lines, lines.trig, port, address);
    lines.enable = 0;
    portWrite(lines, lines.trig, port, address);
}

namespace {
void loadGroups(int16_t trig, const BitGroup* begin, const BitGroup* end, LineState& lines, LineSink& port,
                int16_t address) {
    // Kept in the state for the start write and the Enable pulse; the shift writes pass 0 instead.
    lines.trig = trig;
    portWrite(lines, lines.trig, port, address);
    for (const BitGroup* group = begin; group != end; ++group) {
        // shiftOut() consumes its argument, so it gets a copy and the word can be loaded again.
        float scratch = group->value;
        shiftOut(group->n, scratch, lines, port, address);
    }
    enablePulse(lines, port, address);
    port.endWord();
}
}  // namespace

void loadWord(int16_t trig, std::initializer_list<BitGroup> groups, LineState& lines, LineSink& port,
              int16_t address) {
    loadGroups(trig, groups.begin(), groups.end(), lines, port, address);
}

void loadWord(const SerialWord& word, LineState& lines, LineSink& port, int16_t address) {
    if (port.takesWords()) {
        port.writeWord(word);
        return;
    }
    loadGroups(word.trig, word.groups.data(), word.groups.data() + word.count, lines, port, address);
}

WordBits wordBits(const SerialWord& word) {
    // Each bit as shiftOut clocks it in, so that a bus controller sends what
    // the lines would, also for a value outside its n bits (a number beyond
    // the chip's range is sent as it is): a 1 only where the quotient is 1.
    WordBits w;
    for (size_t i = 0; i < word.count && i < word.groups.size(); ++i) {
        const BitGroup& g = word.groups[i];
        double value = static_cast<double>(g.value);
        for (int b = g.n - 1; b >= 0; --b) {
            const double weight = static_cast<double>(1u << b);
            const double quotient = std::floor(value / weight);
            if (quotient < -32768.0 || quotient > 32767.0) throw RuntimeError(msg::kOverflow, "shiftOut");
            value = static_cast<double>(static_cast<float>(value - quotient * weight));
            w.value = (w.value << 1) | (quotient == 1.0 ? 1u : 0u);
        }
        w.bits += g.n;
    }
    return w;
}

std::vector<uint8_t> wordBytes(const SerialWord& word) {
    const WordBits w = wordBits(word);
    const int n = (w.bits + 7) / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(w.value >> (8 * (n - 1 - i)));
    return bytes;
}

}  // namespace rl
