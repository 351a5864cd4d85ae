/*
 * Collects named, typed values in insertion order and renders them either as lines or as JSON.
 * Each adder appends one member and returns the record, so calls can be chained; repeated names
 * are stored as they come and are dealt with only when the record is read. The line form goes
 * through the list once, while the JSON form folds repeats together and calls itself for nested
 * records.
 */
#include "core/record.h"

#include <cstdio>

#include "core/json.h"

namespace rl {

namespace {

std::string fullPrecision(double v) {
    // 17 significant digits let a double be read back unchanged, and the longest such text, like
    // -1.7976931348623157e+308, is 24 characters, so 40 is ample.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

Record& Record::number(std::string_view name, double v) {
    // The initializer follows the field order of Member; kind tells readers which value slot
    // counts, and the others stay zero or empty.
    members_.push_back({std::string(name), Kind::Number, v, 0, {}, {}});
    return *this;
}

Record& Record::integer(std::string_view name, long long v) {
    members_.push_back({std::string(name), Kind::Integer, 0, v, {}, {}});
    return *this;
}

Record& Record::text(std::string_view name, std::string_view v) {
    members_.push_back({std::string(name), Kind::Text, 0, 0, std::string(v), {}});
    return *this;
}

Record& Record::null(std::string_view name, std::string_view textForm) {
    members_.push_back({std::string(name), Kind::Null, 0, 0, std::string(textForm), {}});
    return *this;
}

Record& Record::objects(std::string_view name, std::vector<Record> items) {
    members_.push_back({std::string(name), Kind::Objects, 0, 0, {}, std::move(items)});
    return *this;
}

std::optional<std::string> Record::textOf(std::string_view name) const {
    // Searching from the back finds the latest text first. A later member of the same name but
    // another kind is passed over, so it does not hide an earlier text.
    for (auto m = members_.rbegin(); m != members_.rend(); ++m) {
        if (m->name == name && m->kind == Kind::Text) return m->text;
    }
    return std::nullopt;
}

std::string Record::assignments() const {
    std::string out;
    for (const Member& m : members_) {
        // Skipped before the name is written, otherwise a bare "name=" would remain.
        if (m.kind == Kind::Objects) continue;
        out += m.name + "=";
        switch (m.kind) {
            case Kind::Number: out += fullPrecision(m.number); break;
            case Kind::Integer: out += std::to_string(m.integer); break;
            case Kind::Text:
            case Kind::Null: out += m.text; break;
            case Kind::Objects: break;
        }
        out += "\n";
    }
    return out;
}

std::string Record::jsonMembers() const {
    std::string out;
    for (size_t i = 0; i < members_.size(); ++i) {
        const std::string& name = members_[i].name;
        // With a=1, b=2, a=3 the first pass moves m on to the third member and writes "a":3, the
        // second writes "b":2, and the third is skipped because its name came earlier. The kind is
        // taken from the last member too.
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; ++j) earlier = members_[j].name == name;
        if (earlier) continue;
        const Member* m = &members_[i];
        for (size_t j = i + 1; j < members_.size(); ++j) {
            if (members_[j].name == name) m = &members_[j];
        }
        // Testing out rather than i keeps the commas right, since a skipped repeat writes nothing.
        out += out.empty() ? "" : ",";
        out += jsonString(name) + ":";
        switch (m->kind) {
            case Kind::Number: out += jsonNumber(m->number); break;
            case Kind::Integer: out += std::to_string(m->integer); break;
            case Kind::Text: out += jsonString(m->text); break;
            case Kind::Null: out += "null"; break;
            case Kind::Objects: {
                out += "[";
                for (size_t k = 0; k < m->items.size(); ++k) {
                    // Uses jsonMembers, not json, because json would put a line end inside the
                    // array.
                    out += (k > 0 ? ",{" : "{") + m->items[k].jsonMembers() + "}";
                }
                out += "]";
                break;
            }
        }
    }
    return out;
}

std::string Record::json() const { return "{" + jsonMembers() + "}\n"; }

}  // namespace rl
