// A second line protocol for the tests of the framing and the line server:
// each word of a line answered upper-cased on a line of its own, "bye"
// answered BYE and closing, a broken protocol answered ERR.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "net/line_session.h"

namespace rl::test {

class ShoutSession : public LineFraming {
protected:
    bool command(std::string_view line, size_t& cursor, std::string& out) override {
        while (cursor < line.size() && line[cursor] == ' ') ++cursor;
        if (cursor >= line.size()) return false;
        size_t end = line.find(' ', cursor);
        if (end == std::string_view::npos) end = line.size();
        std::string word(line.substr(cursor, end - cursor));
        cursor = end;
        if (word == "bye") {
            out += "BYE\n";
            close();
            return false;
        }
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += word + "\n";
        return true;
    }
    void protocolError(std::string& out) override { out += "ERR\n"; }
};

}  // namespace rl::test
