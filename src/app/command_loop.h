// The keyboard's command loop: each key looked up in one table of bindings
// and handed to the operation it names.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "app/operations.h"
#include "core/fields.h"
#include "core/text_console.h"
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

struct Session {
    Operations& ops;
    TextConsole& console;
    Keyboard& keyboard;
    // Writes the settings file and ends the program; returns when the save
    // failed and the operator goes on.
    std::function<void()> saveAndExit;
    // Draws what else belongs on the main screen (the remote line), after
    // the screen and before its full update; may be empty.
    std::function<void()> afterDraw;
};

// Polls and dispatches keys; never returns (the program ends by exception).
[[noreturn]] void commandLoop(Session& s);
// The entry of one value, its redisplay and the full update that follows. A
// number whose update would raise is answered with its error and "Redo from
// start", and asked for again.
void enterValue(Session& s, Field f);
// Clears and draws the main screen, then the full update and its hop check.
void redrawScreen(Session& s);

}  // namespace rl
