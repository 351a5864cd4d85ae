#include "core/key.h"

#include <gtest/gtest.h>

#include "support/keys.h"

namespace rl {
namespace {

using test::ch;

// The two ways a key is tested: as the very key, and by its code, which a
// key without a character code and the character with the same code both
// pass.
TEST(Key, TheKeyItselfOrItsCode) {
    const struct {
        Key key, other;
        bool is;
    } same[] = {
        {ch('1'), ch('1'), true},
        {ch('S'), ch('s'), false},                    // case matters
        {Key::scan('x'), ch('x'), false},             // a scan code is no character
        {Key(), ch('x'), false},
        {ch(' '), Key::Space, true},
        {ch('\r'), Key::Enter, true},
        {Key::F1, Key::scan(59), true},
        {Key(), Key(), true},
    };
    for (const auto& c : same) EXPECT_EQ(c.key.is(c.other), c.is) << testing::PrintToString(c.key);

    const struct {
        Key key;
        int code;
        bool passes;
    } byCode[] = {
        {Key::F1, 59, true},     {ch(';'), 59, true},        {ch('A'), 65, true},      {ch('a'), 65, false},
        {Key(), 0, false},       {Key::F12, 134, true},      {ch('\xb0'), 176, true},  // codes above 127
        {Key::Down, 80, true},   {ch('P'), 80, true},        {Key::Esc, 27, true},
    };
    for (const auto& c : byCode) EXPECT_EQ(c.key.codeIs(c.code), c.passes) << testing::PrintToString(c.key);

    // By the code of a named key; no key has no code to pass.
    EXPECT_TRUE(ch('A').codeIs(Key::F7));
    EXPECT_TRUE(Key::F7.codeIs(Key::F7));
    EXPECT_FALSE(Key::scan(0).codeIs(Key()));
    EXPECT_FALSE(ch('\0').codeIs(Key()));
}

// What the key keeps: whether it is one, its kind and its code.
TEST(Key, KindAndCode) {
    EXPECT_TRUE(Key().isNone());
    EXPECT_FALSE(Key().isCharacter() || Key().isScan());
    EXPECT_TRUE(ch('\0').isCharacter());
    EXPECT_FALSE(ch('\0').isNone());
    EXPECT_TRUE(Key::CtrlAt.isScan());
    EXPECT_EQ(ch('\xff').code(), 255);
    EXPECT_EQ(Key::scan(255).code(), 255);
    EXPECT_NE(ch('\xff'), Key::scan(255));
}

// F1 .. F12 and Shift+F1 .. Shift+F12 by number, and which keys are function
// keys.
TEST(Key, FunctionKeys) {
    const Key f[] = {Key::F1, Key::F2, Key::F3, Key::F4, Key::F5, Key::F6,
                     Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
    const Key shifted[] = {Key::ShiftF1, Key::ShiftF2, Key::ShiftF3, Key::ShiftF4,  Key::ShiftF5,  Key::ShiftF6,
                           Key::ShiftF7, Key::ShiftF8, Key::ShiftF9, Key::ShiftF10, Key::ShiftF11, Key::ShiftF12};
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(Key::function(n), f[n - 1]) << n;
        EXPECT_EQ(Key::shiftFunction(n), shifted[n - 1]) << n;
        EXPECT_TRUE(f[n - 1].isFunctionKey()) << n;
        EXPECT_FALSE(shifted[n - 1].isFunctionKey()) << n;
    }
    for (int n : {0, 13, -1}) {
        EXPECT_TRUE(Key::function(n).isNone()) << n;
        EXPECT_TRUE(Key::shiftFunction(n).isNone()) << n;
    }
    // The character with a function key's code is no function key.
    EXPECT_FALSE(ch(';').isFunctionKey());
    EXPECT_FALSE(Key().isFunctionKey());
}

}  // namespace
}  // namespace rl
