/*
 * Decodes the text character by character; empty text passes, and one cut short inside a character
 * fails.
 */
#include "core/utf8.h"

#include "core/text_codec.h"

namespace rl {

bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.kind != Utf8Char::Kind::Complete) return false;
        i += c.length;
    }
    return true;
}

}  // namespace rl
