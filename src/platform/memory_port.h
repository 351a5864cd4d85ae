// A port backend that keeps every byte in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/port.h"

namespace rl {

class MemoryPort : public Port {
public:
    void writeByte(uint16_t address, uint8_t value) override {
        lastAddress = address;
        bytes.push_back(value);
    }
    void endWord() override { wordEnds.push_back(bytes.size()); }

    std::vector<uint8_t> bytes;
    std::vector<size_t> wordEnds;  // bytes.size() after each word
    uint16_t lastAddress = 0;
};

}  // namespace rl
