#include "app/serve.h"

#include <csignal>
#include <memory>
#include <optional>

#include "app/chip_driver.h"
#include "app/main_mode.h"
#include "app/mode.h"
#include "app/page_keyboard.h"
#include "app/parts.h"
#include "app/program.h"
#include "core/runtime_error.h"
#include "core/text_console.h"
#include "platform/event_loop.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "settings/settings_file.h"

namespace rl {

namespace {

void logLine(const std::string& line) { printMessage(line); }

// What an outside signal does to serve: SIGTERM, SIGHUP and SIGINT save the
// settings, every other one ends it without saving.
Reaction endServing(const Program& p, int signo) {
    if (p.server != nullptr) p.server->stop();
    if (p.http != nullptr) p.http->stop();
    if (!signalSavesServedSettings(signo)) {
        logLine("ending on signal " + std::to_string(signo) + "; settings not saved");
        return Reaction::end(exitStatusForSignal(signo));
    }
    try {
        saveSettings(p.settingsToSave());
    } catch (const RuntimeError& e) {
        logLine(std::string(kSettingsFile) + " not saved: " + e.what());
        return Reaction::end(1);
    }
    logLine(std::string("settings saved to ") + kSettingsFile + "; ending on signal " + std::to_string(signo));
    return Reaction::end(exitStatusForSignal(signo));
}

}  // namespace

int runServe(const ChipChoice& choice, const std::string& portDevice, const PortOptions& options,
             const ListenAddress& where, std::optional<float> givenKtd, const std::optional<ListenAddress>& http) {
    Outside outside;
    if (const std::optional<int> failed = openOutside(outside, portDevice, options, where, logLine, http)) {
        return *failed;
    }
    Port& port = *outside.port;

    // The settings as the interactive program starts with them; the notice
    // it would show is a line here.
    Settings settings = choice.listing->defaults;
    try {
        if (!loadSettings(settings)) {
            // A signal during the read: nothing was loaded, and nothing is saved.
            const int signo = takePendingSignal();
            logLine("ending on signal " + std::to_string(signo) + "; settings not saved");
            return exitStatusForSignal(signo);
        }
    } catch (const RuntimeError& e) {
        logLine(std::string(kSettingsFile) + ": " + e.what() + "; default values loaded");
        settings = choice.listing->defaults;
    }
    {
        LineState lines;
        UpdateDisplay none;
        const CheckedPlan checked = makeChipDriver(choice, {settings, lines, port, none})->check(settings, ChipChange::Set);
        if (!checked) {
            logLine(std::string(kSettingsFile) + " gives " + checked.error + "; default values loaded");
            settings = choice.listing->defaults;
        }
    }

    // The main screen is kept in memory, as drawn after the start-up, for
    // the web panel's pages, whose keys are the only ones.
    PageKeyboard keyboard;
    TextConsole console;
    Program p{keyboard, console, port};
    p.chip = choice;
    p.defaults = choice.listing->defaults;
    p.settings = settings;
    p.lock = options.lock;
    p.server = outside.server.get();
    p.http = outside.http.get();
    p.webToken = outside.webToken;
    // The delay loop is not calibrated here: hopping dwells twait itself,
    // counted finely.
    p.ktd = givenKtd.value_or(1e8f);
    p.served = true;
    p.log = logLine;
    p.endServed = [&p](int signo) { return endServing(p, signo); };
    keyboard.onPage = [&p] {
        if (p.keyFromPage) p.keyFromPage();
    };

    ModeDriver driver(EventLoop::main(), &keyboard);
    const ModeDriver::Ending end = driver.run(mainScreenMode(p));
    if (!end.message.empty()) logLine(end.message);
    return end.status;
}

}  // namespace rl
