// A key as the program reads it: no key, a key with a character code (code
// page 437, 0 .. 255), or a key without one, known by its PC scan code. The
// named keys below are the one table of key codes in the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace rl {

class Key {
public:
    // No key.
    constexpr Key() = default;
    static constexpr Key character(unsigned char code) { return Key(Kind::Character, code); }
    static constexpr Key scan(unsigned char code) { return Key(Kind::Scan, code); }

    // Keys with a character code.
    static const Key CtrlC, Backspace, Tab, Enter, Esc, Space;
    // Keys without one. Ctrl+@ (Ctrl+2) sends character 0 and counts as a
    // key without a character code.
    static const Key CtrlAt, ShiftTab, Keypad5;
    static const Key F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12;
    static const Key ShiftF1, ShiftF2, ShiftF3, ShiftF4, ShiftF5, ShiftF6, ShiftF7, ShiftF8, ShiftF9, ShiftF10,
        ShiftF11, ShiftF12;
    static const Key Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del;
    static const Key CtrlUp, CtrlDown, CtrlLeft, CtrlRight, CtrlHome, CtrlEnd, CtrlPgUp, CtrlPgDn, CtrlIns, CtrlDel;

    // F1 .. F12 and Shift+F1 .. Shift+F12 for n = 1 .. 12; no key otherwise.
    static constexpr Key function(int n);
    static constexpr Key shiftFunction(int n);

    constexpr bool isNone() const { return kind_ == Kind::None; }
    constexpr bool isCharacter() const { return kind_ == Kind::Character; }
    constexpr bool isScan() const { return kind_ == Kind::Scan; }
    // The character code or the scan code; 0 for no key.
    constexpr int code() const { return code_; }

    // The same key: a key without a character code never is a character,
    // and case matters.
    constexpr bool is(Key other) const { return *this == other; }
    // Whether its character code or its scan code is code, so that a key
    // without a character code and the character with that code both pass
    // (F1, scan code 59, and ';'). No key never passes.
    constexpr bool codeIs(int code) const { return kind_ != Kind::None && code_ == code; }
    // codeIs(other.code()) for a key other than no key.
    constexpr bool codeIs(Key other) const { return !other.isNone() && codeIs(other.code()); }
    // F1 .. F12.
    constexpr bool isFunctionKey() const;

    constexpr bool operator==(const Key&) const = default;

private:
    enum class Kind : std::uint8_t { None, Character, Scan };
    constexpr Key(Kind kind, unsigned char code) : kind_(kind), code_(code) {}

    Kind kind_ = Kind::None;
    std::uint8_t code_ = 0;
};

inline constexpr Key Key::CtrlC = character(3), Key::Backspace = character(8), Key::Tab = character(9),
                     Key::Enter = character(13), Key::Esc = character(27), Key::Space = character(32);

inline constexpr Key Key::CtrlAt = scan(3), Key::ShiftTab = scan(15), Key::Keypad5 = scan(76);
inline constexpr Key Key::F1 = scan(59), Key::F2 = scan(60), Key::F3 = scan(61), Key::F4 = scan(62),
                     Key::F5 = scan(63), Key::F6 = scan(64), Key::F7 = scan(65), Key::F8 = scan(66),
                     Key::F9 = scan(67), Key::F10 = scan(68), Key::F11 = scan(133), Key::F12 = scan(134);
inline constexpr Key Key::ShiftF1 = scan(84), Key::ShiftF2 = scan(85), Key::ShiftF3 = scan(86),
                     Key::ShiftF4 = scan(87), Key::ShiftF5 = scan(88), Key::ShiftF6 = scan(89),
                     Key::ShiftF7 = scan(90), Key::ShiftF8 = scan(91), Key::ShiftF9 = scan(92),
                     Key::ShiftF10 = scan(93), Key::ShiftF11 = scan(135), Key::ShiftF12 = scan(136);
inline constexpr Key Key::Home = scan(71), Key::Up = scan(72), Key::PgUp = scan(73), Key::Left = scan(75),
                     Key::Right = scan(77), Key::End = scan(79), Key::Down = scan(80), Key::PgDn = scan(81),
                     Key::Ins = scan(82), Key::Del = scan(83);
inline constexpr Key Key::CtrlLeft = scan(115), Key::CtrlRight = scan(116), Key::CtrlEnd = scan(117),
                     Key::CtrlPgDn = scan(118), Key::CtrlHome = scan(119), Key::CtrlPgUp = scan(132),
                     Key::CtrlUp = scan(141), Key::CtrlDown = scan(145), Key::CtrlIns = scan(146),
                     Key::CtrlDel = scan(147);

namespace detail {
inline constexpr Key kFunctionKeys[] = {Key::F1, Key::F2, Key::F3, Key::F4,  Key::F5,  Key::F6,
                                        Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
inline constexpr Key kShiftFunctionKeys[] = {Key::ShiftF1, Key::ShiftF2, Key::ShiftF3,  Key::ShiftF4,
                                             Key::ShiftF5, Key::ShiftF6, Key::ShiftF7,  Key::ShiftF8,
                                             Key::ShiftF9, Key::ShiftF10, Key::ShiftF11, Key::ShiftF12};
inline constexpr int kFunctionKeyCount = sizeof kFunctionKeys / sizeof kFunctionKeys[0];
}  // namespace detail

constexpr Key Key::function(int n) {
    return n >= 1 && n <= detail::kFunctionKeyCount ? detail::kFunctionKeys[n - 1] : Key();
}

constexpr Key Key::shiftFunction(int n) {
    return n >= 1 && n <= detail::kFunctionKeyCount ? detail::kShiftFunctionKeys[n - 1] : Key();
}

constexpr bool Key::isFunctionKey() const {
    for (const Key k : detail::kFunctionKeys) {
        if (is(k)) return true;
    }
    return false;
}

// Keys by name, as the web panel sends them: "F1" .. "F12", "Up", "Down",
// "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Enter",
// "Esc", "Backspace", "Tab", "Space", "CtrlC", or one printable ASCII
// character ("x", "1", "."). No key for any other name.
Key keyNamed(std::string_view name);

}  // namespace rl
