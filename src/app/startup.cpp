#include "app/startup.h"

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "app/calibration_screen.h"
#include "app/command_loop.h"
#include "app/lock_monitor.h"
#include "app/network.h"
#include "app/operations.h"
#include "tui/line_entry.h"
#include "tui/main_screen.h"
#include "core/delay.h"
#include "core/runtime_error.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/messages.h"
#include "platform/output.h"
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
    std::optional<LockPin> lock;  // --lock: the check after each full update
    Settings settings;
    DividerSet set;
    LineState lines;
    float ktd = 0;
    std::optional<float> givenKtd;  // --ktd: no calibration
    Operations* ops = nullptr;  // while the main screen runs
    RigServer* server = nullptr;  // with --listen: bound, listening once the main screen is drawn
    bool recoveryArmed = false;
    bool saveFailedBefore = false;
    // True once the settings are those of the operator's session, so that an
    // outside signal may save them.
    bool settingsLive = false;
};

[[noreturn]] void errorStop(Program& p, const RuntimeError& e) {
    std::optional<Operations::KeyboardOwnership> owned;
    if (p.ops != nullptr) {
        p.ops->reset();
        owned.emplace(*p.ops);
    }
    const std::string text = std::string(e.what()) + " in " + e.where();
    p.console.newLine();
    p.console.writeText(text);
    p.console.newLine();
    hitAnyKeyStop(p.console, p.terminal);
    throw ProgramExit{255, text};
}

// The settings as they are to be saved now.
Settings settingsToSave(const Program& p) { return p.ops != nullptr ? p.ops->settingsToSave() : p.settings; }

// The notice at rows 13, 15 and 17, column 25, closed with Enter.
void notice(Program& p, const std::string& first, const std::string& second) {
    p.console.clearScreen();
    p.console.locate(13, 25);
    p.console.writeText(first);
    p.console.newLine();
    p.console.locate(15, 25);
    p.console.writeText(second);
    p.console.newLine();
    p.console.locate(17, 25);
    p.console.writeText("<Enter> to continue");
    p.console.newLine();
    lineEntry(p.console, p.terminal, "", true, false, NumberType::Single);
}

// x / F7: the settings saved and the end of the program. The first failed
// save of a run says so and goes back to the main screen with the
// operator's values; the next one is an error stop.
void saveAndExit(Program& p, Session& session) {
    try {
        saveSettings(settingsToSave(p));
    } catch (const RuntimeError& e) {
        if (p.saveFailedBefore) errorStop(p, e);
        p.saveFailedBefore = true;
        {
            Operations::KeyboardOwnership owned(*p.ops);
            notice(p, "*** pllset.dat not saved ***", e.what());
        }
        redrawScreen(session);
        return;
    }
    throw ProgramExit{0, {}};
}

void recoverWithDefaults(Program& p) {
    p.recoveryArmed = false;
    setDefaults(p.settings);
    notice(p, "*** NO   pllset.dat    !!! ***", "Default values loaded  !!! ***");
}

// Display set-up, the first full update and the command loop; a run-time
// error while armed takes the recovery path and starts here again.
[[noreturn]] void continuation(Program& p) {
    ScreenDisplay display(p.console, p.settings);
    Synth synth{p.settings, p.set, p.lines, p.port, display};
    Operations ops(synth, p.ktd, &p.terminal);
    p.ops = &ops;
    std::optional<LockMonitor> lock;
    if (p.lock) {
        lock.emplace(p.port, p.lock->lowMeansLocked, EventLoop::main(),
                     [&display, &p](LockResult r, const std::string& error) {
                         display.showLock(r);
                         // An input that cannot be read says why where the port's failures show,
                         // as does, once, an input read without the bias asked for.
                         if (r == LockResult::Pending) {
                             display.showPortStatus(error);
                         } else if (const std::string notice = p.port.takeNotice(); !notice.empty()) {
                             display.showPortStatus(notice);
                         }
                     });
        ops.setLockMonitor(&*lock);
    }
    // Leaving by any path, the settings left for a save are those the
    // operations would save (the base frequency while hopping).
    struct Detach {
        Program& p;
        Operations& ops;
        ~Detach() {
            p.settings = ops.settingsToSave();
            p.ops = nullptr;
        }
    } detach{p, ops};
    Session session{ops, p.console, p.terminal, {}, {}};
    session.saveAndExit = [&p, &session] { saveAndExit(p, session); };

    // The rig server: it listens from the first drawing of the main screen
    // on, and its line on row 4 is part of every drawing.
    std::optional<OperationsRig> rig;
    std::optional<RemoteStatusLine> remote;
    struct Network {
        RigServer* server;
        int hook = -1;
        ~Network() {
            if (server == nullptr) return;
            server->stop();
            server->onClients = nullptr;
            EventLoop::main().unwatch(hook);
        }
    } network{p.server};
    if (p.server != nullptr) {
        rig.emplace(ops);
        remote.emplace(p.console, ops, p.server->address());
        p.server->onClients = [&remote](size_t n) { remote->setClients(n); };
        session.afterDraw = [&p, &rig, &remote] {
            remote->draw();
            p.server->start(*rig);  // the first time only
        };
        network.hook = EventLoop::main().beforeWait([&p, &remote] {
            if (remote->catchUp()) p.terminal.present();
        });
    }
    for (;;) {
        try {
            setupDisplay(p.console);
            p.settingsLive = true;
            redrawScreen(session);
            commandLoop(session);
        } catch (const RuntimeError& e) {
            ops.reset();
            if (!p.recoveryArmed) errorStop(p, e);
            Operations::KeyboardOwnership owned(ops);
            recoverWithDefaults(p);
        }
    }
}

// The delay loop's rate: measured, with its report and pause, or the one
// given with --ktd.
void calibrate(Program& p) {
    if (p.givenKtd) {
        p.ktd = *p.givenKtd;
        return;
    }
    try {
        calibrateDelay(
            p.console, p.ktd, p.settings.twait, readClock, [&p] { p.terminal.present(); },
            [&p](float seconds) {
                const auto length = std::chrono::duration<double>(dwellSeconds(seconds, p.ktd));
                EventLoop::main().runUntilDeadline(
                    EventLoop::Clock::now() + std::chrono::duration_cast<EventLoop::Clock::duration>(length));
            },
            &g_pendingSignal);
    } catch (const RuntimeError& e) {
        // A calibration cut short by a signal can fail; the signal ends it.
        throwIfSignalled();
        errorStop(p, e);
    }
}

[[noreturn]] void startUp(Program& p) {
    p.console.clearScreen();
    calibrate(p);
    // A signal during the calibration or the settings read ends the program
    // here: nothing is loaded, nothing saved (the read itself stops at a
    // pending signal).
    throwIfSignalled();
    p.recoveryArmed = true;
    try {
        loadSettings(p.settings);
    } catch (const RuntimeError&) {
        throwIfSignalled();
        recoverWithDefaults(p);
    }
    throwIfSignalled();
    continuation(p);
}

// An outside signal: SIGTERM and SIGHUP save the operator's settings (once
// they are those of the session), every other one ends the program without
// saving. The status is 128 + the signal's number (130 for SIGINT).
[[noreturn]] void onSignal(Program& p, int signo) {
    std::string message;
    if (p.settingsLive && signalSavesSettings(signo)) {
        try {
            saveSettings(settingsToSave(p));
        } catch (const RuntimeError& e) {
            message = std::string("settings not saved: ") + e.what();
        }
    }
    throw ProgramExit{exitStatusForSignal(signo), message};
}

}  // namespace

void prepareProcess() {
    openMissingStandardDescriptors();
    if (standardDescriptorWasClosed(STDOUT_FILENO)) markOutputClosed();
    ignoreBrokenPipe();
}

int runInteractive(const std::string& portDevice, const PortOptions& options,
                   const std::optional<ListenAddress>& listen, std::optional<float> ktd) {
    // The address is taken before anything else, so that one in use ends the
    // program before the terminal is touched.
    std::unique_ptr<RigServer> server;
    if (listen) {
        try {
            server = std::make_unique<RigServer>(EventLoop::main(), *listen);
        } catch (const ListenError& e) {
            printMessage(e.what());
            return 2;
        }
    }
    std::unique_ptr<Port> port;
    try {
        port = openPort(portDevice, options);
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    installSignalHandlers();
    std::unique_ptr<Terminal> terminal;
    try {
        terminal = std::make_unique<Terminal>();
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    TextConsole console(std::max(terminal->rows(), TextConsole::kModeRows),
                        std::max(terminal->cols(), TextConsole::kModeCols));
    terminal->attach(console);
    Program program{*terminal, console, *port};
    program.lock = options.lock;
    program.server = server.get();
    program.givenKtd = ktd;
    ProgramExit end{0, {}};
    try {
        try {
            startUp(program);
        } catch (const SignalInterrupt& s) {
            try {
                onSignal(program, s.signo);
            } catch (const SignalInterrupt& again) {
                throw ProgramExit{exitStatusForSignal(again.signo), {}};
            }
        }
    } catch (const ProgramExit& e) {
        end = e;
    } catch (const ListenError& e) {
        end = ProgramExit{2, e.what()};
    } catch (const std::exception& e) {
        end = ProgramExit{70, std::string("internal error: ") + e.what()};
    }
    terminal->restore();
    if (!end.message.empty()) printMessage(end.message);
    return end.status;
}

}  // namespace rl
