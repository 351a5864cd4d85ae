// The two forms of the rig protocol's replies, as rigctld 4.5 writes them:
// plain (the values alone, one a line) or extended (the command echoed,
// each value under its name, records ended by the separator asked for, and
// the end record).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rl::rig {

// How a command asked to be answered: plainly, or in the extended form with
// its records ended by sep ('\n' for '+').
struct Form {
    bool extended = false;
    char sep = '\n';
};

using Args = std::vector<std::string_view>;

class Reply {
public:
    Reply(std::string& out, Form form) : out_(out), form_(form) {}
    const Form& form() const { return form_; }
    // The echo of the command that opens an extended reply.
    void header(std::string_view longName, const Args& args) {
        if (!form_.extended) return;
        out_ += longName;
        out_ += ':';
        for (std::string_view a : args) {
            out_ += ' ';
            out_ += a;
        }
        out_ += form_.sep;
    }
    void value(std::string_view key, std::string_view text) {
        if (form_.extended) {
            out_ += key;
            out_ += ": ";
            out_ += text;
            out_ += form_.sep;
        } else {
            out_ += text;
            out_ += '\n';
        }
    }
    void rprt(int code) {
        out_ += "RPRT ";
        out_ += std::to_string(code);
        out_ += '\n';
    }
    std::string& raw() { return out_; }

private:
    std::string& out_;
    Form form_;
};

}  // namespace rl::rig
