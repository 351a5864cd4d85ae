#include "core/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rl {
namespace {

TEST(Cp437, GlyphTableAndReverse) {
    EXPECT_EQ(cp437ToUnicode(176), U'\u2591');
    EXPECT_EQ(cp437ToUnicode(0), U' ');
    EXPECT_EQ(cp437ToUnicode(1), U'\u263A');
    EXPECT_EQ(cp437ToUnicode(127), U'\u2302');
    EXPECT_EQ(cp437ToUnicode(255), U'\u00A0');
    EXPECT_EQ(cp437ToUtf8("a\xB0\xDB\x82"), "a\u2591\u2588\u00E9");
    // Every character above ASCII has its own glyph and maps back to itself.
    for (int c = 128; c < 256; ++c) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(c))), c) << c;
    EXPECT_EQ(unicodeToCp437(U'A'), 'A');
    EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);  // the euro sign is not in code page 437
}

struct Utf8Case {
    std::string_view bytes;
    Utf8Char::Kind kind;
    size_t length;
    char32_t value;  // when Complete
};

TEST(Utf8, DecodesTheFirstCharacterOrSaysWhyNot) {
    using K = Utf8Char::Kind;
    const Utf8Case cases[] = {
        {"A", K::Complete, 1, U'A'},
        {"\x7f", K::Complete, 1, 0x7F},
        {"\xc2\x80", K::Complete, 2, 0x80},
        {"\xc3\xa9xyz", K::Complete, 2, 0xE9},  // only the first character
        {"\xdf\xbf", K::Complete, 2, 0x7FF},
        {"\xe0\xa0\x80", K::Complete, 3, 0x800},
        {"\xe2\x82\xac", K::Complete, 3, 0x20AC},
        {"\xed\x9f\xbf", K::Complete, 3, 0xD7FF},
        {"\xee\x80\x80", K::Complete, 3, 0xE000},
        {"\xf0\x90\x80\x80", K::Complete, 4, 0x10000},
        {"\xf4\x8f\xbf\xbf", K::Complete, 4, 0x10FFFF},
        {"\xe2\x82", K::Partial, 2, 0},
        {"\xf0", K::Partial, 1, 0},
        {"\xf0\x9f\x98", K::Partial, 3, 0},
        {"\x80", K::Invalid, 1, 0},              // a continuation byte alone
        {"\xbf\x80", K::Invalid, 1, 0},
        {"\xc0\xaf", K::Invalid, 1, 0},          // overlong '/'
        {"\xc1\xbf", K::Invalid, 1, 0},
        {"\xe0\x80\xaf", K::Invalid, 1, 0},      // overlong, three bytes
        {"\xe0\x9f", K::Invalid, 1, 0},          // overlong even before its end
        {"\xf0\x8f\xbf\xbf", K::Invalid, 1, 0},  // overlong, four bytes
        {"\xed\xa0\x80", K::Invalid, 1, 0},      // a surrogate
        {"\xed\xbf\xbf", K::Invalid, 1, 0},
        {"\xf4\x90\x80\x80", K::Invalid, 1, 0},  // above U+10FFFF
        {"\xf5\x80\x80\x80", K::Invalid, 1, 0},
        {"\xff", K::Invalid, 1, 0},
        {"\xe2\x41", K::Invalid, 1, 0},          // a lead byte followed by no continuation
        {"\xe2\x82\x41", K::Invalid, 1, 0},
        {"\xf0\x9f\x98\xc3", K::Invalid, 1, 0},
    };
    for (const Utf8Case& c : cases) {
        const Utf8Char u = decodeUtf8(c.bytes);
        const std::string shown = testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(u.kind, c.kind) << shown;
        EXPECT_EQ(u.length, c.length) << shown;
        if (c.kind == K::Complete) {
            EXPECT_EQ(u.value, c.value) << shown;
        }
    }
}

// Every character the encoder writes decodes back to itself, and every
// shorter beginning of it is only partial.
TEST(Utf8, EncoderAndDecoderAgreeOnEveryCharacter) {
    for (char32_t u = 0; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        std::string bytes;
        appendUtf8(bytes, u);
        const Utf8Char whole = decodeUtf8(bytes);
        ASSERT_EQ(whole.kind, Utf8Char::Kind::Complete) << static_cast<uint32_t>(u);
        ASSERT_EQ(whole.length, bytes.size()) << static_cast<uint32_t>(u);
        ASSERT_EQ(whole.value, u);
        for (size_t k = 1; k < bytes.size(); ++k) {
            const Utf8Char part = decodeUtf8(std::string_view(bytes).substr(0, k));
            ASSERT_EQ(part.kind, Utf8Char::Kind::Partial) << static_cast<uint32_t>(u) << " " << k;
            ASSERT_EQ(part.length, k);
        }
    }
}

}  // namespace
}  // namespace rl
