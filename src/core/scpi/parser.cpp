/*
 * Parses one SCPI program message into a list of commands, stopping at the first error. A single
 * cursor moves forward through the text: run takes the units between ';', unit reads a header,
 * resolve finds it in the command table, and params and element read what follows and check it
 * against the entry's rule. The current header path lives as long as the Parser, so a later unit
 * can leave out the nodes an earlier one named. Numbers are kept as decimal digits and an
 * exponent, never as a double, so that suffixes and the rounding in Number::scaled work exactly.
 */
#include "core/scpi/parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "core/number_scan.h"
#include "core/scpi/errors.h"

namespace rl::scpi {

namespace {

constexpr std::size_t kMaxMnemonic = 12;        // IEEE 488.2: a mnemonic's length
// Counted from the first nonzero digit on. The error text in decimal() spells out the same 255, so
// change both together.
constexpr std::size_t kMaxSignificant = 255;    // significant digits of a mantissa
constexpr std::int64_t kMaxExponent = 32000;    // an exponent's magnitude
// Exponent digits are accumulated up to this cap. It has to stay above kMaxExponent, so that a
// capped value still fails the range check, and small enough that ten times it plus 9 fits in 64
// bits.
constexpr std::int64_t kExponentSaturation = 1'000'000;

// Every control byte counts as white space except the newline. A NUL is white too, and peek() also
// returns 0 past the end, so loops over white space must test for the end separately.
bool isWhite(unsigned char c) { return c <= 32 && c != '\n'; }
bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isMnemonicChar(unsigned char c) { return isAlpha(c) || isDigit(c) || c == '_'; }
// A byte that no syntax element takes outside a string.
bool isInvalid(unsigned char c) {
    return c > 126 || (c > 32 && std::string_view("!$%&<=>@[\\]^`{|}~").find(static_cast<char>(c)) !=
                                     std::string_view::npos);
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool sameLetters(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes its length from a alone and would
    // otherwise read past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string byteText(unsigned char c) {
    char buf[16];
    if (c > 32 && c < 127) {
        std::snprintf(buf, sizeof buf, "'%c'", c);
    } else {
        std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    }
    return buf;
}

// Text of the client's quoted in a reason: at most 32 bytes of it, "..."
// after it when cut (the text is ASCII: headers, words and suffixes).
std::string clip(std::string_view text) {
    constexpr std::size_t kMax = 32;
    if (text.size() <= kMax) return std::string(text);
    return std::string(text.substr(0, kMax)) + "...";
}

struct Suffix {
    std::string_view name;
    Unit unit;
    int exponent;  // the multiplier's power of ten
};
// M means mega before HZ but milli before S, so a suffix is looked up as a whole name and never
// split into multiplier and unit. MHZ and MAHZ mean the same.
constexpr std::array<Suffix, 9> kSuffixes{{
    {"HZ", Unit::Hertz, 0},
    {"KHZ", Unit::Hertz, 3},
    {"MHZ", Unit::Hertz, 6},
    {"MAHZ", Unit::Hertz, 6},
    {"GHZ", Unit::Hertz, 9},
    {"S", Unit::Second, 0},
    {"MS", Unit::Second, -3},
    {"US", Unit::Second, -6},
    {"DBM", Unit::DecibelMilliwatt, 0},
}};

std::string unitText(Unit unit, bool plural) {
    switch (unit) {
        case Unit::Hertz: return plural ? "frequencies (HZ, KHZ, MHZ, GHZ)" : "a frequency (HZ, KHZ, MHZ, GHZ)";
        case Unit::Second: return plural ? "times (S, MS, US)" : "a time (S, MS, US)";
        case Unit::DecibelMilliwatt: return plural ? "levels in DBM" : "a level in DBM";
        case Unit::None: break;
    }
    return plural ? "numbers" : "a number";
}

// What a parameter takes, for a reason: "a frequency (HZ, KHZ, MHZ, GHZ),
// MINimum, MAXimum, UP or DOWN".
std::string describe(const ParamRule& p) {
    // The items are gathered first because the joining word depends on which one is last: A, B and
    // C become "A, B or C". The words come in the order of their bits, and a Boolean's 1 and 0
    // follow them.
    std::vector<std::string> items;
    if (p.kind == ParamRule::Kind::Number) {
        items.push_back(p.maxCount > 1 ? "1 to " + std::to_string(p.maxCount) + " " + unitText(p.unit, true)
                                       : unitText(p.unit, false));
    }
    for (int b = 0; b < kWordCount; ++b) {
        if (p.words & (1u << b)) items.emplace_back(wordName(1u << b));
    }
    if (p.kind == ParamRule::Kind::Boolean) {
        items.emplace_back("1");
        items.emplace_back("0");
    }
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    if (p.optional) out += ", or nothing";
    return out;
}

// What went wrong, passed up as std::optional<Fail>: nullopt means success. The first failure
// returns through each caller to run(), which makes it the message's error.
struct Fail {
    int code;
    std::string reason;
};

// Serves one message: the cursor and the path start fresh with the object and are never reset. It
// holds only a view, so the text has to outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Commands read before an error stay in the result, and the failing one is left out. An empty
    // or all-white message gives no commands and no error, and a single ';' at the end is
    // accepted.
    Message run() {
        Message out;
        skipWhite();
        while (!atEnd()) {
            Command command;
            if (auto f = unit(command)) {
                out.error = Error{f->code, std::move(f->reason)};
                return out;
            }
            out.commands.push_back(std::move(command));
            skipWhite();
            if (atEnd()) break;
            // unit() leaves only the end or a ';' behind a parameter.
            ++i_;
            skipWhite();
            // Caught here because unit() would otherwise report "A;;B" as a header that starts
            // with ';'.
            if (!atEnd() && peek() == ';') {
                out.error = Error{err::kSyntax, "no command between two ';'"};
                return out;
            }
        }
        return out;
    }

private:
    bool atEnd() const { return i_ >= s_.size(); }
    // Returns 0 past the end, which a real NUL byte also gives; where the difference matters,
    // has() or atEnd() is asked as well.
    unsigned char peek(std::size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? static_cast<unsigned char>(s_[i_ + ahead]) : 0;
    }
    bool has(std::size_t ahead = 0) const { return i_ + ahead < s_.size(); }
    void skipWhite() {
        while (!atEnd() && isWhite(peek())) ++i_;
    }
    // The end of a unit: nothing left, or a ';'.
    bool atUnitEnd() const { return atEnd() || peek() == ';'; }

    // A byte that is invalid anywhere outside a string is reported as such, whatever error the
    // caller had in mind; code and reason apply only to bytes that are legal elsewhere.
    Fail unexpected(unsigned char c, int code, std::string reason) const {
        if (isInvalid(c)) return {err::kInvalidCharacter, byteText(c)};
        return {code, std::move(reason)};
    }

    // One program message unit: a header and its parameters.
    std::optional<Fail> unit(Command& command) {
        const std::size_t start = i_;
        std::vector<std::string_view> mnemonics;
        bool common = false, absolute = false, tooMany = false;
        if (peek() == '*') {
            common = true;
            ++i_;
        } else if (peek() == ':') {
            absolute = true;
            ++i_;
        }
        while (true) {
            if (!has() || !isAlpha(peek())) {
                // run() calls unit() only with text left, so the end can be met here only after a
                // '*' or ':' was taken, and s_[i_ - 1] is that byte.
                if (!has()) return Fail{err::kSyntax, "a header ends in '" + std::string(1, s_[i_ - 1]) + "'"};
                if (i_ == start) return unexpected(peek(), err::kSyntax, "a header starts with " + byteText(peek()));
                return unexpected(peek(), err::kSyntax, byteText(peek()) + " where a mnemonic begins");
            }
            const std::size_t m = i_;
            while (has() && isMnemonicChar(peek())) ++i_;
            if (i_ - m > kMaxMnemonic) {
                return Fail{err::kMnemonicTooLong, clip(s_.substr(m, i_ - m))};
            }
            // Mnemonics beyond the limit are still scanned, so their lengths are checked and the
            // error can show the header from its start, but they are not stored. tooMany then
            // makes the header undefined without a search.
            if (mnemonics.size() < kMaxHeaderNodes) {
                mnemonics.push_back(s_.substr(m, i_ - m));
            } else {
                tooMany = true;
            }
            // A common header has one mnemonic, so "*CLS:X" stops at the ':' and fails the
            // separator check below.
            if (!common && has() && peek() == ':') {
                ++i_;
                continue;
            }
            break;
        }
        command.query = has() && peek() == '?';
        if (command.query) ++i_;
        // Holds the header as sent, with a leading '*' or ':' and the '?' of a query, since the
        // reasons quote it.
        command.header = std::string(s_.substr(start, i_ - start));
        if (has() && !isWhite(peek()) && peek() != ';') {
            return unexpected(peek(), err::kHeaderSeparator, byteText(peek()) + " after " + command.header);
        }
        const CommandEntry* entry = tooMany ? nullptr : resolve(mnemonics, common, absolute);
        // Only here can the header be of any length, hence the clip; the reasons below quote one
        // that matched a table entry.
        if (entry == nullptr) return Fail{err::kUndefinedHeader, clip(command.header)};
        if (command.query && !entry->query) return Fail{err::kUndefinedHeader, command.header + " has no query"};
        if (!command.query && !entry->command) {
            return Fail{err::kUndefinedHeader, command.header + " is a query only: " + command.header + "?"};
        }
        command.entry = entry;
        // The two forms of a header have separate rules, so a query may take a parameter that the
        // command does not, and the reverse.
        return params(command, command.query ? entry->queryParam : entry->commandParam);
    }

    // The table entry the mnemonics name from the current path (from the
    // root when absolute), and the path after it; nullptr when none.
    const CommandEntry* resolve(const std::vector<std::string_view>& mnemonics, bool common, bool absolute) {
        for (const CommandEntry& entry : commandTable()) {
            const HeaderPattern& p = headerPattern(entry);
            if (p.common != common || p.count == 0) continue;
            if (common) {
                // Returns without touching path_: a common command between two others leaves the
                // current path as it was.
                if (mnemonicMatches(p.nodes[0].spellings[0], mnemonics[0])) return &entry;
                continue;
            }
            const std::vector<std::string_view>& base = absolute ? kRoot : path_;
            if (static_cast<std::size_t>(p.count) < base.size()) continue;
            bool prefix = true;
            // The path holds each node's first spelling, not what the client typed, so a plain
            // comparison is enough whether the earlier header was sent in a short or a long form.
            for (std::size_t k = 0; k < base.size() && prefix; ++k) prefix = p.nodes[k].spellings[0] == base[k];
            if (!prefix) continue;
            // Each mnemonic takes the next node it spells; optional nodes
            // before it may be passed over. No node repeats a spelling of a
            // node after it, so the first one that matches is the one.
            int k = static_cast<int>(base.size());
            // The index of the node that the last mnemonic but one matched; it stays -1 for a
            // header of one mnemonic. The new path runs up to this node.
            int lastButOne = -1;
            bool ok = true;
            for (std::size_t m = 0; m < mnemonics.size() && ok; ++m) {
                ok = false;
                while (k < p.count) {
                    const HeaderNode& node = p.nodes[k];
                    const bool spelled =
                        std::any_of(node.spellings, node.spellings + node.spellingCount,
                                    [&](std::string_view sp) { return mnemonicMatches(sp, mnemonics[m]); });
                    // The node is used up whether it matched or was passed over, so the next
                    // mnemonic starts at the one after it.
                    ++k;
                    if (spelled) {
                        ok = true;
                        if (m + 2 == mnemonics.size()) lastButOne = k - 1;
                        break;
                    }
                    if (!node.optional) break;
                }
            }
            // Nodes left over after the last mnemonic are acceptable only if all of them are
            // optional.
            for (int r = k; r < p.count && ok; ++r) ok = p.nodes[r].optional;
            if (!ok) continue;
            // The path changes only after a full match, because base refers to path_ while
            // candidates are being tried. For nodes A, optional B, C and D, "A:C:D" matches C at
            // index 2, so the path becomes A, B, C with the skipped node included, and a following
            // "E" is looked up below C. A relative header of one mnemonic keeps the path.
            if (absolute) path_.clear();
            if (lastButOne >= 0) {
                path_.clear();
                for (int r = 0; r <= lastButOne; ++r) path_.push_back(p.nodes[r].spellings[0]);
            }
            return &entry;
        }
        return nullptr;
    }

    // The parameters after a header, up to the end of the unit.
    std::optional<Fail> params(Command& command, const ParamRule& rule) {
        skipWhite();
        std::size_t count = 0;
        if (!atUnitEnd()) {
            if (rule.kind == ParamRule::Kind::None) {
                return Fail{err::kParameterNotAllowed, command.header + " takes no parameter"};
            }
            while (true) {
                // Tested before the value is read, so one value too many is reported as such even
                // when it is malformed itself.
                if (count == rule.maxCount) {
                    return Fail{err::kParameterNotAllowed,
                                rule.maxCount == 1 ? command.header + " takes one parameter"
                                                   : command.header + " takes at most " +
                                                         std::to_string(rule.maxCount) + " values"};
                }
                Param param;
                if (auto f = element(command, rule, param)) return f;
                command.params.push_back(std::move(param));
                ++count;
                skipWhite();
                if (atUnitEnd()) break;
                if (peek() != ',') {
                    return unexpected(peek(), err::kInvalidSeparator,
                                      byteText(peek()) + " where ',' or ';' follows a parameter");
                }
                ++i_;
                skipWhite();
                // Covers "1," and "1,,2". A comma before the first parameter goes to element(),
                // which refuses it.
                if (atUnitEnd() || peek() == ',') return Fail{err::kSyntax, "no parameter after ','"};
            }
        }
        if (count == 0 && rule.kind != ParamRule::Kind::None && !rule.optional) {
            return Fail{err::kMissingParameter, command.header + " takes " + describe(rule)};
        }
        return std::nullopt;
    }

    Fail wrongType(const Command& command, const ParamRule& rule) const {
        return {err::kDataType, command.header + " takes " + describe(rule)};
    }

    // One parameter, checked against what the command takes.
    std::optional<Fail> element(const Command& command, const ParamRule& rule, Param& param) {
        // The first byte alone decides the type. Types no rule takes (strings, blocks,
        // expressions) are recognised only so that the error names the right cause.
        const unsigned char c = peek();
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            std::string_view suffix;
            if (auto f = decimal(param.number, suffix)) return f;
            return takeNumber(command, rule, param, suffix);
        }
        if (c == '#') {
            const unsigned char r = static_cast<unsigned char>(upper(static_cast<char>(peek(1))));
            if (r == 'H' || r == 'Q' || r == 'B') {
                // No suffix is read after a #H, #Q or #B number, so letters after white space
                // there are reported by params() as a bad separator.
                if (auto f = nonDecimal(param.number)) return f;
                return takeNumber(command, rule, param, {});
            }
            if (isDigit(peek(1))) return wrongType(command, rule);  // block data
            return Fail{err::kSyntax, "'#' begins neither block data nor #H, #Q or #B"};
        }
        if (isAlpha(c)) {
            const std::size_t start = i_;
            while (has() && isMnemonicChar(peek())) ++i_;
            const std::string_view word = s_.substr(start, i_ - start);
            if (word.size() > kMaxMnemonic) return Fail{err::kCharacterDataTooLong, clip(word)};
            for (int b = 0; b < kWordCount; ++b) {
                const std::uint32_t bit = 1u << b;
                // Only words that the rule allows are compared, so a word known to another command
                // fails here like an unknown one.
                if ((rule.words & bit) && mnemonicMatches(wordName(bit), word)) {
                    if (rule.kind == ParamRule::Kind::Boolean) {
                        param.kind = Param::Kind::Boolean;
                        param.on = bit == kOn;
                    } else {
                        param.kind = Param::Kind::Word;
                        param.word = bit;
                    }
                    return std::nullopt;
                }
            }
            // A command that takes no words at all got the wrong type of data; one that takes some
            // got a wrong word.
            if (rule.words == kNoWords) return wrongType(command, rule);
            return Fail{err::kInvalidCharacterData,
                        std::string(word) + ": " + command.header + " takes " + describe(rule)};
        }
        if (c == '"' || c == '\'') {
            // The string is read to its closing quote although it is refused, so that a missing
            // quote gets its own error instead of a data type error.
            ++i_;
            while (true) {
                if (atEnd()) return Fail{err::kInvalidStringData, "a string without its closing quote"};
                if (static_cast<unsigned char>(s_[i_++]) == c) {
                    if (atEnd() || peek() != c) break;
                    ++i_;  // a doubled quote stands for one
                }
            }
            return wrongType(command, rule);
        }
        if (c == '(') return wrongType(command, rule);  // expression data
        return unexpected(c, err::kSyntax, byteText(c) + " where a parameter begins");
    }

    // A number read (decimal or not) with its suffix as sent (empty when
    // none), taken as the parameter needs it.
    std::optional<Fail> takeNumber(const Command& command, const ParamRule& rule, Param& param,
                                   std::string_view suffix) {
        const auto takes = [&] { return command.header + " takes " + describe(rule); };
        if (rule.kind != ParamRule::Kind::Number && rule.kind != ParamRule::Kind::Boolean) {
            return wrongType(command, rule);
        }
        // Whether a suffix may stand here at all is settled before its name is looked up, so a
        // plain number with "HZ" is "not allowed" rather than "invalid".
        if (!suffix.empty() && (rule.kind == ParamRule::Kind::Boolean || rule.unit == Unit::None)) {
            return Fail{err::kSuffixNotAllowed, std::string(suffix) + ": " + takes()};
        }
        if (!suffix.empty()) {
            const auto known = std::find_if(kSuffixes.begin(), kSuffixes.end(),
                                            [&](const Suffix& k) { return sameLetters(k.name, suffix); });
            // The unit has to match too: "S" is a known suffix but invalid for a frequency.
            if (known == kSuffixes.end() || known->unit != rule.unit) {
                return Fail{err::kInvalidSuffix, std::string(suffix) + ": " + takes()};
            }
            param.number.suffixed = true;
            // The multiplier only shifts the exponent, so nothing is rounded: "1.5 KHZ" has digits
            // 15 and exponent 1, which becomes 4, and 0.15 x 10^4 is 1500. Zero has no digits and
            // keeps exponent 0.
            if (!param.number.digits.empty()) param.number.exponent += known->exponent;
        }
        if (rule.kind == ParamRule::Kind::Boolean) {
            const std::optional<std::int64_t> whole = param.number.scaled(0);
            param.kind = Param::Kind::Boolean;
            // A number is on when it rounds to a nonzero integer: 0.5 rounds to even, giving 0 and
            // off, while 0.6 gives on. No value from scaled() means it is too large for 64 bits,
            // which is certainly not zero.
            param.on = !whole || *whole != 0;
            param.number = Number{};
            return std::nullopt;
        }
        param.kind = Param::Kind::Number;
        return std::nullopt;
    }

    // A decimal number, and the suffix after it as sent (empty when none).
    std::optional<Fail> decimal(Number& n, std::string_view& suffix) {
        if (peek() == '+' || peek() == '-') {
            n.negative = peek() == '-';
            ++i_;
        }
        std::string digits;           // from the first nonzero digit on
        std::int64_t intDigits = 0;   // of those, the ones before the point
        std::int64_t pointZeros = 0;  // zeros after the point before the first nonzero digit
        bool any = false, point = false;
        // A second point ends the loop and is reported further down as a character inside a
        // number.
        while (has() && (isDigit(peek()) || (peek() == '.' && !point))) {
            const char d = static_cast<char>(peek());
            ++i_;
            if (d == '.') {
                point = true;
                continue;
            }
            any = true;
            // Leading zeros are not stored, but those after the point shift the value. "0.0012"
            // leaves digits 12, intDigits 0 and pointZeros 2, so the exponent is -2 and 0.12 x
            // 10^-2 is the number.
            if (digits.empty() && d == '0') {
                if (point) ++pointZeros;
                continue;
            }
            // Trailing zeros count as well, since they are removed only after the whole number has
            // been read.
            if (digits.size() == kMaxSignificant) {
                return Fail{err::kTooManyDigits, "more than 255 significant digits"};
            }
            digits += d;
            if (!point) ++intDigits;
        }
        if (!any) return Fail{err::kInvalidCharacterInNumber, "a sign or a point without digits"};
        // The exponent: white space, E, white space, a sign and digits. An E
        // not followed by digits (or a sign) begins a suffix instead.
        std::int64_t exponent = 0;
        // Looks ahead with j and k and moves i_ only once a digit or a sign follows the E;
        // otherwise the letter is still there for the suffix scan.
        std::size_t j = skipWhiteFrom(i_);
        if (j < s_.size() && upper(s_[j]) == 'E') {
            std::size_t k = skipWhiteFrom(j + 1);
            bool negative = false, sign = false;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) {
                negative = s_[k] == '-';
                sign = true;
                ++k;
            }
            if (k < s_.size() && isDigit(static_cast<unsigned char>(s_[k]))) {
                while (k < s_.size() && isDigit(static_cast<unsigned char>(s_[k]))) {
                    exponent = std::min<std::int64_t>(exponent * 10 + (s_[k] - '0'), kExponentSaturation);
                    ++k;
                }
                // The limit applies to the exponent as sent, before the position of the point is
                // added to it.
                if (exponent > kMaxExponent) return Fail{err::kExponentTooLarge, "an exponent beyond 32000"};
                if (negative) exponent = -exponent;
                i_ = k;
            } else if (sign) {
                i_ = k;
                return Fail{err::kInvalidCharacterInNumber, "an exponent without digits"};
            }
        }
        if (has() && (peek() == '.' || peek() == '+' || peek() == '-')) {
            return Fail{err::kInvalidCharacterInNumber, byteText(peek()) + " inside a number"};
        }
        // 0.digits x 10^(intDigits - pointZeros) is the mantissa.
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        // Zero has one form: no digits, no sign and exponent 0, so "-0" and "0E5" come out the
        // same.
        if (digits.empty()) {
            n.negative = false;
            n.exponent = 0;
        } else {
            n.exponent = intDigits - pointZeros + exponent;
        }
        n.digits = std::move(digits);
        // The suffix, with or without white space before it.
        j = skipWhiteFrom(i_);
        if (j < s_.size() && (isAlpha(static_cast<unsigned char>(s_[j])) || s_[j] == '/')) {
            std::size_t k = j;
            while (k < s_.size() &&
                   (isMnemonicChar(static_cast<unsigned char>(s_[k])) || s_[k] == '/' || s_[k] == '.')) {
                ++k;
            }
            suffix = s_.substr(j, k - j);
            i_ = k;
            if (suffix.size() > kMaxMnemonic) return Fail{err::kSuffixTooLong, clip(suffix)};
        }
        return std::nullopt;
    }

    std::size_t skipWhiteFrom(std::size_t j) const {
        while (j < s_.size() && isWhite(static_cast<unsigned char>(s_[j]))) ++j;
        return j;
    }

    // #H, #Q or #B and its digits, below 2^64.
    std::optional<Fail> nonDecimal(Number& n) {
        const char radixLetter = upper(static_cast<char>(peek(1)));
        const unsigned radix = radixLetter == 'H' ? 16 : radixLetter == 'Q' ? 8 : 2;
        // Skips '#' and the radix letter, which element() has already checked.
        i_ += 2;
        std::uint64_t v = 0;
        bool any = false;
        while (has()) {
            const char c = upper(static_cast<char>(peek()));
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<unsigned>(c - 'A' + 10);
            } else {
                break;
            }
            if (d >= radix) {
                return Fail{err::kInvalidCharacterInNumber,
                            byteText(peek()) + " inside a #" + std::string(1, radixLetter) + " number"};
            }
            // Tests v * radix + d against the 64-bit maximum without computing it, because the
            // product itself would wrap.
            if (v > (std::numeric_limits<std::uint64_t>::max() - d) / radix) {
                return Fail{err::kNumericData, "a #" + std::string(1, radixLetter) + " number of 64 bits or more"};
            }
            v = v * radix + d;
            any = true;
            ++i_;
        }
        if (!any) return Fail{err::kNumericData, "no digits after #" + std::string(1, radixLetter)};
        // A letter or '_' directly behind the digits, such as the G in "#HFG", is an error rather
        // than the start of something new.
        if (has() && isMnemonicChar(peek())) {
            return Fail{err::kInvalidCharacterInNumber, byteText(peek()) + " inside a #" + radixLetter + " number"};
        }
        std::string digits = v == 0 ? std::string() : std::to_string(v);
        // Taken before the trailing zeros go, so it still counts them: #H64 is 100, which gives
        // digits 1 and exponent 3, or 0.1 x 10^3.
        n.exponent = static_cast<std::int64_t>(digits.size());
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        n.digits = std::move(digits);
        if (n.digits.empty()) n.exponent = 0;
        return std::nullopt;
    }

    // An empty path with a name, so that resolve() can bind one reference to either the root or
    // the current path without a copy.
    static inline const std::vector<std::string_view> kRoot{};
    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<std::string_view> path_;  // the current path: the nodes' first long forms
};

}  // namespace

std::optional<double> Number::toDouble() const {
    ScannedNumber n;
    n.negative = negative;
    n.digits = digits;
    n.scale = std::clamp(exponent, -ScannedNumber::kExponentLimit, ScannedNumber::kExponentLimit);
    return rl::toDouble(n);
}

// The number times 10^places as an integer, or nullopt when it does not fit in 64 bits. 1.25 with
// one place has digits 125 and e = 2: whole is 12, the dropped digit is a final 5 and 12 is even,
// so 12 is returned; 1.35 gives 14.
std::optional<std::int64_t> Number::scaled(int places) const {
    if (digits.empty()) return 0;
    // 0.digits x 10^(exponent + places): whole part and the rest.
    const std::int64_t e = exponent + places;
    // The first digit is never 0, so e = 20 already means at least 10^19, above the 64-bit limit
    // of about 9.2 x 10^18. This also bounds the loop below.
    if (e > 19) return std::nullopt;
    unsigned __int128 whole = 0;
    const auto at = [&](std::int64_t i) {
        // Past the last digit it gives 0, which puts back the zeros removed in parsing: digits 1
        // with e = 3 yields 100. A negative e means less than 0.1, so whole stays 0 and no
        // rounding is needed.
        return i >= 0 && i < static_cast<std::int64_t>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
    };
    for (std::int64_t i = 0; i < e; ++i) whole = whole * 10 + static_cast<unsigned>(at(i));
    // Round half to even on the first dropped digit and whatever follows.
    if (e >= 0) {
        const int first = at(e);
        // Any digit after that one is more than a half: the last digit is never 0.
        const bool rest = static_cast<std::int64_t>(digits.size()) > e + 1;
        if (first > 5 || (first == 5 && (rest || whole % 2 == 1))) ++whole;
    }
    const auto max = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further, to 2^63. That value is returned as min() directly,
    // since it has no positive int64_t to negate.
    const unsigned __int128 limit = negative ? max + 1 : max;
    if (whole > limit) return std::nullopt;
    if (negative) return whole == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(whole);
    return static_cast<std::int64_t>(whole);
}

// Each call makes its own Parser, so every message starts at the root and no path carries over
// from the message before.
Message parseMessage(std::string_view message) { return Parser(message).run(); }

}  // namespace rl::scpi
