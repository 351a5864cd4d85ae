// The main loop: keys to value entries, reloads, stepping, hopping, the info
// pages and the exit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tui/main_screen.h"
#include "core/divider.h"
#include "platform/keyboard.h"
#include "core/text_console.h"

namespace rl {

struct Session {
    Synth& synth;
    TextConsole& console;
    Keyboard& keyboard;
    float& ktd;
    int16_t& hop;  // hopping flag: 0 off, 1 on
    int16_t& dir;  // hop direction: +1 or -1
    // Writes the settings file and ends the program (does not return).
    std::function<void()> saveAndExit;
};

// Polls and dispatches keys; never returns (the program ends by exception).
[[noreturn]] void commandLoop(Session& s);
// The entry of one value, its redisplay and the full update that follows.
void enterValue(Session& s, Field f);
// After every divider load: stops hopping or makes the next hop.
void hopCheck(Session& s);
// Clears and draws the main screen, then the full update and its hop check.
void redrawScreen(Session& s);

}  // namespace rl
