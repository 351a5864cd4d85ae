/*
 * Converts characters between code page 437, Unicode and UTF-8. Both directions rest on one
 * 256-entry glyph table: going out, a byte indexes it directly; coming in, a map built from its
 * upper half is searched by glyph. The decoder lets the lead byte fix the length, checks each
 * following byte against that lead, and only then puts the payload bits together. Apart from the
 * reverse map, built on first use, nothing is kept between calls, so a caller must hold the bytes
 * of a partial character itself.
 */
#include "core/text_codec.h"

#include <array>
#include <map>

namespace rl {

namespace {

// Each code page 437 character's glyph.
constexpr std::array<char32_t, 256> kCp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 0
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 16
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 128
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 144
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // 160
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // 176
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // 192
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // 208
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // 224
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // 240
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The length of the UTF-8 form that starts with lead, or 0 when no form
// starts with it.
size_t utf8Length(unsigned char lead) {
    // C0 and C1 are left out because they could only start overlong two-byte forms, and F5 to FF
    // because they would go beyond U+10FFFF. Stray continuation bytes, 80 to BF, fall through to 0
    // as well.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the byte at position i (1-based within the form) can follow lead:
// a continuation byte, narrowed for the second byte so that no overlong
// form, surrogate or value beyond U+10FFFF gets through.
bool continues(unsigned char lead, size_t i, unsigned char b) {
    if ((b & 0xC0) != 0x80) return false;
    if (i != 1) return true;
    // E0 80..9F would encode values below U+0800, which fit two bytes; ED A0 would begin the
    // surrogates at U+D800; F0 80..8F would stay below U+10000; F4 90 would begin at U+110000.
    switch (lead) {
        case 0xE0: return b >= 0xA0;
        case 0xED: return b < 0xA0;
        case 0xF0: return b >= 0x90;
        case 0xF4: return b < 0x90;
        default: return true;
    }
}

}  // namespace

char32_t cp437ToUnicode(uint8_t ch) { return kCp437[ch]; }

// Picks the shortest form by range, then cuts the value into six-bit groups from the top. U+2591
// takes three bytes: E0|02, 80|16, 80|11 in hex, giving E2 96 91.
void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    // The cast matters where char is signed: byte B0 would otherwise become a negative index.
    for (const char c : cp437) appendUtf8(out, kCp437[static_cast<uint8_t>(c)]);
    return out;
}

int unicodeToCp437(char32_t u) {
    if (u >= 32 && u < 127) return static_cast<int>(u);
    static const std::map<char32_t, int> reverse = [] {
        std::map<char32_t, int> m;
        // Only codes 128 to 255 enter the map, so the glyphs of 1 to 31 and 127 give -1.
        for (int i = 128; i < 256; ++i) m.emplace(kCp437[static_cast<size_t>(i)], i);
        return m;
    }();
    const auto it = reverse.find(u);
    return it == reverse.end() ? -1 : it->second;
}

Utf8Char decodeUtf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {Utf8Char::Kind::Complete, 1, lead};
    const size_t n = utf8Length(lead);
    if (n == 0) return {Utf8Char::Kind::Invalid, 1, 0};
    size_t have = 1;
    // Bytes at hand are checked before the length is judged: E2 41 is Invalid at once, whereas E2
    // 82 alone is Partial with length 2.
    for (; have < n && have < bytes.size(); ++have) {
        if (!continues(lead, have, static_cast<unsigned char>(bytes[have]))) return {Utf8Char::Kind::Invalid, 1, 0};
    }
    if (have < n) return {Utf8Char::Kind::Partial, have, 0};
    // The lead carries 5, 4 or 3 payload bits in forms of 2, 3 or 4 bytes, and each later byte
    // adds six. E2 82 AC builds up as 2, 82, 20AC in hex.
    char32_t u = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < n; ++i) u = (u << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return {Utf8Char::Kind::Complete, n, u};
}

}  // namespace rl
