// libFuzzer target for the settings-file reader: any bytes either read as
// eight values or fail with a run-time error. A text that reads is also
// written and read again, which must give the same text (the written text
// may only fail to read back with "Overflow", for a double so near the top
// of its range that its 15-digit form lies beyond it).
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
    const std::string text = rl::settingsText(s);
    rl::Settings again;
    try {
        rl::parseSettings(text, again);
    } catch (const rl::RuntimeError& e) {
        if (std::strcmp(e.what(), rl::msg::kOverflow) == 0) return 0;
        __builtin_trap();
    }
    if (rl::settingsText(again) != text) __builtin_trap();
    return 0;
}
