#include "core/serial_load.h"

#include <cmath>

#include "core/numeric.h"

namespace rl {

void settleCount() {
    // volatile keeps every pass: the count is the only spacing between bytes.
    volatile float counter = 1.0f;
    while (counter <= 50.0f) counter = counter + 1.0f;
}

void portWrite(const LineState& lines, int16_t t, Port& port, int16_t address) {
    settleCount();
    const int value = (lines.clock | lines.data | lines.enable | t) & 0xFF;
    port.writeByte(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
}

void shiftOut(int n, float& value, LineState& lines, Port& port, int16_t address) {
    for (int i = n - 1; i >= 0; --i) {
        const ext weight = std::ldexp(1.0L, i);
        const int16_t q = storeInt16(std::floor(static_cast<ext>(value) / weight), "shiftOut");
        value = storeSingle(static_cast<ext>(value) - static_cast<ext>(q) * weight, "shiftOut");
        lines.data = (q == 1) ? kData : 0;
        portWrite(lines, 0, port, address);
        lines.clock = kClock;
        portWrite(lines, 0, port, address);
        lines.clock = 0;
        portWrite(lines, 0, port, address);
    }
}

void enablePulse(LineState& lines, Port& port, int16_t address) {
    lines.enable = kEnable;
    portWrite(lines, lines.trig, port, address);
    lines.enable = 0;
    portWrite(lines, lines.trig, port, address);
}

void loadWord(int16_t trig, std::initializer_list<BitGroup> groups, LineState& lines, Port& port,
              int16_t address) {
    lines.trig = trig;
    portWrite(lines, lines.trig, port, address);
    for (const BitGroup& group : groups) {
        float scratch = group.value;
        shiftOut(group.n, scratch, lines, port, address);
    }
    enablePulse(lines, port, address);
    port.endWord();
}

}  // namespace rl
