// What the interactive program's modes share: the parts it runs on and the
// state of the run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cli/chip_choice.h"
#include "app/mode.h"
#include "core/settings.h"
#include "ports/port.h"

namespace rl {

class Keyboard;
class Operations;
class HttpServer;
class LineServer;
class TextConsole;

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
    LineServer* server = nullptr;    // with --listen: bound, listening once the main screen is drawn
    HttpServer* http = nullptr;     // with --http: the same
    std::string webToken;           // what every web request needs (off loopback), or empty
    std::string webUrl;             // the web panel's whole address, token included (info page 2)
    bool recoveryArmed = false;
    bool saveFailedBefore = false;
    // True once the settings are those of the operator's session, so that an
    // outside signal may save them.
    bool settingsLive = false;

    // serve: no terminal; the keys come from the web panel's pages, where x,
    // F7, A and Ctrl+C do nothing and an entry or the info pages close after
    // servedIdleSeconds without a key. log gets a line for each load, set,
    // refusal, lock result and change of the port's status; endServed ends
    // the program on a signal.
    bool served = false;
    std::function<void(const std::string&)> log;
    std::function<Reaction(int signo)> endServed;
    // Told of each key a page sends (serve), for the idle close.
    std::function<void()> keyFromPage;
    double servedIdleSeconds = 60;

    // The settings as they are to be saved now.
    Settings settingsToSave() const;
    // An outside signal: SIGTERM and SIGHUP save the operator's settings
    // (once they are those of the session), every other one ends the program
    // without saving. The status is 128 + the signal's number (130 for
    // SIGINT).
    Reaction endOnSignal(int signo) const;
    void say(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace rl
