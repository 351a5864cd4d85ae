// What the interactive program's modes share: the parts it runs on and the
// state of the run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/chip_choice.h"
#include "app/mode.h"
#include "core/settings.h"
#include "ports/port.h"

namespace rl {

class Keyboard;
class Operations;
class PageKeyboard;
class TextConsole;
struct Outside;

struct Program {
    Program(Keyboard& k, TextConsole& c, Port& p) : keyboard(k), console(c), port(p) {}
    Keyboard& keyboard;
    TextConsole& console;
    Port& port;
    std::optional<LockPin> lock;  // --lock: the check after each full update
    ChipChoice chip;   // the chip in use (the default chip when empty)
    Settings defaults;  // the chip's settings when there is no settings file
    Settings settings;
    float ktd = 0;
    std::optional<float> givenKtd;  // --ktd: no calibration
    Operations* ops = nullptr;      // while the main screen exists
    // The servers of the front-ends (--listen, --http): bound, listening
    // once the main screen is drawn; nullptr for none.
    Outside* outside = nullptr;
    std::string webUrl;             // the web panel's whole address, token included (info page 2)
    bool recoveryArmed = false;
    bool saveFailedBefore = false;
    // True once the settings are those of the operator's session, so that an
    // outside signal may save them.
    bool settingsLive = false;

    // serve: no terminal; the keys come from the web panel's pages (pages),
    // where x, F7, A and Ctrl+C do nothing and an entry or the info pages
    // close after servedIdleSeconds without a key; an outside signal saves
    // as serve does.
    bool served = false;
    PageKeyboard* pages = nullptr;
    double servedIdleSeconds = 60;
    // Where the log lines go: one for each load, change, refusal, client,
    // lock result and change of the port's status (serve: standard error;
    // nowhere when empty).
    std::function<void(const std::string&)> log;

    // The settings as they are to be saved now.
    Settings settingsToSave() const;
    // An outside signal: SIGTERM and SIGHUP save the operator's settings
    // (once they are those of the session), every other one ends the program
    // without saving. The status is 128 + the signal's number (130 for
    // SIGINT). serve also saves on SIGINT, and logs what it did.
    Reaction endOnSignal(int signo) const;
    void say(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace rl
