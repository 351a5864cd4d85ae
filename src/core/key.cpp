/*
 * Turns a key's name into a Key by trying three forms in turn: one printable character, a fixed
 * name, then F with a number.
 */
#include "core/key.h"

namespace rl {

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Up", Key::Up},       {"Down", Key::Down},   {"Left", Key::Left},     {"Right", Key::Right},
    {"Home", Key::Home},   {"End", Key::End},     {"PgUp", Key::PgUp},     {"PgDn", Key::PgDn},
    {"Ins", Key::Ins},     {"Del", Key::Del},     {"Enter", Key::Enter},   {"Esc", Key::Esc},
    {"Tab", Key::Tab},     {"Space", Key::Space}, {"CtrlC", Key::CtrlC},   {"Backspace", Key::Backspace},
};

}  // namespace

Key keyNamed(std::string_view name) {
    // Space is outside this range and needs its name; a lone F is the character.
    if (name.size() == 1 && name[0] >= 0x21 && name[0] <= 0x7E) return Key::character(static_cast<unsigned char>(name[0]));
    for (const NamedKey& k : kNamedKeys) {
        if (name == k.name) return k.key;
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return {};
            n = n * 10 + (c - '0');
        }
        // F0 and F01 are refused here; F13 gets no key from function().
        if (name[1] != '0') return Key::function(n);
    }
    return {};
}

}  // namespace rl
