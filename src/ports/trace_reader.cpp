#include "ports/trace_reader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "core/i2c_lines.h"

namespace rl {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Of a token, this much is kept as text; longer ones are only measured.
constexpr size_t kKeptTokenText = 128;
// Identifier codes of our wires a dump may declare (aliases in other scopes
// included).
constexpr size_t kMaxWireIds = 64;
// A raw recording may start with white space; this much of it decides.
constexpr size_t kBufferSize = 65536;

// One white-space separated word of a VCD.
struct Token {
    std::string text;     // the first kKeptTokenText characters
    uint64_t length = 0;  // all of them
    char last = 0;
    uint64_t at = 0;        // offset of its first character
    bool complete = false;  // white space followed it (not the end of the file)
    bool whole() const { return length == text.size(); }
    // As quoted in a message: at most 40 characters.
    std::string shown() const {
        return "'" + (length > 40 ? text.substr(0, 40) + "..." : text) + "'";
    }
};

std::string byteNumber(uint64_t offset) { return "byte " + std::to_string(offset + 1); }

}  // namespace

struct TraceReader::Impl {
    // ---- Source ---------------------------------------------------------
    int fd = -1;
    std::string path;
    std::string_view text;  // when reading from memory
    bool fromText = false;
    std::array<char, kBufferSize> buf{};
    size_t pos = 0, len = 0;
    uint64_t base = 0;  // offset of buf[0]
    bool eof = false;
    std::function<void()> hook;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    std::string prefix() const { return path.empty() ? std::string() : path + ": "; }
    [[noreturn]] void fail(const std::string& why) const { throw TraceError(prefix() + "not a readable trace: " + why); }

    // Reads more after the unread bytes; false at the end of the input.
    bool more() {
        if (eof) return false;
        if (pos > 0) {
            std::memmove(buf.data(), buf.data() + pos, len - pos);
            base += pos;
            len -= pos;
            pos = 0;
        }
        if (len == buf.size()) return true;
        if (fromText) {
            const size_t n = std::min(buf.size() - len, text.size());
            std::memcpy(buf.data() + len, text.data(), n);
            text.remove_prefix(n);
            len += n;
            if (n == 0) eof = true;
            return n > 0;
        }
        if (hook) hook();
        ssize_t n;
        do {
            n = ::read(fd, buf.data() + len, buf.size() - len);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw TraceError("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) {
            eof = true;
            return false;
        }
        len += static_cast<size_t>(n);
        return true;
    }
    int peek() {
        if (pos == len && !more()) return -1;
        return static_cast<unsigned char>(buf[pos]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++pos;
        return c;
    }
    uint64_t offset() const { return base + pos; }

    // ---- Format ---------------------------------------------------------
    bool formatKnown = false;
    TraceFormat fmt = TraceFormat::Raw;

    void detect() {
        if (formatKnown) return;
        size_t i = pos;
        for (;;) {
            while (i < len && isBlank(buf[i])) ++i;
            if (i < len) {
                fmt = buf[i] == '$' ? TraceFormat::Vcd : TraceFormat::Raw;
                break;
            }
            // All blanks so far: a VCD does not start with a buffer of them.
            if (len - pos == buf.size()) break;
            const size_t seen = i - pos;
            if (!more()) break;
            i = pos + seen;
        }
        formatKnown = true;
    }

    // ---- VCD ------------------------------------------------------------
    std::map<std::string, Line, std::less<>> wires;  // identifier code -> line
    std::array<bool, kLineCount> seen{};             // in Line order, by their own names
    std::array<bool, kI2cWires.size()> i2cSeen{};    // SCL and SDA, in kI2cWires order
    bool wiresChecked = false;
    bool i2c = false;  // the dump's wires are SCL and SDA
    LineLevels current;
    LineLevels initialLevels;
    bool initialKnown = false;
    int timestamps = 0;  // distinct ones so far, counted up to 2
    unsigned long long lastTime = 0;
    bool blockChanged = false;   // a value of our wires in the block running
    uint64_t unchanged = 0;      // closed blocks without a change, not given out yet
    LineLevels levelsAtClose;    // the levels when the last block closed
    // Writes ready to be given out: `repeat` times repeatLevels, then final.
    uint64_t repeat = 0;
    LineLevels repeatLevels;
    bool haveFinal = false;
    LineLevels finalLevels;
    bool ended = false;
    std::string cutAt;
    // The $dumpvars (or $dumpall, $dumpon, $dumpoff) section whose $end has
    // not come yet; empty outside one.
    std::string openDump;

    // The next token; false at the end of the input.
    bool nextToken(Token& t) {
        int c;
        while ((c = peek()) >= 0 && isBlank(static_cast<char>(c))) ++pos;
        if (c < 0) return false;
        t.text.clear();
        t.length = 0;
        t.at = offset();
        while ((c = peek()) >= 0 && !isBlank(static_cast<char>(c))) {
            if (t.text.size() < kKeptTokenText) t.text.push_back(static_cast<char>(c));
            t.last = static_cast<char>(c);
            ++t.length;
            ++pos;
        }
        t.complete = c >= 0;
        return true;
    }

    void cutShort(const std::string& where) {
        ended = true;
        cutAt = where;
        if (!initialKnown) {
            initialLevels = current;
            initialKnown = true;
        }
    }
    void cutInToken(const Token& t) { cutShort(byteNumber(t.at) + ", in the middle of " + t.shown()); }

    // The next token within a construct; false (the file cut short) at the
    // end of the input or in the middle of the token.
    bool inner(Token& t, const std::string& construct) {
        if (!nextToken(t)) {
            cutShort(byteNumber(offset()) + ", inside " + construct);
            return false;
        }
        if (!t.complete) {
            cutInToken(t);
            return false;
        }
        return true;
    }

    bool skipToEnd(const Token& keyword) {
        const std::string construct = "the " + keyword.text + " section";
        Token t;
        do {
            if (!inner(t, construct)) return false;
        } while (t.text != "$end");
        return true;
    }

    void checkWires() {
        if (wiresChecked) return;
        wiresChecked = true;
        for (size_t i = 0; i < kI2cWires.size(); ++i) {
            const Line line = kI2cWires[i].line;
            if (i2cSeen[i] && seen[lineIndex(line)]) {
                fail(std::string("the dump has wires named both ") + traitsOf(line).vcdName + " and " +
                     kI2cWires[i].vcdName + ": which one to read cannot be told");
            }
        }
        const bool latched =
            seen[lineIndex(Line::Data)] && seen[lineIndex(Line::Clock)] && seen[lineIndex(Line::Enable)];
        i2c = !latched && i2cSeen[0] && i2cSeen[1];
        if (!latched && !i2c) fail("the dump has no wires named Data, Clock and Enable (nor SCL and SDA)");
    }

    // Closes the block running so far: the initial levels (the first one) or
    // a write. A write without a change is held back until a later one
    // changes something: at the end of the file such writes only mark it.
    void closeBlock() {
        if (timestamps == 1) {
            initialLevels = current;
            initialKnown = true;
        } else if (timestamps >= 2) {
            if (blockChanged) {
                repeat = unchanged;
                repeatLevels = levelsAtClose;
                unchanged = 0;
                haveFinal = true;
                finalLevels = current;
            } else {
                ++unchanged;
            }
        }
        levelsAtClose = current;
        blockChanged = false;
    }

    void applyValue(std::string_view id, bool level) {
        const auto it = wires.find(id);
        if (it == wires.end()) return;
        current[it->second] = level;
        if (timestamps >= 2) blockChanged = true;
    }

    void declare(const Token& keyword) {
        Token type, size, id, name;
        const std::string construct = "a $var declaration";
        if (!inner(type, construct) || !inner(size, construct) || !inner(id, construct) || !inner(name, construct)) {
            return;
        }
        if (name.text == "$end" || id.text == "$end" || size.text == "$end") {
            fail("the $var declaration at " + byteNumber(keyword.at) + " is incomplete");
        }
        if (!skipToEnd(keyword)) return;
        if (!name.whole()) return;
        const std::string n = lower(name.text);
        const auto take = [&](Line line) {
            if (!id.whole()) fail("the identifier of " + name.text + " at " + byteNumber(id.at) + " is too long");
            if (wires.size() >= kMaxWireIds && wires.find(id.text) == wires.end()) {
                fail("more than " + std::to_string(kMaxWireIds) +
                     " identifiers for Data, Clock, Enable, Trigg, SCL and SDA");
            }
            wires[id.text] = line;
        };
        for (const Line line : kLines) {
            if (n != lineName(line)) continue;
            take(line);
            seen[lineIndex(line)] = true;
        }
        for (size_t i = 0; i < kI2cWires.size(); ++i) {
            if (n != lower(kI2cWires[i].vcdName)) continue;
            take(kI2cWires[i].line);
            i2cSeen[i] = true;
        }
    }

    void timestamp(const Token& t) {
        const std::string_view digits = std::string_view(t.text).substr(1);
        if (t.length < 2 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            fail("bad timestamp " + t.shown() + " at " + byteNumber(t.at));
        }
        const auto tooLarge = [&] {
            fail("timestamp " + t.shown() + " at " + byteNumber(t.at) + " is too large (the largest is #" +
                 std::to_string(~0ull) + ")");
        };
        if (!t.whole()) tooLarge();
        unsigned long long time = 0;
        for (const char d : digits) {
            const unsigned v = static_cast<unsigned>(d - '0');
            if (time > (~0ull - v) / 10) tooLarge();
            time = time * 10 + v;
        }
        checkWires();
        if (timestamps > 0 && time < lastTime) {
            fail("timestamp " + t.shown() + " at " + byteNumber(t.at) + " goes back in time (the one before is #" +
                 std::to_string(lastTime) + ")");
        }
        if (timestamps > 0 && time == lastTime) return;  // the same instant again
        closeBlock();
        if (timestamps < 2) ++timestamps;
        lastTime = time;
    }

    // Reads one token (or the end) and acts on it.
    void step() {
        Token t;
        if (!nextToken(t)) {
            // The end inside a section of value changes: cut short there,
            // and the block it belongs to is not complete.
            if (!openDump.empty()) {
                cutShort(byteNumber(offset()) + ", inside the " + openDump + " section");
                return;
            }
            // The end: the last block; writes without a change before it
            // are only the end mark.
            checkWires();
            closeBlock();
            unchanged = 0;
            if (!initialKnown) {
                initialLevels = current;
                initialKnown = true;
            }
            ended = true;
            return;
        }
        if (!t.complete) {
            // Cut short in the middle of a token. A timestamp there opened
            // no block yet, so the block before it is complete; in any other
            // token the block it belongs to is not.
            if (t.text[0] == '#') {
                closeBlock();
                unchanged = 0;
            }
            cutInToken(t);
            return;
        }
        const std::string& w = t.text;
        if (w == "$var") {
            declare(t);
        } else if (w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" || w == "$dumpoff") {
            openDump = w;  // value changes follow, up to its $end
        } else if (w == "$end") {
            openDump.clear();
        } else if (w[0] == '$') {
            skipToEnd(t);
        } else if (w[0] == '#') {
            timestamp(t);
        } else if (w[0] == '0' || w[0] == '1' || w[0] == 'x' || w[0] == 'X' || w[0] == 'z' || w[0] == 'Z') {
            if (t.length < 2) fail("value change " + t.shown() + " at " + byteNumber(t.at) + " has no identifier");
            if (t.whole()) applyValue(std::string_view(w).substr(1), w[0] == '1');
        } else if (w[0] == 'b' || w[0] == 'B') {
            Token id;
            if (!inner(id, "a vector value")) return;
            if (id.whole()) applyValue(id.text, t.last == '1');
        } else if (w[0] == 'r' || w[0] == 'R') {
            Token id;
            inner(id, "a real value");  // a real-valued variable: none of ours
        } else {
            fail("unexpected " + t.shown() + " at " + byteNumber(t.at) + " in the value changes");
        }
    }

    bool take(LineLevels& out) {
        if (repeat > 0) {
            --repeat;
            out = repeatLevels;
            return true;
        }
        if (haveFinal) {
            haveFinal = false;
            out = finalLevels;
            return true;
        }
        return false;
    }
};

TraceReader::TraceReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TraceReader::TraceReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (impl_->fd < 0) throw TraceError("cannot read " + path + ": " + std::strerror(errno));
}

TraceReader TraceReader::ofText(std::string_view text) {
    auto impl = std::make_unique<Impl>();
    impl->text = text;
    impl->fromText = true;
    return TraceReader(std::move(impl));
}

TraceReader::~TraceReader() = default;
TraceReader::TraceReader(TraceReader&&) noexcept = default;

void TraceReader::beforeRead(std::function<void()> hook) { impl_->hook = std::move(hook); }

TraceFormat TraceReader::format() {
    impl_->detect();
    return impl_->fmt;
}

LineLevels TraceReader::initial() {
    Impl& m = *impl_;
    m.detect();
    if (m.fmt == TraceFormat::Raw) return {};
    while (!m.initialKnown && !m.ended) m.step();
    return m.initialLevels;
}

bool TraceReader::next(LineLevels& levels) {
    Impl& m = *impl_;
    m.detect();
    if (m.fmt == TraceFormat::Raw) {
        const int b = m.get();
        if (b < 0) return false;
        levels = linesOfByte(static_cast<uint8_t>(b));
        return true;
    }
    for (;;) {
        if (m.take(levels)) return true;
        if (m.ended) return false;
        m.step();
    }
}

const std::string& TraceReader::cut() const { return impl_->cutAt; }

bool TraceReader::i2c() {
    initial();
    return impl_->i2c;
}

namespace {

Trace readWhole(TraceReader& reader) {
    Trace trace;
    trace.format = reader.format();
    trace.initial = reader.initial();
    trace.i2c = reader.i2c();
    for (LineLevels l; reader.next(l);) trace.writes.push_back(l);
    if (!reader.cut().empty()) throw TraceError("cut short at " + reader.cut());
    return trace;
}

}  // namespace

Trace parseTrace(std::string_view content) {
    TraceReader reader = TraceReader::ofText(content);
    return readWhole(reader);
}

Trace readTrace(const std::string& path) {
    TraceReader reader(path);
    try {
        return readWhole(reader);
    } catch (const TraceError& e) {
        const std::string what = e.what();
        if (what.rfind(path + ":", 0) == 0 || what.rfind("cannot read", 0) == 0) throw;
        throw TraceError(path + ": not a readable trace: " + what);
    }
}

}  // namespace rl
