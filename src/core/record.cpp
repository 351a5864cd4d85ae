#include "core/record.h"

#include <cstdio>

#include "core/json.h"

namespace rl {

namespace {

std::string fullPrecision(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

Record& Record::number(std::string_view name, double v) {
    members_.push_back({std::string(name), Kind::Number, v, 0, {}});
    return *this;
}

Record& Record::integer(std::string_view name, long long v) {
    members_.push_back({std::string(name), Kind::Integer, 0, v, {}});
    return *this;
}

Record& Record::text(std::string_view name, std::string_view v) {
    members_.push_back({std::string(name), Kind::Text, 0, 0, std::string(v)});
    return *this;
}

Record& Record::null(std::string_view name, std::string_view textForm) {
    members_.push_back({std::string(name), Kind::Null, 0, 0, std::string(textForm)});
    return *this;
}

std::string Record::assignments() const {
    std::string out;
    for (const Member& m : members_) {
        out += m.name + "=";
        switch (m.kind) {
            case Kind::Number: out += fullPrecision(m.number); break;
            case Kind::Integer: out += std::to_string(m.integer); break;
            case Kind::Text:
            case Kind::Null: out += m.text; break;
        }
        out += "\n";
    }
    return out;
}

std::string Record::json() const {
    JsonObject o;
    for (const Member& m : members_) {
        switch (m.kind) {
            case Kind::Number: o.number(m.name, m.number); break;
            case Kind::Integer: o.integer(m.name, m.integer); break;
            case Kind::Text: o.text(m.name, m.text); break;
            case Kind::Null: o.null(m.name); break;
        }
    }
    return o.line();
}

}  // namespace rl
