// A port backend: where the line levels of the serial load go. One file per
// backend in this folder, each with its entry (ports/backend.h) listed once
// in the registry (registry.cpp). Its pacing (LineSink::pacing) is a
// property of the port.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/serial_load.h"
#include "ports/backend.h"
#include "ports/pin_map.h"

namespace rl {

// What --pins, --lock and --rate ask of a backend. A backend refuses, when
// it is opened, what it cannot do.
struct PortOptions {
    std::string pins;                // --pins text; empty: the backend's default
    std::optional<LockPin> lock;     // --lock
    unsigned long rate = 0;          // --rate, writes per second; 0: the backend's own
    std::string trigg{};             // --trigg: the scope trigger's GPIO line (gpiochipN:LINE)
    // The chip the port is opened for: its name as messages give it
    // ("ADF4351"), and the fastest clock its serial interface takes (Hz; 0:
    // not known), which a bus controller's speed may not exceed.
    std::string chipTitle{};
    unsigned long chipMaxClockHz = 0;
    // The bus the chip needs (a PortBus bit): what a backend that carries
    // more than one writes (record: and vcd: write I2C as SCL and SDA).
    unsigned chipBus = kBusLines;
};

// One reading of an input pin.
struct PinRead {
    bool ok = false;    // false: could not be read, error says why
    bool high = false;  // the pin's level
    std::string error;
};

// The serial load's writes (LineSink: writeLines, endWord, status) plus what
// the program asks of a backend beyond them.
class Port : public LineSink {
public:
    // The level of the lock-detect input given with --lock. A backend that
    // cannot read one was refused such an option when it was opened.
    virtual PinRead readLockInput() { return {false, false, "this port has no lock-detect input"}; }
    // How long after the return of the last write the adapter may still be
    // putting out its line states (a USB adapter's buffer); 0 when a write
    // returns only once its levels are on the pins.
    virtual std::chrono::nanoseconds drainTime() const { return {}; }
    // What the port has to tell once that is no failure (a lock input read
    // without the bias that was asked for): the text, then empty.
    virtual std::string takeNotice() { return {}; }
    // What the screen says the port lacks of the four lines' extras ("no
    // trigger line", "lock not checked"); empty for a port that has them or
    // never had them to lose.
    virtual std::string wiringNote() const { return {}; }
    // Reads n registers from reg on, for a chip on a bus that reads back
    // (I2C): the bytes, or empty and why not in error.
    // Whether readRegisters reads a chip's registers (a port on a bus that
    // reads back).
    virtual bool readsBack() const { return false; }
    virtual std::vector<uint8_t> readRegisters(uint8_t reg, size_t n, std::string& error) {
        (void)reg;
        (void)n;
        error = "this port reads nothing back";
        return {};
    }
};

// The data-register byte of a parallel port for four line levels: Data on
// D4, Clock on D3, Enable on D1, Trigg on D0.
inline uint8_t parallelPortByte(const LineLevels& lines) { return byteOfLines(lines); }

}  // namespace rl
