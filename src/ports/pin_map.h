// Which adapter pin each of the four lines is wired to (--pins), and the
// lock-detect input (--lock).
//
//   --pins=data=P,clock=P,enable=P,trigg=P
//   --lock=PIN[:low]
//
// Every error is a std::invalid_argument whose text says what to change;
// they are all found before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/line.h"

namespace rl {

// The pin text of each line, in Line order. Every line must be named
// exactly once, as NAME=PIN, separated by commas.
std::array<std::string, kLineCount> splitPinMap(const std::string& text);

// FTDI pins: D0..D7, or the FT232R's names of them (TXD, RXD, RTS#, CTS#,
// DTR#, DSR#, DCD#, RI#), in any case and with or without the '#'.
// Returns the bit number, or nullopt when the name is none of them.
std::optional<int> ftdiPinBit(const std::string& name);
// "D4 (DTR#)".
std::string ftdiPinName(int bit);

// The default FTDI bit of each line, in Line order.
constexpr std::array<int, kLineCount> defaultFtdiBits() {
    std::array<int, kLineCount> bits{};
    for (Line line : kLines) bits[lineIndex(line)] = traitsOf(line).ftdiBit;
    return bits;
}

// The bit of each line on an FTDI adapter, in Line order. The default is the
// parallel port's own wiring, D4, D3, D1, D0, so that a default update sends
// the very same bytes.
struct FtdiPinMap {
    std::array<int, kLineCount> bit = defaultFtdiBits();
    // The byte an FTDI adapter in bit-bang mode gets for the four levels.
    uint8_t byteOf(const LineLevels& lines) const;
    // The bits driven as outputs.
    uint8_t outputMask() const;
};
// An empty text is the default map.
FtdiPinMap parseFtdiPins(const std::string& text);

// --lock=PIN[:low]. The PIN text is checked by the backend that reads it.
struct LockPin {
    std::string pin;
    bool lowMeansLocked = false;
};
LockPin parseLockPin(const std::string& text);

// A status pin of the parallel port: its bit in the status register and
// whether the register shows it inverted (pin 11, Busy).
struct StatusPin {
    int pin = 0;
    uint8_t mask = 0;
    bool inverted = false;
};
// Pins 10, 11, 12, 13 and 15.
StatusPin parallelStatusPin(const std::string& pin);

// A GPIO line given as a decimal offset ("17"), or nullopt for a line name.
std::optional<unsigned> gpioOffset(const std::string& pin);

}  // namespace rl
