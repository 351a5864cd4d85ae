// What the tests of the adapter ports share: the serial load of an update
// through a port, and the chip model reading back what a port put out.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "core/chips/mb1501.h"
#include "core/memory_port.h"
#include "core/serial_load.h"
#include "app/lock_monitor.h"
#include "platform/event_loop.h"
#include "ports/port.h"
#include "support/fake_clock.h"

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

// The lock read after a load, as the program's lock check samples it, on a
// loop of its own whose clock moves only when the check waits: each sample
// comes exactly when the check asks for it.
inline LockReading waitForLock(Port& port, bool lowMeansLocked) {
    FakeClock clock;
    EventLoop loop(clock.now());
    std::optional<LockReading> got;
    LockMonitor monitor(port, lowMeansLocked, loop,
                        [&got](LockResult r, const std::string& error) { got = LockReading{r, error}; });
    monitor.start();
    while (!got) {
        const auto next = loop.nextTimer();
        if (!next) break;
        clock.t = std::max(clock.t, *next);
        loop.pollOnce();
    }
    return got.value_or(LockReading{});
}

}  // namespace rl::test
