/*
 * Builds a table with one drawing form for each character byte: a wide character, or a curses
 * chtype when the locale fails the test for the wide one. glyphsForLocale walks all 256 bytes and
 * calls acsFallback only for those that fail. The ACS_ names read a map curses fills while it
 * starts, so curses must be running and LC_CTYPE set before the table is built; a later change of
 * locale needs a new table.
 */
#include "platform/terminal_glyphs.h"

#include <climits>
#include <cstdint>
#include <cwchar>

#include "core/text_codec.h"

namespace rl {

namespace {

// Line-drawing characters 179..218 by the arms they have: up, down, left,
// right. Used to pick the terminal's own line-drawing set when the locale
// cannot show the Unicode glyphs.
enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
// Indexed by ch - 179. Double lines have the same arms as single ones, so 186 (index 7) shares its
// mask with 179.
constexpr std::array<uint8_t, 40> kBoxArms = {
    kUp | kDown,         kUp | kDown | kLeft,  kUp | kDown | kLeft,  kUp | kDown | kLeft,   // 179
    kDown | kLeft,       kDown | kLeft,        kUp | kDown | kLeft,  kUp | kDown,           // 183
    kDown | kLeft,       kUp | kLeft,          kUp | kLeft,          kUp | kLeft,           // 187
    kDown | kLeft,       kUp | kRight,         kUp | kLeft | kRight, kDown | kLeft | kRight,  // 191
    kUp | kDown | kRight, kLeft | kRight,      kUp | kDown | kLeft | kRight, kUp | kDown | kRight,  // 195
    kUp | kDown | kRight, kUp | kRight,        kDown | kRight,       kUp | kLeft | kRight,  // 199
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,    kUp | kDown | kLeft | kRight,  // 203
    kUp | kLeft | kRight, kUp | kLeft | kRight, kDown | kLeft | kRight, kDown | kLeft | kRight,  // 207
    kUp | kRight,        kUp | kRight,         kDown | kRight,       kDown | kRight,        // 211
    kUp | kDown | kLeft | kRight, kUp | kDown | kLeft | kRight, kUp | kLeft, kDown | kRight,  // 215
};

chtype acsFallback(uint8_t ch) {
    if (ch >= 32 && ch < 127) return ch;
    if (ch >= 179 && ch <= 218) {
        switch (kBoxArms[static_cast<size_t>(ch - 179)]) {
            case kUp | kDown: return ACS_VLINE;
            case kLeft | kRight: return ACS_HLINE;
            case kDown | kRight: return ACS_ULCORNER;
            case kDown | kLeft: return ACS_URCORNER;
            case kUp | kRight: return ACS_LLCORNER;
            case kUp | kLeft: return ACS_LRCORNER;
            case kUp | kDown | kRight: return ACS_LTEE;
            case kUp | kDown | kLeft: return ACS_RTEE;
            case kDown | kLeft | kRight: return ACS_TTEE;
            case kUp | kLeft | kRight: return ACS_BTEE;
            // Only the masks with all four arms are left: 197, 206, 215 and 216.
            default: return ACS_PLUS;
        }
    }
    switch (ch) {
        case 0: case 255: return ' ';
        case 176: case 177: return ACS_CKBOARD;
        case 178: return ACS_BOARD;
        case 219: case 220: case 221: case 222: case 223: return ACS_BLOCK;
        case 4: return ACS_DIAMOND;
        case 7: case 249: case 250: case 254: return ACS_BULLET;
        case 16: case 26: return ACS_RARROW;
        case 17: case 27: return ACS_LARROW;
        case 24: case 30: return ACS_UARROW;
        case 25: case 31: return ACS_DARROW;
        case 156: return ACS_STERLING;
        case 227: return ACS_PI;
        case 241: return ACS_PLMINUS;
        case 242: return ACS_GEQUAL;
        case 243: return ACS_LEQUAL;
        case 248: return ACS_DEGREE;
        default: return '?';
    }
}

}  // namespace

GlyphTable glyphsForLocale() {
    GlyphTable glyphs{};
    for (int i = 0; i < 256; ++i) {
        Glyph& g = glyphs[static_cast<size_t>(i)];
        const auto wc = static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(i)));
        char buffer[MB_LEN_MAX];
        // A failed conversion leaves the state unspecified, so each character starts from a fresh
        // one.
        std::mbstate_t state{};
        // wcrtomb returns -1 for a character the locale cannot encode. The width must be 1 because
        // a grid cell is one column; wcwidth gives 0, 2 or -1 (not printable) for characters that
        // would break the grid.
        if (std::wcrtomb(buffer, wc, &state) != static_cast<size_t>(-1) && wcwidth(wc) == 1) {
            g.wide = true;
            g.wc = wc;
        } else {
            g.narrow = acsFallback(static_cast<uint8_t>(i));
        }
    }
    return glyphs;
}

}  // namespace rl
