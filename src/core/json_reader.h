// Reads the small JSON objects the web panel's clients send: one object
// whose members are strings, numbers, true, false or null (a nested object
// or array is read but kept as "other"; an array of numbers alone keeps
// them, for a list). Strict JSON (RFC 8259): anything else is malformed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rl {

struct JsonValue {
    enum class Kind { String, Number, Bool, Null, Other };
    Kind kind = Kind::Null;
    std::string text;    // a string's value (UTF-8), a number's text as sent
    double number = 0;   // a number's value
    bool boolean = false;
    // Other: an array whose items are all numbers ([] included), them.
    std::optional<std::vector<double>> numbers;
};

struct JsonRead {
    std::optional<std::map<std::string, JsonValue>> members;
    std::string error;  // why the text is not a JSON object, when it is not
    explicit operator bool() const { return members.has_value(); }
};

// The object in text (white space around it allowed). Text that is not
// UTF-8, a member given twice and nesting deeper than 32 levels are
// malformed.
JsonRead readJsonObject(std::string_view text);

}  // namespace rl
