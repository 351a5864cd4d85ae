// The main screen's keys: each key looked up in one table of bindings gives
// the command it names.
#pragma once

#include <span>
#include <string>

#include "core/fields.h"
#include "platform/keyboard.h"

namespace rl {

// What a key asks for.
enum class Command { InfoPages, EnterField, Reload, StepUp, StepDown, StartHopping, SaveAndExit };

// A key binding: either the whole key string equals text, or (text ==
// nullptr) the code of its last character equals code, which the scan-code
// key and the character with that code both pass.
struct KeyBinding {
    const char* text;
    int code;
    Command command;
};
// In the order the keys are tested. The field keys come from the field table.
std::span<const KeyBinding> keyBindings();
// The command of a key and, for EnterField, its field; false for a key that
// is no command.
bool commandForKey(const std::string& key, Command& command, Field& field);

}  // namespace rl
