// The parallel port's data register, as the serial load sees it: one byte
// written at a time. One implementation per backend (see port_backends.h).
#pragma once

#include <cstdint>
#include <string>

namespace rl {

class Port {
public:
    virtual ~Port() = default;
    // Writes one byte to the data register of the port at `address` (the
    // operator's lpt value, taken as an unsigned 16-bit I/O address).
    virtual void writeByte(uint16_t address, uint8_t value) = 0;
    // Called after the last byte of each word.
    virtual void endWord() {}
    // One line saying why the chip is not being reached, or empty when every
    // byte since the last call to status() reached its destination (or when
    // the backend never aims at hardware).
    virtual std::string status() const { return {}; }
};

}  // namespace rl
