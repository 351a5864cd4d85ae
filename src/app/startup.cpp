#include "app/startup.h"

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/calibration_screen.h"
#include "app/command_loop.h"
#include "tui/line_entry.h"
#include "tui/main_screen.h"
#include "core/delay.h"
#include "core/runtime_error.h"
#include "platform/clock.h"
#include "ports/backends.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "settings/settings_file.h"

namespace rl {

namespace {

// All state of a run.
struct Program {
    Program(Terminal& t, TextConsole& c, Port& p) : terminal(t), console(c), port(p) {}
    Terminal& terminal;
    TextConsole& console;
    Port& port;
    Settings settings;
    DividerSet set;
    LineState lines;
    float ktd = 0;
    int16_t hop = 0;
    int16_t dir = 0;
    bool recoveryArmed = false;
    // True once the settings are those of the operator's session, so that an
    // outside signal may save them.
    bool settingsLive = false;
};

[[noreturn]] void saveAndExit(Program& p) {
    saveSettings(p.settings);
    throw ProgramExit{0, {}};
}

[[noreturn]] void errorStop(Program& p, const RuntimeError& e) {
    const std::string text = std::string(e.what()) + " in " + e.where();
    p.console.newLine();
    p.console.writeText(text);
    p.console.newLine();
    if (!stdioRedirected()) {
        p.console.newLine();
        p.console.writeText("Hit any key to return to system");
        p.terminal.discardPending();
        try {
            p.terminal.readKey();
        } catch (const SignalInterrupt&) {
            // A signal during this wait only ends it: the error stop never
            // saves the settings.
        }
        p.console.newLine();
    }
    throw ProgramExit{255, text};
}

void recoverWithDefaults(Program& p) {
    p.recoveryArmed = false;
    setDefaults(p.settings);
    p.console.clearScreen();
    p.console.locate(13, 25);
    p.console.writeText("*** NO   pllset.dat    !!! ***");
    p.console.newLine();
    p.console.locate(15, 25);
    p.console.writeText("Default values loaded  !!! ***");
    p.console.newLine();
    p.console.locate(17, 25);
    p.console.writeText("<Enter> to continue");
    p.console.newLine();
    lineEntry(p.console, p.terminal, "", true, false, NumberType::Single);
}

// Display set-up, the first full update and the command loop; a run-time
// error while armed takes the recovery path and starts here again.
[[noreturn]] void continuation(Program& p) {
    ScreenDisplay display(p.console, p.settings);
    Synth synth{p.settings, p.set, p.lines, p.port, display};
    Session session{synth, p.console, p.terminal, p.ktd, p.hop, p.dir, [&p] { saveAndExit(p); }};
    for (;;) {
        try {
            setupDisplay(p.console);
            p.settingsLive = true;
            redrawScreen(session);
            commandLoop(session);
        } catch (const RuntimeError& e) {
            if (!p.recoveryArmed) errorStop(p, e);
            recoverWithDefaults(p);
        }
    }
}

[[noreturn]] void startUp(Program& p) {
    p.console.clearScreen();
    try {
        calibrateDelay(
            p.console, p.ktd, p.settings.twait, readClock, [&p] { p.terminal.present(); },
            [&p](float seconds) { dwellWait(seconds, p.ktd, &g_pendingSignal); }, &g_pendingSignal);
    } catch (const RuntimeError& e) {
        errorStop(p, e);
    }
    p.recoveryArmed = true;
    try {
        loadSettings(p.settings);
    } catch (const RuntimeError&) {
        recoverWithDefaults(p);
    }
    continuation(p);
}

[[noreturn]] void onSignal(Program& p, int signo) {
    if (signo == SIGINT) breakProgram(p.console, p.terminal);
    std::string message;
    if (p.settingsLive) {
        try {
            saveSettings(p.settings);
        } catch (const RuntimeError& e) {
            message = std::string("settings not saved: ") + e.what();
        }
    }
    throw ProgramExit{128 + signo, message};
}

}  // namespace

int runInteractive(const std::string& portDevice) {
    std::unique_ptr<Port> port;
    try {
        port = openPort(portDevice);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravelock: %s\n", e.what());
        return 2;
    }
    installSignalHandlers();
    std::unique_ptr<Terminal> terminal;
    try {
        terminal = std::make_unique<Terminal>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    TextConsole console(std::max(terminal->rows(), TextConsole::kModeRows),
                        std::max(terminal->cols(), TextConsole::kModeCols));
    terminal->attach(console);
    Program program{*terminal, console, *port};
    ProgramExit end{0, {}};
    try {
        try {
            startUp(program);
        } catch (const SignalInterrupt& s) {
            try {
                onSignal(program, s.signo);
            } catch (const SignalInterrupt& again) {
                throw ProgramExit{128 + again.signo, {}};
            }
        }
    } catch (const ProgramExit& e) {
        end = e;
    } catch (const std::exception& e) {
        end = ProgramExit{70, std::string("internal error: ") + e.what()};
    }
    terminal->restore();
    if (!end.message.empty()) std::fprintf(stderr, "ravelock: %s\n", end.message.c_str());
    return end.status;
}

}  // namespace rl
