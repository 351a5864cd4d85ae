// The program's state as the network front-end sees it: the real operations
// over an in-memory port (or a real backend given), with the default
// settings loaded once.
#pragma once

#include <string>

#include "app/network.h"
#include "app/operations.h"
#include "app/chip_choice.h"
#include "platform/event_loop.h"
#include "core/chip_model.h"
#include "core/memory_port.h"

namespace rl::test {

// Keeps what an update last showed on the status row.
struct StatusDisplay : UpdateDisplay {
    void showFsact(double fsact) override { shownFsact = fsact; }
    void showPortStatus(const std::string& status) override {
        portStatus = status;
        ++statusShown;
    }
    double shownFsact = 0;
    std::string portStatus;
    int statusShown = 0;
};

struct Rig {
    Settings settings;
    LineState lines;
    MemoryPort port;
    StatusDisplay display;
    std::unique_ptr<ChipDriver> driver;
    float ktd = 0;
    EventLoop loop;  // hopping's dwells would run on it
    Operations ops;
    Requests requests{ops, [this] { return display.portStatus; }};
    OperationsRig target{requests, ops};

    // sink: where the loads go instead of port.
    explicit Rig(LineSink* sink = nullptr)
        : driver(makeChipDriver(ChipChoice{}, {settings, lines, sink ? *sink : port, display})),
          ops(*driver, settings, ktd, loop) {
        ops.reload();
        port.bytes.clear();
    }
    // What the chip latched from the writes since construction.
    ChipModel chip() const {
        ChipModel c;
        for (uint8_t b : port.bytes) c.writeByte(b);
        return c;
    }
};

}  // namespace rl::test
