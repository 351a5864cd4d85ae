/*
 * Turns the text of the pin options into bit numbers, masks and line offsets. A pin map is first
 * split into one pin text per line, in Line order, without judging the pins themselves;
 * parseFtdiPins then resolves those texts to bits, and the resulting map converts line levels to
 * the adapter's byte. The lock input is handled apart: its level suffix is cut off first, and the
 * remaining pin text can then be looked up as a status pin or a GPIO offset. The functions keep no
 * state between calls, and bad option text ends in an exception or an empty optional.
 */
#include "ports/pin_map.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace rl {

namespace {

constexpr const char* kFt232rNames[8] = {"TXD", "RXD", "RTS#", "CTS#", "DTR#", "DSR#", "DCD#", "RI#"};

std::string upper(std::string s) {
    // std::toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool allDigits(const std::string& s) {
    // std::all_of is true for an empty range, so the empty text is ruled out first.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Entries may come in any order: each is stored at the index of the line it names, so
// "clock=3,data=4,..." puts "4" at data's index. Spaces around names and pins are dropped, and
// line names match in any case.
std::array<std::string, kLineCount> splitPinMap(const std::string& text) {
    static const std::string kForm = "use --pins=data=P,clock=P,enable=P,trigg=P";
    std::array<std::string, kLineCount> pins;
    std::array<bool, kLineCount> seen{};
    size_t from = 0;
    // The bound includes text.size(), so a text that ends in a comma yields one more, empty entry
    // and is refused, as is an empty text. After the last entry from is size + 1, which ends the
    // loop.
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = trimmed(text.substr(from, comma - from));
        from = comma + 1;
        if (item.empty()) throw std::invalid_argument("--pins has an empty entry: " + kForm);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("--pins entry '" + item + "' is not LINE=PIN: " + kForm);
        std::string line = trimmed(item.substr(0, eq));
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string pin = trimmed(item.substr(eq + 1));
        const auto found =
            std::find_if(kLines.begin(), kLines.end(), [&](Line l) { return line == lineName(l); });
        if (found == kLines.end()) {
            throw std::invalid_argument("--pins names an unknown line '" + line +
                                        "' (the lines are data, clock, enable and trigg)");
        }
        const size_t index = lineIndex(*found);
        if (seen[index]) throw std::invalid_argument("--pins gives the " + line + " line twice");
        if (pin.empty()) throw std::invalid_argument("--pins gives no pin for the " + line + " line");
        seen[index] = true;
        pins[index] = pin;
    }
    for (Line l : kLines) {
        if (!seen[lineIndex(l)]) {
            throw std::invalid_argument(std::string("--pins gives no pin for the ") + lineName(l) + " line: " + kForm);
        }
    }
    return pins;
}

// Tries the D form first, then each FT232R name as written and without its '#': "d4" gives 4, and
// both "rts#" and "RTS" give 2.
std::optional<int> ftdiPinBit(const std::string& name) {
    const std::string n = upper(trimmed(name));
    if (n.size() == 2 && n[0] == 'D' && n[1] >= '0' && n[1] <= '7') return n[1] - '0';
    for (int bit = 0; bit < 8; ++bit) {
        std::string known = kFt232rNames[bit];
        if (n == known) return bit;
        known.erase(std::remove(known.begin(), known.end(), '#'), known.end());
        if (n == known) return bit;
    }
    return std::nullopt;
}

std::string ftdiPinName(int bit) {
    // The mask keeps the index within the eight names.
    return "D" + std::to_string(bit) + " (" + kFt232rNames[bit & 7] + ")";
}

// Sets the bit of each line that is high and leaves all others 0. With the default wiring, data
// (D4) and enable (D1) high give 0x10 | 0x02 = 0x12.
uint8_t FtdiPinMap::byteOf(const LineLevels& lines) const {
    uint8_t b = 0;
    for (Line l : kLines) {
        if (lines[l]) b = static_cast<uint8_t>(b | (1u << bit[lineIndex(l)]));
    }
    return b;
}

// The default bits 4, 3, 1 and 0 give 0x1B.
uint8_t FtdiPinMap::outputMask() const {
    uint8_t m = 0;
    for (int b : bit) m = static_cast<uint8_t>(m | (1u << b));
    return m;
}

FtdiPinMap parseFtdiPins(const std::string& text) {
    FtdiPinMap map;
    if (text.empty()) return map;
    const std::array<std::string, kLineCount> pins = splitPinMap(text);
    for (size_t i = 0; i < kLineCount; ++i) {
        const std::optional<int> bit = ftdiPinBit(pins[i]);
        if (!bit) {
            throw std::invalid_argument("unknown FTDI pin '" + pins[i] + "' for the " + lineName(kLines[i]) +
                                        " line (use D0..D7, or TXD RXD RTS# CTS# DTR# DSR# DCD# RI#)");
        }
        // Compares only with the lines already parsed. The later entries of map.bit still hold
        // defaults, so checking them too would refuse data=D3,clock=D4 because clock's default is
        // D3.
        for (size_t j = 0; j < i; ++j) {
            if (map.bit[j] == *bit) {
                throw std::invalid_argument("FTDI pin " + ftdiPinName(*bit) + " is given for both the " +
                                            lineName(kLines[j]) + " and the " + lineName(kLines[i]) + " line");
            }
        }
        map.bit[i] = *bit;
    }
    return map;
}

// Splits at the last colon. "D5:low" gives pin D5 with low meaning locked; "gpiochip0:17" stays
// whole; "gpiochip0:17:low" gives pin "gpiochip0:17", because the part before its last colon has a
// colon itself and so is not taken for a bare chip.
LockPin parseLockPin(const std::string& text) {
    LockPin lock;
    lock.pin = trimmed(text);
    const size_t colon = lock.pin.rfind(':');
    // A GPIO line of a chip (gpiochip0:17, gpiochip0:GPIO24) has a colon of
    // its own: after it comes the line, and a level only after a second one.
    const std::string after = colon == std::string::npos ? std::string() : upper(trimmed(lock.pin.substr(colon + 1)));
    const std::string before = colon == std::string::npos ? std::string() : lock.pin.substr(0, colon);
    const bool chip = before.find(':') == std::string::npos &&
                      (before.rfind("gpiochip", 0) == 0 || before.rfind("/dev/", 0) == 0);
    const bool line = after != "LOW" && after != "HIGH" && chip;
    if (colon != std::string::npos && !line) {
        const std::string level = upper(trimmed(lock.pin.substr(colon + 1)));
        if (level == "LOW") {
            lock.lowMeansLocked = true;
        } else if (level != "HIGH") {
            throw std::invalid_argument("--lock=" + text + ": after the pin, ':low' says that a low level means locked");
        }
        lock.pin = trimmed(lock.pin.substr(0, colon));
    }
    // Checked after the level is cut off, so that ":low" alone is refused too.
    if (lock.pin.empty()) throw std::invalid_argument("--lock needs the input pin, as in --lock=13 or --lock=D5:low");
    return lock;
}

StatusPin parallelStatusPin(const std::string& pin) {
    // The status register: nError on S3 (pin 15), Select on S4 (13), PaperOut
    // on S5 (12), nAck on S6 (10), Busy on S7 (11, inverted by the port).
    static constexpr StatusPin kPins[] = {
        {10, 0x40, false}, {11, 0x80, true}, {12, 0x20, false}, {13, 0x10, false}, {15, 0x08, false}};
    const std::string p = trimmed(pin);
    for (const StatusPin& s : kPins) {
        // The texts are compared, not numbers, so "013" does not match pin 13.
        if (p == std::to_string(s.pin)) return s;
    }
    throw std::invalid_argument("the parallel port's lock input '" + p +
                                "' is not one of its status pins 10, 11, 12, 13 and 15");
}

std::optional<unsigned> gpioOffset(const std::string& pin) {
    const std::string p = trimmed(pin);
    // Six digits at most keep std::stoul and the cast in range; a longer number gives nullopt,
    // just as a line name does.
    if (!allDigits(p) || p.size() > 6) return std::nullopt;
    return static_cast<unsigned>(std::stoul(p));
}

}  // namespace rl
