// Names of parametrized cases: gtest takes only letters, digits and '_' after
// the '/', so a case's own words are turned into one.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace rl::test {

// text with every run of other characters as one '_', none at either end;
// a '-' before a digit reads "minus" ("-0.5 V" -> "minus0_5_V").
inline std::string paramName(std::string_view text) {
    std::string name;
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            if (gap && !name.empty()) name += '_';
            gap = false;
            name += static_cast<char>(c);
        } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            if (!name.empty()) name += '_';
            gap = false;
            name += "minus";
        } else {
            gap = true;
        }
    }
    return name;
}

}  // namespace rl::test
