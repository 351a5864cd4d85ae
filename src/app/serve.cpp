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

}  // namespace

int runServe(const RunParts& given) {
    RunParts parts = given;
    if (!parts.listen) parts.listen = ListenAddress{};
    const ChipChoice& choice = parts.chip;
    Outside outside;
    if (const std::optional<int> failed = openOutside(outside, parts, logLine)) return *failed;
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
    p.lock = parts.portOptions.lock;
    p.outside = &outside;
    // The delay loop is not calibrated here: hopping dwells twait itself,
    // counted finely.
    p.ktd = parts.ktd.value_or(1e8f);
    p.served = true;
    p.pages = &keyboard;
    p.log = logLine;

    ModeDriver driver(EventLoop::main(), &keyboard);
    const ModeDriver::Ending end = driver.run(mainScreenMode(p));
    if (!end.message.empty()) logLine(end.message);
    return end.status;
}

}  // namespace rl
