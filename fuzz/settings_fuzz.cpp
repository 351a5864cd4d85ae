// libFuzzer target for the settings-file reader: any bytes either read as
// eight values or fail with a run-time error. What the file format
// guarantees is that write, read, write is stable: the text written for
// values read from any input, read back and written again, is the same text
// from then on. (The first write need not read back as itself: a single
// field is written to 7 digits, fewer than a single needs, so a t of
// 1.00000006e+28 is written "1E+28", which reads back as 9.99999944e+27 and
// is written "9.999999E+27"; that text then reads and writes as itself.)
// The first written text may fail to read back only with "Overflow", for a
// double so near the top of its range that its 15-digit form lies beyond it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/runtime_error.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rl::Settings s;
    try {
        rl::parseSettings(std::string_view(reinterpret_cast<const char*>(data), size), s);
    } catch (const rl::RuntimeError&) {
        return 0;
    }
    const std::string first = rl::settingsText(s);
    rl::Settings again;
    try {
        rl::parseSettings(first, again);
    } catch (const rl::RuntimeError& e) {
        if (std::strcmp(e.what(), rl::msg::kOverflow) == 0) return 0;
        __builtin_trap();
    }
    // write, read, write ...
    const std::string second = rl::settingsText(again);
    rl::Settings third;
    try {
        rl::parseSettings(second, third);
    } catch (const rl::RuntimeError&) {
        __builtin_trap();  // a text written from values read must read
    }
    // ... is stable: reading it and writing again gives it unchanged.
    if (rl::settingsText(third) != second) __builtin_trap();
    return 0;
}
