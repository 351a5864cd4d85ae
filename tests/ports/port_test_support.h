// What the tests of the adapter ports share: the serial load of an update
// through a port, and the chip model reading back what a port put out.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "core/chip_model.h"
#include "core/divider.h"
#include "core/memory_port.h"
#include "core/serial_load.h"
#include "ports/lock_wait.h"
#include "ports/port.h"

namespace rl::test {

// A full update of the given settings through port; the state of the lines
// carries over from update to update as in the program.
struct Loader {
    Settings settings;
    DividerSet set;
    LineState lines;
    UpdateDisplay display;
    void full(LineSink& port) {
        Synth synth{settings, set, lines, port, display};
        fullUpdate(synth);
    }
    void divider(LineSink& port) {
        Synth synth{settings, set, lines, port, display};
        dividerUpdate(synth);
    }
};

// The line states of the default update, as the serial load makes them.
inline std::vector<LineLevels> defaultUpdateLines() {
    MemoryPort memory;
    Loader().full(memory);
    std::vector<LineLevels> out;
    for (uint8_t b : memory.bytes) out.push_back(linesOfByte(b));
    return out;
}

inline bool sameLines(const LineLevels& a, const LineLevels& b) {
    return a == b;
}

// A clock that moves only when slept on: each sample comes exactly when
// the sampler asks for it.
class SteppingClock : public SampleClock {
public:
    std::chrono::nanoseconds now() override { return now_; }
    void sleepUntil(std::chrono::nanoseconds when) override { now_ = std::max(now_, when); }

private:
    std::chrono::nanoseconds now_ = std::chrono::seconds(100);
};

}  // namespace rl::test
