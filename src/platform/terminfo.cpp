/*
 * Reads the terminal's string capabilities through curses, treating tigetstr's null (absent) and
 * -1 (not a string capability) alike as nullptr.
 */
#include "platform/terminfo.h"

#include <cstring>

#include "platform/curses_api.h"

namespace rl {

const char* terminfoString(const char* name) {
    const char* s = tigetstr(name);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

bool hasCapability(const char* name) { return terminfoString(name) != nullptr; }

void appendCapability(std::string& out, const char* name) {
    const char* s = terminfoString(name);
    if (s == nullptr) return;
    for (; *s != '\0'; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end != nullptr) {
                // The loop's ++s then steps past the '>', so a$<5>b appends ab; an unclosed $< is
                // copied as it is.
                s = end;
                continue;
            }
        }
        out.push_back(*s);
    }
}

}  // namespace rl
