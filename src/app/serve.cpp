#include "app/serve.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/lock_monitor.h"
#include "app/mode.h"
#include "app/parts.h"
#include "app/web_panel.h"
#include "app/network.h"
#include "app/operations.h"
#include "core/chip_model.h"
#include "core/runtime_error.h"
#include "platform/event_loop.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "ports/backends.h"
#include "settings/settings_file.h"

namespace rl {

namespace {

void logLine(const std::string& line) { printMessage(line); }

// With no screen, what an update shows is the port's status: a line in the
// log whenever it changes.
class LogDisplay : public UpdateDisplay {
public:
    void showPortStatus(const std::string& status) override {
        if (status == shown_) return;
        shown_ = status;
        logLine(status.empty() ? std::string("port: the chip is reached again") : "port: " + status);
    }

    const std::string& shown() const { return shown_; }

private:
    std::string shown_;
};

// Serving: the network sources alone, until an outside signal.
class ServeMode : public Mode {
public:
    ServeMode(Operations& ops, RigServer& server) : ops_(ops), server_(server) {}
    bool readsKeys() const override { return false; }
    Reaction key(Key) override { return Reaction::stay(); }
    Reaction signal(int signo) override {
        server_.stop();
        if (!signalSavesServedSettings(signo)) {
            logLine("ending on signal " + std::to_string(signo) + "; settings not saved");
            return Reaction::end(exitStatusForSignal(signo));
        }
        try {
            saveSettings(ops_.settingsToSave());
        } catch (const RuntimeError& e) {
            logLine(std::string(kSettingsFile) + " not saved: " + e.what());
            return Reaction::end(1);
        }
        logLine(std::string("settings saved to ") + kSettingsFile + "; ending on signal " + std::to_string(signo));
        return Reaction::end(exitStatusForSignal(signo));
    }

private:
    Operations& ops_;
    RigServer& server_;
};

}  // namespace

int runServe(const ChipChoice& choice, const std::string& portDevice, const PortOptions& options,
             const ListenAddress& where, std::optional<float> givenKtd, const std::optional<ListenAddress>& http) {
    Outside outside;
    if (const std::optional<int> failed = openOutside(outside, portDevice, options, where, logLine, http)) {
        return *failed;
    }
    RigServer& server = *outside.server;
    Port& port = *outside.port;

    LogDisplay display;
    // The delay loop is not calibrated here: hopping (from the web panel)
    // dwells twait itself, counted finely.
    float ktd = givenKtd.value_or(1e8f);
    Settings settings = choice.listing->defaults;
    std::unique_ptr<Chip> chip;
    std::optional<WebPanel> web;
    chip = std::make_unique<Chip>(choice, settings, port, display, ktd, options.lock,
                                  [&chip, &port, &web](LockResult r, const std::string& error) {
                                      if (web) web->setLock(r);
                                      if (const std::string notice = port.takeNotice(); !notice.empty()) {
                                          logLine("port: " + notice);
                                      }
                                      const std::string at = " at " + loadedText(chip->ops);
                                      logLine(r == LockResult::Pending ? "lock: cannot read the lock pin: " + error
                                                                       : std::string("lock: ") + lockResultText(r) + at);
                                  });
    Operations& ops = chip->ops;

    // The settings as the interactive program starts with them; the notice
    // it would show is a line here.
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
    if (const std::optional<std::string> error = ops.updateError(settings)) {
        logLine(std::string(kSettingsFile) + " gives " + *error + "; default values loaded");
        settings = choice.listing->defaults;
    }

    if (const OpResult loaded = ops.reload(); loaded.error) {
        logLine(std::string("the chip was not loaded: ") + loaded.error->what());
        return 1;
    }
    logLine("loaded " + loadedText(ops));
    // What row 24 of the main screen would show.
    const std::string outsideRanges = ops.chip().rangeWarning(ops.settings());
    if (!outsideRanges.empty()) logLine("warning: " + outsideRanges);

    OperationsRig rig(ops);
    rig.onSet = [&ops] { logLine("set " + loadedText(ops)); };
    rig.onRefused = [](double fs, const std::string& why) { logLine("set " + fsText(fs) + " refused: " + why); };
    server.onLog = logLine;
    if (const std::optional<std::string> error = server.start(rig)) {
        logLine(*error);
        return 2;
    }
    logLine("listening on " + server.address());
    if (outside.http) {
        web.emplace(ops, *outside.http, outside.webToken);
        web->rig = &server;
        web->portStatus = [&display] { return display.shown(); };
        web->onChange = [&ops](const std::string&) { logLine("web: set " + loadedText(ops)); };
        if (const std::optional<std::string> error =
                outside.http->start([&web](const HttpRequest& r) { return web->handle(r); })) {
            logLine(*error);
            return 2;
        }
        web->startFeeding(EventLoop::main());
        logLine("web panel on " + web->url());
    }

    ModeDriver driver(EventLoop::main(), nullptr);
    const int status = driver.run(std::make_unique<ServeMode>(ops, server)).status;
    return status;
}

}  // namespace rl
