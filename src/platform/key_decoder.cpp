#include "platform/key_decoder.h"

#include <cstdlib>
#include <cwchar>

#include "core/text_codec.h"

namespace rl {

namespace {

// The bytes that are no character of their own.
constexpr char kEsc = '\033';
constexpr char32_t kNul = 0, kBs = 0x08, kLf = 0x0A, kCr = 0x0D, kDel = 0x7F;
// A control sequence longer than this is no key; its Esc counts alone.
constexpr size_t kLongestSequence = 32;

}  // namespace

std::chrono::milliseconds KeyDecoder::escapeDelayFromEnvironment() {
    const char* text = std::getenv("ESCDELAY");
    if (text == nullptr || *text == '\0') return kDefaultEscapeDelay;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 60000) return kDefaultEscapeDelay;
    return std::chrono::milliseconds(ms);
}

void KeyDecoder::addSequence(const std::string& sequence, Key key) {
    if (sequence.size() < 2 || sequence[0] != kEsc || sequence.size() > kLongestSequence) return;
    for (const auto& [s, k] : sequences_) {
        if (s == sequence) return;
    }
    sequences_.emplace_back(sequence, key);
}

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now, std::deque<Key>& keys) {
    if (bytes.empty()) return;
    held_.append(bytes);
    lastArrival_ = now;
    decode(false, keys);
}

void KeyDecoder::expire(Clock::time_point now, std::deque<Key>& keys) {
    const auto due = deadline();
    if (due && now >= *due) decode(true, keys);
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (held_.empty()) return std::nullopt;
    return lastArrival_ + escapeDelay_;
}

// What bytes, which start with Esc, are: a known sequence (length set to
// it; the longest one that matches), the beginning of one (or of a control
// sequence still open), a complete control sequence of no known key (length
// set), or nothing of that kind.
KeyDecoder::Sequence KeyDecoder::classify(std::string_view bytes, size_t& length) const {
    size_t best = 0;
    bool prefix = bytes.size() == 1;
    for (const auto& [s, k] : sequences_) {
        if (bytes.size() >= s.size()) {
            if (s.size() > best && bytes.substr(0, s.size()) == s) best = s.size();
        } else if (std::string_view(s).substr(0, bytes.size()) == bytes) {
            prefix = true;
        }
    }
    if (best > 0) {
        length = best;
        return Sequence::Known;
    }
    if (bytes.size() == 1) return Sequence::Prefix;
    // A control sequence (Esc [ parameters final) or a single shift (Esc O
    // final) of a key not known here.
    const char introducer = bytes[1];
    if (introducer == '[') {
        for (size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x40 && c <= 0x7E) {
                length = i + 1;
                return Sequence::UnknownComplete;
            }
            if (c < 0x20 || c > 0x3F) return prefix ? Sequence::Prefix : Sequence::None;
        }
        return bytes.size() < kLongestSequence ? Sequence::Prefix : Sequence::None;
    }
    if (introducer == 'O') {
        if (bytes.size() == 2) return Sequence::Prefix;
        const unsigned char c = static_cast<unsigned char>(bytes[2]);
        if (c >= 0x40 && c <= 0x7E) {
            length = 3;
            return Sequence::UnknownComplete;
        }
        return Sequence::None;
    }
    return prefix ? Sequence::Prefix : Sequence::None;
}

void KeyDecoder::character(char32_t c, std::deque<Key>& keys) const {
    if (c == kCr || c == kLf) {
        keys.push_back(Key::Enter);
    } else if (c == kDel || c == kBs) {
        keys.push_back(Key::Backspace);
    } else if (c == kNul) {
        keys.push_back(Key::CtrlAt);  // Ctrl+2 / Ctrl+@
    } else if (c < 0x80) {
        keys.push_back(Key::character(static_cast<unsigned char>(c)));
    } else {
        const int cp = unicodeToCp437(c);
        if (cp >= 0) keys.push_back(Key::character(static_cast<unsigned char>(cp)));
    }
}

void KeyDecoder::decode(bool force, std::deque<Key>& keys) {
    size_t pos = 0;
    // Everything from pos on is still to be decoded; a held-back tail stays
    // in held_.
    const auto consume = [&](size_t n) { pos += n; };
    while (pos < held_.size()) {
        const unsigned char c = static_cast<unsigned char>(held_[pos]);
        if (c == static_cast<unsigned char>(kEsc)) {
            size_t length = 0;
            const Sequence kind = classify(std::string_view(held_).substr(pos), length);
            if (kind == Sequence::Known) {
                for (const auto& [s, k] : sequences_) {
                    if (s.size() == length && held_.compare(pos, length, s) == 0) {
                        keys.push_back(k);
                        break;
                    }
                }
                consume(length);
                continue;
            }
            if (kind == Sequence::Prefix && !force) break;  // more may come
            if (kind == Sequence::UnknownComplete) {
                consume(length);
                continue;
            }
            keys.push_back(Key::Esc);
            consume(1);
            continue;
        }
        if (c < 0x80) {
            character(c, keys);
            consume(1);
            continue;
        }
        if (!utf8_) {
            const wint_t wc = std::btowc(c);
            if (wc != WEOF) character(static_cast<char32_t>(wc), keys);
            consume(1);
            continue;
        }
        const Utf8Char u = decodeUtf8(std::string_view(held_).substr(pos));
        if (u.kind == Utf8Char::Kind::Invalid) {
            consume(1);  // this byte alone
            continue;
        }
        if (u.kind == Utf8Char::Kind::Partial) {
            if (!force) break;  // the rest of the character may come
            consume(1);
            continue;
        }
        character(u.value, keys);
        consume(u.length);
    }
    held_.erase(0, pos);
}

}  // namespace rl
