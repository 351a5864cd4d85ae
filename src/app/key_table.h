// The main screen's keys: each key looked up in one table of bindings gives
// the command it names.
#pragma once

#include <span>

#include "core/fields.h"
#include "core/key.h"

namespace rl {

// What a key asks for.
enum class Command { InfoPages, EnterField, Reload, StepUp, StepDown, StartHopping, SaveAndExit };

// A key binding: the key itself (Exactly), or any key with its code
// (ByCode), which the key without a character code and the character with
// that code both pass (F1 and ';').
struct KeyBinding {
    enum class Match { Exactly, ByCode };
    Key key;
    Match match;
    Command command;
};
// In the order the keys are tested. The field keys come from the field table.
std::span<const KeyBinding> keyBindings();
// The command of a key and, for EnterField, its field; false for a key that
// is no command.
bool commandForKey(Key key, Command& command, Field& field);

}  // namespace rl
