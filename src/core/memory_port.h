// A line sink that keeps every write in memory, as the data-register byte a
// parallel port would receive.
#pragma once

#include <cstdint>
#include <vector>

#include "core/line.h"
#include "core/serial_load.h"

namespace rl {

class MemoryPort : public LineSink {
public:
    void writeLines(const LineLevels& lines, uint16_t address) override {
        lastAddress = address;
        bytes.push_back(byteOfLines(lines));
    }
    void endWord() override { wordEnds.push_back(bytes.size()); }

    std::vector<uint8_t> bytes;
    std::vector<size_t> wordEnds;  // bytes.size() after each word
    uint16_t lastAddress = 0;
};

}  // namespace rl
