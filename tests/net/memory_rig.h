// The program's state as the network front-end sees it: the real operations
// over an in-memory port, with the default settings loaded once.
#pragma once

#include "app/network.h"
#include "app/operations.h"
#include "core/chip_model.h"
#include "core/memory_port.h"

namespace rl::test {

struct Rig {
    Settings settings;
    DividerSet set;
    LineState lines;
    MemoryPort port;
    UpdateDisplay display;
    Synth synth{settings, set, lines, port, display};
    float ktd = 0;
    Operations ops{synth, ktd, nullptr};
    OperationsRig target{ops};

    Rig() {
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
