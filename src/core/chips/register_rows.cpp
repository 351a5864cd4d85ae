/*
 * Formats screen text from numbers the caller has already computed; nothing is kept between calls,
 * and addRegisterRows appends to the caller's list.
 */
#include "core/chips/register_rows.h"

#include <cinttypes>
#include <cstdio>

#include "core/format.h"

namespace rl {

ScreenText pfdRow(uint64_t num, uint64_t den) {
    const double pfdKhz = static_cast<double>(num) / static_cast<double>(den) / 1000.0;
    return {15, 50, 80, formatPicture("-> fPFD =#####.### kHz", {asDouble(pfdKhz)})};
}

std::string madeText(uint64_t madeHz, int64_t differenceMilliHz) {
    const int64_t milli = differenceMilliHz;
    // Adding 1 before the negation keeps the lowest int64_t value from overflowing: -1500 becomes
    // 1499, then 1500, and is shown as -1.500 Hz.
    const uint64_t magnitude = milli < 0 ? static_cast<uint64_t>(-(milli + 1)) + 1 : static_cast<uint64_t>(milli);
    char text[96];
    std::snprintf(text, sizeof text, "made %" PRIu64 ".%06" PRIu64 "000 MHz, %s%" PRIu64 ".%03" PRIu64 " Hz from fs + fi",
                  madeHz / 1000000, madeHz % 1000000, milli < 0 ? "-" : "+", magnitude / 1000, magnitude % 1000);
    return text;
}

void addRegisterRows(std::vector<ScreenText>& rows, const std::array<uint32_t, 6>& registers) {
    for (int row = 0; row < 2; ++row) {
        std::string words;
        // Row 0 takes i = 5, 4, 3 and row 1 takes i = 2, 1, 0.
        for (int i = 5 - 3 * row; i > 2 - 3 * row; --i) {
            char w[24];
            std::snprintf(w, sizeof w, "R%d %08" PRIX32, i, registers[static_cast<size_t>(i)]);
            words += (words.empty() ? "" : "     ") + std::string(w);
        }
        rows.push_back({22 + row, 10, 80, words});
    }
}

}  // namespace rl
