// What calc, load and decode print, as records: named values that go out
// as one JSON object on a line, or as "name=value" lines.
#pragma once

#include <optional>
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
    // In JSON an array of objects, [{...},...]; nothing in the text.
    Record& objects(std::string_view name, std::vector<Record> items);

    // The text of the last member of that name given as text, if any.
    std::optional<std::string> textOf(std::string_view name) const;

    // "name=value" lines, every member in its order (a name given twice
    // is a line each).
    std::string assignments() const;
    // {"name":value,...} and its line end. A name given more than once is
    // one member, where it first came, with the last value given: a JSON
    // object never has a name twice.
    std::string json() const;

private:
    enum class Kind { Number, Integer, Text, Null, Objects };
    struct Member {
        std::string name;
        Kind kind;
        double number;
        long long integer;
        std::string text;
        std::vector<Record> items;
    };
    // The object's members, without its braces: "name":value,...
    std::string jsonMembers() const;
    std::vector<Member> members_;
};

}  // namespace rl
