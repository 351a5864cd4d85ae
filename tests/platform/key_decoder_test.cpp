/*
 * Feeds a key decoder scripted bytes at made-up times and checks the keys that come out. Each case
 * gets a fresh decoder knowing a few escape sequences, and a helper replays the arrivals, letting
 * pending input time out before each one and once more at the end. No case sleeps, since the
 * decoder is told the time with every call. The cases cover split sequences, the configurable
 * escape delay and malformed UTF-8.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/key.h"
#include "support/keys.h"

namespace rl {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;
using test::ch;

// Up is registered under two sequences, so either form must give the same key.
KeyDecoder xterm(std::chrono::milliseconds delay = KeyDecoder::kDefaultEscapeDelay) {
    KeyDecoder d(true, delay);
    d.addSequence("\033OA", Key::Up);
    d.addSequence("\033[A", Key::Up);
    d.addSequence("\033[18~", Key::F7);
    d.addSequence("\033[1;5D", Key::CtrlLeft);
    d.addSequence("\033OM", Key::Enter);
    return d;
}

// Bytes arriving at given times (ms from the start), then the clock at a
// final time; the keys that came out.
struct Arrival {
    int at;
    std::string bytes;
};
// The decoder is taken by value, so nothing left pending in one case reaches the next.
std::vector<Key> decode(KeyDecoder d, const std::vector<Arrival>& arrivals, int endMs) {
    const Clock::time_point t0{};
    std::deque<Key> keys;
    for (const Arrival& a : arrivals) {
        // Expiring comes before feeding: with a lone Esc at 0 and OA at 300 ms, the 250 ms delay
        // has run out, so Esc is delivered first and OA is read as two letters.
        d.expire(t0 + std::chrono::milliseconds(a.at), keys);
        d.feed(a.bytes, t0 + std::chrono::milliseconds(a.at), keys);
    }
    // With endMs equal to the last arrival no further time passes, so such cases show keys that
    // are delivered without waiting.
    d.expire(t0 + std::chrono::milliseconds(endMs), keys);
    return {keys.begin(), keys.end()};
}

using Keys = std::vector<Key>;

// The delay runs from the latest bytes, not from the Esc: pieces at 0, 150 and 300 ms still make
// Up, as each gap is under 250 ms. The limit itself counts as expired: nothing at 249, Esc at 250.
TEST(KeyDecoder, EscapeSequencesSplitWithinTheDelayStayWhole) {
    const Key up = Key::Up;
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        int end;
        Keys keys;
    } cases[] = {
        {"in one piece", {{0, "\033OA"}}, 0, {up}},
        {"Esc, 200 ms, OA", {{0, "\033"}, {200, "OA"}}, 1000, {up}},
        {"Esc, 150 ms, [, 150 ms, A", {{0, "\033"}, {150, "["}, {300, "A"}}, 1000, {up}},
        {"a longer one in three pieces", {{0, "\033[1"}, {100, "8"}, {240, "~"}}, 1000, {Key::F7}},
        {"Esc alone, not before the delay", {{0, "\033"}}, 249, {}},
        {"Esc alone, at the delay", {{0, "\033"}}, 250, {Key::Esc}},
        {"Esc, 300 ms, OA: too late", {{0, "\033"}, {300, "OA"}}, 1000, {Key::Esc, ch('O'), ch('A')}},
        {"two Esc", {{0, "\033\033"}}, 1000, {Key::Esc, Key::Esc}},
        {"Esc and a letter", {{0, "\033x"}}, 0, {Key::Esc, ch('x')}},
        {"a control sequence of no known key is dropped whole", {{0, "\033[1;3A" "b"}}, 0, {ch('b')}},
        {"a control key after a character", {{0, "a\033[1;5D"}}, 0, {ch('a'), Key::CtrlLeft}},
        {"keypad Enter", {{0, "\033OM"}}, 0, {Key::Enter}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(xterm(), c.arrivals, c.end), c.keys) << c.what;
}

TEST(KeyDecoder, TheUsersEscapeDelayReplacesTheDefault) {
    EXPECT_EQ(decode(xterm(50ms), {{0, "\033"}, {150, "OA"}}, 1000), (Keys{Key::Esc, ch('O'), ch('A')}));
    EXPECT_EQ(decode(xterm(1000ms), {{0, "\033"}, {900, "OA"}}, 2000), (Keys{Key::Up}));

    const char* before = std::getenv("ESCDELAY");
    // Copied because changing the environment may invalidate the pointer getenv returned;
    // afterwards that pointer is only compared with null.
    const std::string saved = before != nullptr ? before : "";
    ::unsetenv("ESCDELAY");
    EXPECT_EQ(KeyDecoder::escapeDelayFromEnvironment(), 250ms);
    ::setenv("ESCDELAY", "40", 1);
    EXPECT_EQ(KeyDecoder::escapeDelayFromEnvironment(), 40ms);
    ::setenv("ESCDELAY", "soon", 1);
    // Text that is not a number falls back to the default.
    EXPECT_EQ(KeyDecoder::escapeDelayFromEnvironment(), 250ms);
    if (before != nullptr) {
        ::setenv("ESCDELAY", saved.c_str(), 1);
    } else {
        ::unsetenv("ESCDELAY");
    }
}

// An invalid byte is dropped alone; what follows it in the same burst is
// decoded.
TEST(KeyDecoder, InvalidUtf8DropsOneByteAndKeepsTheRest) {
    struct Case {
        const char* what;
        // Some literals are split because a hex escape swallows every hex digit after it, so a
        // following a or b would join the byte.
        std::string bytes;
        Keys keys;
    } cases[] = {
        {"a byte no form starts with", "\xff" "ab", {ch('a'), ch('b')}},
        {"a stray continuation byte", "a\x80" "b", {ch('a'), ch('b')}},
        {"a lead byte followed by a letter", "\xe2(b", {ch('('), ch('b')}},
        {"an overlong form", "\xc0\xaf" "x", {ch('x')}},
        {"a surrogate", "\xed\xa0\x80" "y", {ch('y')}},
        {"valid ones around an invalid one", "\xc3\xa9\xfe\xe2\x96\x91", {ch('\x82'), ch('\xb0')}},
        {"a character code page 437 lacks", "\xe2\x82\xac" "z", {ch('z')}},
        {"an invalid byte before an escape sequence", "\xff\033OA", {Key::Up}},
    };
    // Expected characters are code page 437 codes: the UTF-8 pair C3 A9 comes out as 82.
    for (const Case& c : cases) EXPECT_EQ(decode(xterm(), {{0, c.bytes}}, 0), c.keys) << c.what;
    // A character split over two reads waits for its rest.
    EXPECT_EQ(decode(xterm(), {{0, "\xc3"}, {10, "\xa9"}}, 10), Keys{ch('\x82')});
    // One whose rest never comes is dropped at the delay.
    EXPECT_EQ(decode(xterm(), {{0, "a\xc3"}}, 1000), Keys{ch('a')});
}

}  // namespace
}  // namespace rl
