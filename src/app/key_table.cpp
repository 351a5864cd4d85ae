#include "app/key_table.h"

namespace rl {

namespace {

using Match = KeyBinding::Match;

constexpr KeyBinding kBindings[] = {
    {Key::F1, Match::ByCode, Command::InfoPages},  // also ';'
    {Key::Space, Match::Exactly, Command::Reload},
    {Key::Enter, Match::ByCode, Command::Reload},     // also Ctrl+M
    {Key::Right, Match::ByCode, Command::StepUp},     // also 'M'
    {Key::Left, Match::ByCode, Command::StepDown},    // also 'K'
    {Key::Up, Match::ByCode, Command::StartHopping},  // also 'H'
    {Key::character('x'), Match::Exactly, Command::SaveAndExit},
    {Key::F7, Match::ByCode, Command::SaveAndExit},  // also 'A'
};

bool matches(const KeyBinding& b, Key key) { return b.match == Match::Exactly ? key.is(b.key) : key.codeIs(b.key); }

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

bool commandForKey(Key key, Command& command, Field& field) {
    // F1 is tested first, then the field keys, then the rest.
    if (matches(kBindings[0], key)) {
        command = kBindings[0].command;
        return true;
    }
    if (const FieldInfo* f = fieldForKey(key)) {
        command = Command::EnterField;
        field = f->field;
        return true;
    }
    for (const KeyBinding& b : keyBindings().subspan(1)) {
        if (matches(b, key)) {
            command = b.command;
            return true;
        }
    }
    return false;
}

}  // namespace rl
