/*
 * Builds a JSON object as text: each value becomes a JSON token first, then raw() appends it to a
 * body that stays unclosed until line() adds the brace.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rl {

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string jsonSingle(float v) {
    if (!std::isfinite(v)) return "null";
    char text[32];
    // to_chars writes no terminating zero, so the length comes from r.ptr.
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

JsonObject& JsonObject::raw(std::string_view name, const std::string& value) {
    // An empty body means no member yet: the first opens the brace, later ones add a comma.
    body_ += body_.empty() ? "{" : ",";
    body_ += jsonString(name);
    body_ += ':';
    body_ += value;
    return *this;
}

}  // namespace rl
