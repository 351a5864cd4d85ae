// The one JSON writer of the program: every --json line is an object built
// here, member by member, so that whatever a command prints is JSON. A
// number that is not finite (inf, nan), which JSON cannot write, is null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rl {

// s as a JSON string, quotes included; control characters escaped.
std::string jsonString(std::string_view s);
// v as a JSON number that reads back as the same double (%.17g), or null
// when v is not finite.
std::string jsonNumber(double v);
// v as the shortest JSON number that reads back as the same single-precision
// value (0.1f is 0.1, not 0.10000000149011612), or null when not finite.
std::string jsonSingle(float v);

// One object on one line: {"name":value,...}.
class JsonObject {
public:
    JsonObject& number(std::string_view name, double v) { return raw(name, jsonNumber(v)); }
    JsonObject& single(std::string_view name, float v) { return raw(name, jsonSingle(v)); }
    JsonObject& integer(std::string_view name, long long v) { return raw(name, std::to_string(v)); }
    JsonObject& text(std::string_view name, std::string_view v) { return raw(name, jsonString(v)); }
    JsonObject& null(std::string_view name) { return raw(name, "null"); }
    // The object, closed, with its line end.
    std::string line() const { return (body_.empty() ? std::string("{") : body_) + "}\n"; }

private:
    JsonObject& raw(std::string_view name, const std::string& value);
    std::string body_;
};

}  // namespace rl
