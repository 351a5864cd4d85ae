// A port backend: where the line levels of the serial load go. One file per
// backend in this folder, each listed once in the registry (backends.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/serial_load.h"

namespace rl {

// The serial load's writes (LineSink: writeLines, endWord, status) plus what
// the program asks of a backend beyond them.
class Port : public LineSink {};

// The data-register byte of a parallel port for four line levels: Data on
// D4, Clock on D3, Enable on D1, Trigg on D0.
inline uint8_t parallelPortByte(const ChipLines& lines) { return byteOfLines(lines); }

}  // namespace rl
