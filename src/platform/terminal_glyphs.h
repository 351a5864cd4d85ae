// How the terminal draws each code page 437 character: as its Unicode glyph
// (core/text_codec.h) where the locale can show it in one column, otherwise
// as the terminal's own line-drawing character or the nearest ASCII one.
#pragma once

#include <array>

#include "platform/curses_api.h"

namespace rl {

struct Glyph {
    bool wide = false;  // drawn as wc; otherwise as narrow
    wchar_t wc = L' ';
    chtype narrow = ' ';
};
using GlyphTable = std::array<Glyph, 256>;

// The glyphs for the locale in effect (LC_CTYPE), once curses is set up
// (the line-drawing characters are known from then on).
GlyphTable glyphsForLocale();

}  // namespace rl
