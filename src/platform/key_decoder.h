// The bytes a terminal sends, turned into keys (core/key.h).
//
// Escape sequences are those of the keys the decoder was told about. An
// escape sequence may arrive split over several reads (a slow link): while
// the bytes held could still become a known sequence (or a control sequence
// still open), they are held back until the escape delay has passed since
// the last of them came; then the Esc counts as a key of its own and the
// bytes after it as typed. A complete control sequence of no known key is
// dropped whole, so that its letters never act as keys.
//
// Characters: UTF-8 (or, in a locale with another character set, its
// single-byte characters) mapped to code page 437; a character it lacks is
// dropped. A byte that cannot be UTF-8 (a stray continuation byte, a lead
// byte followed by something else, an overlong or out-of-range form) is
// dropped alone, and the bytes after it are decoded as they are. Enter for
// CR and LF, Backspace for BS and DEL, Ctrl+@ (NUL) is Key::CtrlAt.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/key.h"

namespace rl {

class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // How long bytes that could still become an escape sequence are held
    // back, unless ESCDELAY (milliseconds, as curses programs read it) says
    // otherwise.
    static constexpr std::chrono::milliseconds kDefaultEscapeDelay{250};
    // kDefaultEscapeDelay, or ESCDELAY from the environment when it is set
    // to a number of milliseconds.
    static std::chrono::milliseconds escapeDelayFromEnvironment();

    KeyDecoder(bool utf8, std::chrono::milliseconds escapeDelay) : utf8_(utf8), escapeDelay_(escapeDelay) {}

    // A key's escape sequence (beginning with Esc) and its key; the first
    // definition of a sequence counts.
    void addSequence(const std::string& sequence, Key key);

    // Bytes as they arrived at now; the keys they complete are appended to
    // keys.
    void feed(std::string_view bytes, Clock::time_point now, std::deque<Key>& keys);
    // Decodes what is held back as it stands once its deadline has passed.
    void expire(Clock::time_point now, std::deque<Key>& keys);
    // When what is held back is to be decoded as it stands; none when
    // nothing is held back.
    std::optional<Clock::time_point> deadline() const;

private:
    enum class Sequence { Known, Prefix, UnknownComplete, None };
    Sequence classify(std::string_view bytes, size_t& length) const;
    void decode(bool force, std::deque<Key>& keys);
    void character(char32_t c, std::deque<Key>& keys) const;

    bool utf8_;
    std::chrono::milliseconds escapeDelay_;
    std::vector<std::pair<std::string, Key>> sequences_;
    std::string held_;
    Clock::time_point lastArrival_{};
};

}  // namespace rl
