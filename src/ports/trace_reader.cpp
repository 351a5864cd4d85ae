#include "ports/trace_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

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

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}
    // The next white-space separated token, or empty at the end.
    std::string_view next() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
        const size_t start = pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

enum class Wire { Data, Clock, Enable, Trigg };

void setWire(ChipLines& lines, Wire w, bool level) {
    switch (w) {
        case Wire::Data: lines.data = level; break;
        case Wire::Clock: lines.clock = level; break;
        case Wire::Enable: lines.enable = level; break;
        case Wire::Trigg: lines.trigg = level; break;
    }
}

Trace parseVcd(std::string_view text) {
    Tokens tokens(text);
    std::map<std::string, Wire, std::less<>> wires;  // identifier code -> wire
    bool seen[4] = {false, false, false, false};

    Trace trace;
    trace.format = Trace::Format::Vcd;
    ChipLines current;
    int timestamps = 0;
    unsigned long long lastTime = 0;
    std::vector<bool> changed;  // per write: whether any of our wires got a value

    auto skipToEnd = [&tokens](std::string_view keyword) {
        for (std::string_view t = tokens.next();; t = tokens.next()) {
            if (t.empty()) throw TraceError("the " + std::string(keyword) + " section has no $end");
            if (t == "$end") return;
        }
    };
    auto applyValue = [&](std::string_view id, bool level) {
        const auto it = wires.find(id);
        if (it == wires.end()) return;
        setWire(current, it->second, level);
        if (timestamps >= 2) changed.back() = true;
    };

    for (std::string_view t = tokens.next(); !t.empty(); t = tokens.next()) {
        if (t == "$var") {
            std::string_view type = tokens.next(), size = tokens.next(), id = tokens.next(), name = tokens.next();
            if (name.empty()) throw TraceError("a $var declaration is cut short");
            skipToEnd("$var");
            (void)type;
            (void)size;
            const std::string n = lower(name);
            static const std::pair<const char*, Wire> kNames[] = {
                {"data", Wire::Data}, {"clock", Wire::Clock}, {"enable", Wire::Enable}, {"trigg", Wire::Trigg}};
            for (const auto& [label, wire] : kNames) {
                if (n == label) {
                    wires[std::string(id)] = wire;
                    seen[static_cast<int>(wire)] = true;
                }
            }
        } else if (t == "$dumpvars" || t == "$dumpall" || t == "$dumpon" || t == "$dumpoff" || t == "$end") {
            // Value changes follow; their closing $end carries no meaning.
        } else if (t[0] == '$') {
            skipToEnd(t);
        } else if (t[0] == '#') {
            const std::string digits(t.substr(1));
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                throw TraceError("bad timestamp '" + std::string(t) + "'");
            }
            const unsigned long long time = std::stoull(digits);
            if (timestamps > 0 && time < lastTime) {
                throw TraceError("timestamp " + std::string(t) + " goes back in time");
            }
            if (timestamps > 0 && time == lastTime) continue;  // the same instant again
            // Close the block running so far: the initial levels (up to the
            // second timestamp) or a write; a new timestamp after the first
            // opens the block of the next write.
            if (timestamps == 1) trace.initial = current;
            if (timestamps >= 2) trace.writes.push_back(current);
            if (timestamps >= 1) changed.push_back(false);
            ++timestamps;
            lastTime = time;
        } else if (t[0] == '0' || t[0] == '1' || t[0] == 'x' || t[0] == 'X' || t[0] == 'z' || t[0] == 'Z') {
            if (t.size() < 2) throw TraceError("value change '" + std::string(t) + "' without an identifier");
            applyValue(t.substr(1), t[0] == '1');
        } else if (t[0] == 'b' || t[0] == 'B') {
            const std::string_view id = tokens.next();
            if (id.empty()) throw TraceError("vector value '" + std::string(t) + "' without an identifier");
            applyValue(id, t.back() == '1');
        } else if (t[0] == 'r' || t[0] == 'R') {
            tokens.next();  // a real-valued variable: none of ours
        } else {
            throw TraceError("unexpected '" + std::string(t) + "' in the value changes");
        }
    }

    if (!seen[static_cast<int>(Wire::Data)] || !seen[static_cast<int>(Wire::Clock)] ||
        !seen[static_cast<int>(Wire::Enable)]) {
        throw TraceError("the dump has no wires named Data, Clock and Enable");
    }
    // The block of the last timestamp.
    if (timestamps <= 1) {
        trace.initial = current;
    } else {
        trace.writes.push_back(current);
    }
    // Timestamps at the end without a change of our wires mark the end.
    while (!trace.writes.empty() && !changed.empty() && !changed.back()) {
        trace.writes.pop_back();
        changed.pop_back();
    }
    return trace;
}

}  // namespace

Trace parseTrace(std::string_view content) {
    size_t i = 0;
    while (i < content.size() && isBlank(content[i])) ++i;
    if (i < content.size() && content[i] == '$') return parseVcd(content);
    Trace trace;
    trace.format = Trace::Format::Raw;
    trace.writes.reserve(content.size());
    for (char c : content) trace.writes.push_back(linesOfByte(static_cast<uint8_t>(c)));
    return trace;
}

Trace readTrace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TraceError("cannot read " + path + ": " + std::strerror(errno));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw TraceError("cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    try {
        return parseTrace(content);
    } catch (const TraceError& e) {
        throw TraceError(path + ": not a readable trace: " + e.what());
    }
}

}  // namespace rl
