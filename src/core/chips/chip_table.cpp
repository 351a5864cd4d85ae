/*
 * Formats the small text pieces that chip listings join into titles and range lines.
 */
#include "core/chips/chip_table.h"

#include <cstdio>

namespace rl {

std::string rangeText(const char* what, int low, int high) {
    return std::string(what) + " " + std::to_string(low) + ".." + std::to_string(high);
}

std::string mhzText(double mhz) {
    char text[32];
    // %g keeps six significant digits: 1234.5678 gives "1234.57 MHz".
    std::snprintf(text, sizeof text, "%g MHz", mhz);
    return text;
}

std::string upperName(const char* name) {
    std::string out = name;
    for (char& c : out) {
        // Only ASCII a..z change, whatever the locale; digits pass through.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace rl
