#include "app/main_mode.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/calibration_screen.h"
#include "app/key_table.h"
#include "app/lock_monitor.h"
#include "app/front_ends.h"
#include "app/operations.h"
#include "app/requests.h"
#include "app/parts.h"
#include "app/page_keyboard.h"
#include "app/screen_modes.h"
#include "core/chips/chip_table.h"
#include "core/delay.h"
#include "core/runtime_error.h"
#include "platform/clock.h"
#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "settings/settings_file.h"
#include "tui/main_screen.h"
#include "tui/palette.h"

namespace rl {

Settings Program::settingsToSave() const { return ops != nullptr ? ops->settingsToSave() : settings; }

namespace {

// What an outside signal does to serve: SIGTERM, SIGHUP and SIGINT save the
// settings, every other one ends it without saving.
Reaction endServing(const Program& p, int signo) {
    if (p.outside != nullptr && p.outside->server) p.outside->server->stop();
    if (p.outside != nullptr && p.outside->http) p.outside->http->stop();
    if (!signalSavesServedSettings(signo)) {
        p.say("ending on signal " + std::to_string(signo) + "; settings not saved");
        return Reaction::end(exitStatusForSignal(signo));
    }
    try {
        saveSettings(p.settingsToSave());
    } catch (const RuntimeError& e) {
        p.say(std::string(kSettingsFile) + " not saved: " + e.what());
        return Reaction::end(1);
    }
    p.say(std::string("settings saved to ") + kSettingsFile + "; ending on signal " + std::to_string(signo));
    return Reaction::end(exitStatusForSignal(signo));
}

}  // namespace

Reaction Program::endOnSignal(int signo) const {
    if (served) return endServing(*this, signo);
    std::string message;
    if (settingsLive && signalSavesSettings(signo)) {
        try {
            saveSettings(settingsToSave());
        } catch (const RuntimeError& e) {
            message = std::string("settings not saved: ") + e.what();
        }
    }
    return Reaction::end(exitStatusForSignal(signo), message);
}

namespace {

// The recovery path, taken once a run: the defaults, and the notice that
// says so; then what then returns.
std::unique_ptr<Mode> recoveryNotice(Program& p, std::function<Reaction()> then) {
    p.recoveryArmed = false;
    p.settings = p.defaults;
    return noticeMode(p, "*** NO   pllset.dat    !!! ***", "Default values loaded  !!! ***", std::move(then));
}

bool isStopKey(Key key) { return key.codeIs(Key::Esc) || key.codeIs(Key::Down); }

// A value typed into an entry, as the log gives it: "fs = 435 MHz",
// "R = 0" (%.9g).
std::string valueText(const FieldInfo& info, double value) {
    if (info.field == Field::fs) return fsText(value);
    char text[64];
    std::snprintf(text, sizeof text, "%s = %.9g", info.name, value);
    return text;
}

// The main screen: each key looked up in the key table and handed to the
// operation it names; while hopping, the stop keys.
class MainMode : public Mode {
public:
    explicit MainMode(Program& p);
    ~MainMode() override;
    // The display set up and the screen drawn, with its full update.
    Reaction enter() override { return begin(); }
    Reaction resume() override {
        idle_.disarm();
        childOpen_ = false;
        std::function<Reaction()> then = std::move(then_);
        then_ = nullptr;
        return then ? then() : Reaction::stay();
    }
    // While a load with pauses is under way the keys wait, in order.
    bool readsKeys() const override { return !ops_.loading() && (!ops_.hopping() || ops_.hopReadsKey()); }
    Reaction key(Key key) override;
    // A signal during a load with pauses ends the program after its last
    // word (the pauses are tens of milliseconds).
    Reaction signal(int signo) override {
        if (ops_.loading()) {
            if (signalAfterLoad_ == 0) signalAfterLoad_ = signo;
            return Reaction::stay();
        }
        return p_.endOnSignal(signo);
    }

private:
    Reaction begin();
    // serve's first drawing: the load and its log lines, then the listening.
    Reaction startServing();
    // serve, once the first load is over: its log lines, then the listening.
    Reaction served();
    bool servedPending_ = false;  // served() waits for the first load's last word
    // The update that paused is over: what waited for it.
    void loaded();
    int signalAfterLoad_ = 0;
    // The front-ends listen from the first drawing on (their rows drawn each
    // time); why one cannot, if it cannot.
    std::optional<std::string> listen();
    bool servedStarted_ = false;
    // Clears and draws the main screen, then the full update and its hop check.
    Reaction redraw();
    // The full update again.
    Reaction reload();
    // A run-time error of an update: the recovery path once, after that the
    // error stop.
    Reaction failed(const RuntimeError& e);
    // x / F7: the settings saved and the end of the program. The first
    // failed save of a run says so and goes back to the main screen with
    // the operator's values; the next one is an error stop.
    Reaction saveAndExit();
    Reaction enterValue(Field f);
    // Who the keys are: the operator's terminal, or (serve) a web page.
    Asker asker() const { return p_.served ? Asker::Page : Asker::Keys; }
    // Opens m over the main screen; then runs when it has closed.
    Reaction open(std::unique_ptr<Mode> m, std::function<Reaction()> then) {
        then_ = std::move(then);
        if (p_.served) {
            childOpen_ = true;
            armIdle();
        }
        return Reaction::push(std::move(m));
    }
    // serve: what a page opened closes after a while without a key, and
    // the main screen is drawn and loaded again.
    void armIdle() {
        idle_.arm(EventLoop::deadlineAfter(EventLoop::main().now(), p_.servedIdleSeconds));
    }
    void idleOver() {
        if (!childOpen_) return;
        then_ = [this] { return redraw(); };
        driver().react(Reaction::pop());
    }
    DeadlineTimer idle_{EventLoop::main(), [this] { idleOver(); }};
    bool childOpen_ = false;

    Program& p_;
    ScreenDisplay display_;
    Chip chip_;
    Operations& ops_;
    // What the keys and the front-ends ask, in one order.
    Requests requests_;
    // With --listen and --http: the rig server and the web panel, listening
    // from the first drawing of the main screen on, their rows part of
    // every drawing.
    FrontEnds frontEnds_;
    std::function<Reaction()> then_;
};

MainMode::MainMode(Program& p)
    : p_(p),
      display_(p.console, p.settings),
      chip_({p.chip, p.settings, p.port, display_, p.ktd, p.lock},
            [this](LockResult r, const std::string& error) {
                // A chip that reads its status back says what it read (error).
                const std::string said = r == LockResult::Pending ? std::string() : error;
                display_.showLock(r, said);
                // An input that cannot be read says why where the port's failures show,
                // as does, once, an input read without the bias asked for.
                for (const std::unique_ptr<FrontEnd>& f : frontEnds_) f->showLock(r, said);
                const bool status = chip_.driver->statusRegister() && !p_.lock;
                p_.say(r == LockResult::Pending
                           ? (status ? "lock: cannot read the chip's status: " : "lock: cannot read the lock pin: ") + error
                           : "lock: " + (said.empty() ? std::string(lockResultText(r)) : said) + " at " +
                                 loadedText(ops_));
                if (r == LockResult::Pending) {
                    display_.showPortStatus(error);
                } else if (const std::string notice = p_.port.takeNotice(); !notice.empty()) {
                    display_.showPortStatus(notice);
                }
            }),
      ops_(chip_.ops),
      requests_(ops_, [this] { return display_.portStatus(); }, p.log) {
    p.ops = &ops_;
    ops_.onLoaded = [this] { loaded(); };
    if (p.log) {
        display_.onPortStatus = [this](const std::string& status) {
            p_.say(status.empty() ? std::string("port: the chip is reached again") : "port: " + status);
        };
    }
    if (p.pages != nullptr) {
        p.pages->onPage = [this] {
            if (childOpen_) armIdle();
        };
    }
    if (p.outside != nullptr) {
        frontEnds_ = makeFrontEnds(*p.outside, {requests_, ops_, p.console, p.keyboard,
                                                [this] { return display_.portStatus(); }, p.log,
                                                p.chip.listing ? upperName(p.chip.listing->name) : std::string()});
    }
    for (const std::unique_ptr<FrontEnd>& f : frontEnds_) {
        if (const std::string address = f->pageAddress(); !address.empty()) p.webUrl = address;
    }
}

MainMode::~MainMode() {
    // Leaving by any path, the settings left for a save are those the
    // operations would save (the base frequency while hopping).
    p_.settings = ops_.settingsToSave();
    p_.ops = nullptr;
    ops_.onLoaded = nullptr;
    if (p_.pages != nullptr) p_.pages->onPage = nullptr;
    frontEnds_.clear();
}

Reaction MainMode::begin() {
    setupDisplay(p_.console);
    p_.settingsLive = true;
    return redraw();
}

Reaction MainMode::redraw() {
    drawMainScreen(p_.console, ops_.settings(), ops_.chip().screenLine());
    display_.showWiringNote(p_.port.wiringNote());
    if (p_.served && !servedStarted_) return startServing();
    if (const std::optional<std::string> error = listen()) return Reaction::end(2, *error);
    return reload();
}

std::optional<std::string> MainMode::listen() {
    for (const std::unique_ptr<FrontEnd>& f : frontEnds_) {
        f->draw();
        if (std::optional<std::string> error = f->listen()) return error;
    }
    return std::nullopt;
}

Reaction MainMode::reload() {
    const OpResult done = ops_.reload();
    return done.error ? failed(*done.error) : Reaction::stay();
}

Reaction MainMode::startServing() {
    // serve: the chip loaded and logged first, then the rig and the panel.
    servedStarted_ = true;
    if (const OpResult loaded = ops_.reload(); loaded.error) {
        return Reaction::end(1, std::string("the chip was not loaded: ") + loaded.error->what());
    }
    if (ops_.loading()) {
        servedPending_ = true;
        return Reaction::stay();
    }
    return served();
}

void MainMode::loaded() {
    if (std::exchange(servedPending_, false)) driver().react(served());
    if (const int signo = std::exchange(signalAfterLoad_, 0); signo != 0) driver().react(p_.endOnSignal(signo));
}

Reaction MainMode::served() {
    p_.say("loaded " + loadedText(ops_));
    if (const std::string outside = ops_.chip().rangeWarning(ops_.settings()); !outside.empty()) {
        p_.say("warning: " + outside);
    }
    if (const std::optional<std::string> error = listen()) return Reaction::end(2, *error);
    for (const std::unique_ptr<FrontEnd>& f : frontEnds_) p_.say(f->listening());
    return Reaction::stay();
}

Reaction MainMode::failed(const RuntimeError& e) {
    ops_.reset();
    if (p_.served) return Reaction::end(1, std::string("the chip was not loaded: ") + e.what());
    if (!p_.recoveryArmed) return Reaction::push(errorStopMode(p_, e));
    return open(recoveryNotice(p_, Reaction::pop), [this] { return begin(); });
}

Reaction MainMode::saveAndExit() {
    try {
        saveSettings(ops_.settingsToSave());
    } catch (const RuntimeError& e) {
        if (p_.saveFailedBefore) return Reaction::push(errorStopMode(p_, e));
        p_.saveFailedBefore = true;
        return open(noticeMode(p_, "*** pllset.dat not saved ***", e.what(), Reaction::pop), [this] { return redraw(); });
    }
    return Reaction::end(0);
}

Reaction MainMode::enterValue(Field f) {
    const FieldInfo& info = fieldInfo(f);
    auto draw = [this] {
        p_.console.setColor(colourOf(Colour::Prompt));
        p_.console.locate(8, 30);
    };
    EntryMode::Prompt prompt{info.prompt, true, true, info.type,
                             [this, &info](double candidate) -> std::optional<std::string> {
                                 Settings trial = ops_.settings();
                                 info.store(trial, candidate);
                                 std::optional<std::string> why = ops_.updateError(trial);
                                 // Refused at the entry, as a request would be.
                                 if (why) p_.say(std::string(askerPrefix(asker())) + "set " +
                                                 valueText(info, candidate) + " refused: " + *why);
                                 return why;
                             }};
    auto value = std::make_shared<std::optional<double>>();
    auto accepted = [this, &info, f, value](double v) {
        *value = v;
        p_.console.setColor(colourOf(Colour::Text));
        Settings shown = ops_.settings();
        info.store(shown, v);  // t: raised to 0.1 at least, with twait = t - 0.1
        redisplayField(p_.console, shown, f);
        return Reaction::pop();
    };
    return open(std::make_unique<EntryMode>(p_, std::move(draw), std::move(prompt), std::move(accepted)),
                [this, f, value] {
                    if (*value) {
                        ops_.setField(f, **value);
                        p_.say("page: set " + loadedText(ops_));
                    }
                    return Reaction::stay();
                });
}

Reaction MainMode::key(Key key) {
    if (ops_.sweeping()) {
        // Any key ends a sweep or list, on the point the chip holds; the
        // key does nothing more.
        requests_.stopSweep(asker());
        return Reaction::stay();
    }
    if (ops_.hopping()) {
        // Hopping discards every key but a stop key.
        if (isStopKey(key)) ops_.requestHopStop();
        ops_.hopKeyRead();
        return Reaction::stay();
    }
    Command command;
    Field field = Field::fs;
    if (!commandForKey(key, command, field)) return Reaction::stay();
    switch (command) {
        case Command::InfoPages: return open(std::make_unique<InfoPagesMode>(p_), [this] { return redraw(); });
        case Command::EnterField: return enterValue(field);
        case Command::Reload: {
            const Answer done = requests_.reload(asker());
            return done.raised ? failed(*done.raised) : Reaction::stay();
        }
        case Command::StepUp: requests_.step(asker(), +1); break;
        case Command::StepDown: requests_.step(asker(), -1); break;
        case Command::StartHopping: requests_.hop(asker(), true); break;
        case Command::SaveAndExit: return p_.served ? Reaction::stay() : saveAndExit();
    }
    return Reaction::stay();
}

// The calibration: the measuring run and its report, then (in a later turn,
// so that the report shows) the one-second check, then the pause to read
// it; then the settings read. Keys typed meanwhile wait for the main screen.
class StartUpMode : public Mode {
public:
    explicit StartUpMode(Program& p) : p_(p), timer_(EventLoop::main(), [this] { driver().react(next()); }) {}
    Reaction enter() override {
        p_.console.clearScreen();
        if (p_.givenKtd) {
            p_.ktd = *p_.givenKtd;
            return readSettings();
        }
        try {
            c_ = measureDelay(p_.console, p_.ktd, p_.settings.twait, readClock, &g_pendingSignal);
        } catch (const RuntimeError& e) {
            return failed(e);
        }
        timer_.arm(EventLoop::main().now());
        return Reaction::stay();
    }
    bool readsKeys() const override { return false; }
    Reaction key(Key) override { return Reaction::stay(); }
    // A signal during the calibration or the settings read ends the
    // program: nothing is loaded, nothing saved.
    Reaction signal(int signo) override { return p_.endOnSignal(signo); }

private:
    Reaction next() {
        if (paused_) return readSettings();
        try {
            checkDelay(p_.console, c_, p_.settings.twait, readClock, &g_pendingSignal);
        } catch (const RuntimeError& e) {
            return failed(e);
        }
        paused_ = true;
        const double length = dwellSeconds(kCalibrationPause, p_.ktd);
        timer_.arm(EventLoop::deadlineAfter(EventLoop::main().now(), length));
        return Reaction::stay();
    }
    Reaction failed(const RuntimeError& e) {
        // A calibration cut short by a signal can fail; the signal ends it.
        if (pendingSignal() != 0) return Reaction::stay();
        return Reaction::replace(errorStopMode(p_, e));
    }
    Reaction readSettings() {
        if (pendingSignal() != 0) return Reaction::stay();  // the signal ends the program
        p_.recoveryArmed = true;
        try {
            // The read itself stops at a pending signal.
            if (!loadSettings(p_.settings)) return Reaction::stay();
        } catch (const RuntimeError&) {
            Program& p = p_;
            return Reaction::replace(recoveryNotice(p, [&p] { return mainScreen(p); }));
        }
        if (pendingSignal() != 0) return Reaction::stay();
        return mainScreen(p_);
    }
    static Reaction mainScreen(Program& p) { return Reaction::replace(std::make_unique<MainMode>(p)); }

    Program& p_;
    DeadlineTimer timer_;
    Calibration c_;
    bool paused_ = false;
};

}  // namespace

std::unique_ptr<Mode> startUpMode(Program& p) { return std::make_unique<StartUpMode>(p); }

std::unique_ptr<Mode> mainScreenMode(Program& p) { return std::make_unique<MainMode>(p); }

}  // namespace rl
