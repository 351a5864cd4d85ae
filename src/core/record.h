// What calc, load and decode print, as records: named values that go out
// as one JSON object on a line, or as "name=value" lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rl {

class Record {
public:
    // A number: in the text to 17 significant digits (inf and nan as such),
    // in JSON as core/json.h writes it (null when not finite).
    Record& number(std::string_view name, double v);
    Record& integer(std::string_view name, long long v);
    Record& text(std::string_view name, std::string_view v);
    // null in JSON; textForm in the text.
    Record& null(std::string_view name, std::string_view textForm);

    // "name=value" lines.
    std::string assignments() const;
    // {"name":value,...} and its line end.
    std::string json() const;

private:
    enum class Kind { Number, Integer, Text, Null };
    struct Member {
        std::string name;
        Kind kind;
        double number;
        long long integer;
        std::string text;
    };
    std::vector<Member> members_;
};

}  // namespace rl
