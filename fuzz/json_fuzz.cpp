// libFuzzer target for the reader of the web panel's request bodies: any
// bytes either read as an object or are refused with a reason, and what it
// reads holds only UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.h"
#include "core/text_codec.h"

namespace {

bool utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const rl::Utf8Char c = rl::decodeUtf8(s.substr(i));
        if (c.kind != rl::Utf8Char::Kind::Complete) return false;
        i += c.length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rl::JsonRead r = rl::readJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r) {
        if (r.error.empty()) std::abort();
        return 0;
    }
    for (const auto& [name, value] : *r.members) {
        if (!utf8(name) || !utf8(value.text)) std::abort();
    }
    return 0;
}
