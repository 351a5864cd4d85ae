/*
 * Reads one JSON object by recursive descent. The whole text is checked as UTF-8 first; then
 * object() takes the members through string() and value(), and value() calls itself for nested
 * arrays and objects. They share the position i_, which moves past what was taken, and error_,
 * which keeps the first message. An error ends the whole read, so the position is not put back
 * after one.
 */
#include "core/json_reader.h"

#include <cmath>
#include <cstdlib>

#include "core/text_codec.h"

namespace rl {

namespace {

// Serves a single object() call, as i_ and error_ are not reset. It holds only a view, so the text
// must outlive it.
class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}

    JsonRead object() {
        JsonRead r;
        std::map<std::string, JsonValue> members;
        skip();
        if (!take('{')) return fail("a JSON object must start with {");
        skip();
        if (!take('}')) {
            for (;;) {
                // A comma leads back here, where a name is required, so {"a":1,} is malformed.
                skip();
                std::string name;
                // string() leaves error_ empty only when the opening quote is missing; the general
                // message is for that case.
                if (!string(name)) return fail(error_.empty() ? "a member name must be a string" : error_);
                skip();
                if (!take(':')) return fail("':' expected after a member name");
                JsonValue v;
                if (!value(v, 1)) return fail(error_);
                // emplace() does not replace an existing member; its false result is what reveals
                // the repeated name.
                if (!members.emplace(name, v).second) return fail("the member \"" + name + "\" is given twice");
                skip();
                if (take(',')) continue;
                if (take('}')) break;
                return fail("',' or '}' expected");
            }
        }
        skip();
        if (i_ != t_.size()) return fail("text after the object");
        r.members = std::move(members);
        return r;
    }

private:
    JsonRead fail(const std::string& why) {
        JsonRead r;
        r.error = "malformed JSON: " + why;
        return r;
    }
    bool bad(const std::string& why) {
        // The first message stays, so the precise one from deep inside is not replaced by a
        // caller's general one.
        if (error_.empty()) error_ = why;
        return false;
    }
    void skip() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    bool take(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        // substr() is cut short at the end of the text, so a word that does not fit compares
        // unequal. Without a match i_ stays put, and the next word can be tried.
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool hex4(unsigned& v) {
        if (i_ + 4 > t_.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (i_ < t_.size()) {
            // Unsigned, so that bytes of 0x80 and up in UTF-8 characters are not negative and do
            // not fall under the control character test.
            const unsigned char c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return bad("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (i_ >= t_.size()) break;
            const char e = t_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return bad("a bad \\u escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low = 0;
                        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return bad("a lone surrogate in a string");
                        }
                        // Each half of the pair brings ten bits: D83D and DE00 give 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return bad("a lone surrogate in a string");
                    }
                    appendUtf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: return bad("a bad escape in a string");
            }
        }
        return bad("an unterminated string");
    }
    bool number(JsonValue& v) {
        const size_t start = i_;
        take('-');
        // A leading zero is the whole integer part. In 01 the 1 is left unread, and the caller
        // fails because it expects a comma or a closing bracket.
        if (take('0')) {
        } else if (i_ < t_.size() && t_[i_] >= '1' && t_[i_] <= '9') {
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        } else {
            return bad("a bad number");
        }
        if (take('.')) {
            if (i_ >= t_.size() || t_[i_] < '0' || t_[i_] > '9') return bad("a bad number");
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (!take('+')) take('-');
            if (i_ >= t_.size() || t_[i_] < '0' || t_[i_] > '9') return bad("a bad number");
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        }
        v.kind = JsonValue::Kind::Number;
        v.text = std::string(t_.substr(start, i_ - start));
        // The number is converted from the copy in v.text because strtod needs a terminating zero,
        // which a view does not promise.
        v.number = std::strtod(v.text.c_str(), nullptr);
        return true;
    }
    bool value(JsonValue& v, int depth) {
        // A member's value has depth 1 and each nesting adds one. The limit bounds the recursion,
        // and so the stack that a text of many opening brackets can use.
        if (depth > 32) return bad("nested too deeply");
        skip();
        if (i_ >= t_.size()) return bad("a value expected");
        const char c = t_[i_];
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text) || bad("a bad string");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        if (word("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return true;
        }
        if (word("false")) {
            v.kind = JsonValue::Kind::Bool;
            return true;
        }
        if (word("null")) {
            v.kind = JsonValue::Kind::Null;
            return true;
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            v.kind = JsonValue::Kind::Other;
            std::vector<double> numbers;
            // Starts true for an array and false for an object, so an object never gets a numbers
            // list.
            bool allNumbers = close == ']';
            skip();
            if (take(close)) {
                // An empty array gets an empty list, which differs from no list at all.
                if (allNumbers) v.numbers.emplace();
                return true;
            }
            for (;;) {
                skip();
                if (close == '}') {
                    std::string name;
                    if (!string(name)) return bad("a member name must be a string");
                    skip();
                    if (!take(':')) return bad("':' expected after a member name");
                }
                JsonValue inner;
                if (!value(inner, depth + 1)) return false;
                // Once false it stays false: [1,"a",2] collects the 1, but the list is then
                // dropped and numbers stays unset.
                allNumbers = allNumbers && inner.kind == JsonValue::Kind::Number;
                if (allNumbers) numbers.push_back(inner.number);
                skip();
                if (take(',')) continue;
                if (take(close)) {
                    if (allNumbers) v.numbers = std::move(numbers);
                    return true;
                }
                return bad(std::string("',' or '") + close + "' expected");
            }
        }
        return bad("a value expected");
    }

    std::string_view t_;
    size_t i_ = 0;
    std::string error_;
};

}  // namespace

JsonRead readJsonObject(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        // Checked up front because string() copies bytes from 0x80 up unchanged. A character cut
        // off at the end of the text is refused too.
        if (c.kind != Utf8Char::Kind::Complete) {
            JsonRead r;
            r.error = "malformed JSON: the text is not UTF-8";
            return r;
        }
        i += c.length;
    }
    return Reader(text).object();
}

}  // namespace rl
