#include "app/operations.h"

#include <chrono>

#include "core/delay.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tui/key_tests.h"

namespace rl {

std::optional<std::string> Operations::updateError(const Settings& candidate) {
    try {
        computeDividerSet(candidate);
    } catch (const RuntimeError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> Operations::moveFs(Settings& candidate, double df, int sign) {
    try {
        const ext shift = static_cast<ext>(sign) * (static_cast<ext>(df) / 1000.0L);
        candidate.fs = storeDouble(static_cast<ext>(candidate.fs) + shift, "commandLoop: fs = fs +- df / 1000");
        computeDividerSet(candidate);
    } catch (const RuntimeError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

OpResult Operations::refuse(const std::string& why) {
    synth_.display.showRefusal(why);
    return {false, why};
}

void Operations::update() {
    fullUpdate(synth_);
    if (lock_) {
        // Checked after every full update outside hopping; hopping (its
        // first full update included) is not sampled, so that its dwells
        // stay as they are, and the last result stays on the screen.
        if (hop_) {
            lock_->cancel();
        } else {
            lock_->start();
        }
    }
    hopCheck();
}

void Operations::reload() { update(); }

OpResult Operations::setField(Field field, double value) {
    Settings candidate = synth_.settings;
    fieldInfo(field).store(candidate, value);
    if (auto error = updateError(candidate)) return {false, *error};
    hop_ = false;
    stopRequested_ = false;
    synth_.settings = candidate;
    update();
    return {};
}

OpResult Operations::step(int sign) {
    Settings candidate = synth_.settings;
    if (auto error = moveFs(candidate, synth_.set.df, sign)) return refuse(*error);
    synth_.settings = candidate;
    update();
    return {};
}

OpResult Operations::startHopping() {
    // The shifted frequency is checked with the shift this update will use.
    Settings shifted = synth_.settings;
    std::optional<std::string> error;
    try {
        error = moveFs(shifted, computeDividerSet(shifted).df, +1);
    } catch (const RuntimeError& e) {
        error = e.what();
    }
    if (error) return refuse(*error);
    hop_ = true;
    dir_ = 1;
    stopRequested_ = false;
    baseFs_ = synth_.settings.fs;
    update();
    return {};
}

Settings Operations::settingsToSave() const {
    Settings s = synth_.settings;
    if (hop_) s.fs = baseFs_;
    return s;
}

void Operations::reset() {
    hop_ = false;
    dir_ = 1;
    stopRequested_ = false;
    keyboardOwners_ = 0;
}

void Operations::dwell() {
    // The dwell lasts what the calibrated loop of twait x ktd passes would;
    // the event loop serves every other source meanwhile. The last stretch
    // is spun on the clock, since a wake-up from sleep comes late by up to
    // the scheduler's slack.
    using Clock = EventLoop::Clock;
    const auto length = std::chrono::duration<double>(dwellSeconds(synth_.settings.twait, ktd_));
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(length);
    constexpr auto kSpin = std::chrono::milliseconds(2);
    if (length > kSpin) {
        EventLoop::main().runUntil([this] { return !hop_; }, end - kSpin);
    }
    while (hop_ && pendingSignal() == 0 && Clock::now() < end) {
    }
}

void Operations::hopCheck() {
    while (hop_) {
        const std::string key = keyboard_ ? keyboard_->poll() : std::string();
        // A stop key is remembered whenever it comes and acted on right
        // after the base frequency has been loaded.
        if (lastCharIs(key, 27) || lastCharIs(key, scan::kDown)) stopRequested_ = true;
        if (stopRequested_ && dir_ == 1) {
            hop_ = false;
            stopRequested_ = false;
            return;
        }
        Settings next = synth_.settings;
        if (auto error = moveFs(next, synth_.set.df, dir_)) {
            // Not carried out: hopping ends here, which is the base frequency
            // (the way back to it always computes).
            hop_ = false;
            stopRequested_ = false;
            refuse(*error);
            return;
        }
        synth_.settings.fs = next.fs;
        dir_ = static_cast<int16_t>(-dir_);
        dwell();
        if (!hop_) return;  // ended meanwhile by a request that loaded its own numbers
        throwIfSignalled();  // a signal in the dwell: nothing more is loaded
        if (lock_) lock_->cancel();  // hopping shows the last result
        dividerUpdate(synth_);
        if (dir_ == 1) baseFs_ = synth_.settings.fs;
    }
}

}  // namespace rl
