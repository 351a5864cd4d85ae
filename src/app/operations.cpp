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
    const CheckedSet checked = checkDividerSet(candidate);
    if (checked) return std::nullopt;
    return checked.error;
}

CheckedSet Operations::moveFs(Settings& candidate, double df, int sign) {
    const ext shift = static_cast<ext>(sign) * (static_cast<ext>(df) / 1000.0L);
    try {
        candidate.fs = storeDouble(static_cast<ext>(candidate.fs) + shift, "commandLoop: fs = fs +- df / 1000");
    } catch (const RuntimeError& e) {
        return {std::nullopt, e.what()};
    }
    return checkDividerSet(candidate);
}

OpResult Operations::refuse(const std::string& why) {
    synth_.display.showRefusal(why);
    return {false, why};
}

bool Operations::update(const DividerSet* checked) {
    const bool reached = fullUpdate(synth_, checked);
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
    return reached;
}

void Operations::reload() { update(); }

OpResult Operations::setField(Field field, double value) {
    Settings candidate = synth_.settings;
    fieldInfo(field).store(candidate, value);
    const CheckedSet checked = checkDividerSet(candidate);
    if (!checked) return {false, checked.error};
    return set(candidate, *checked.set);
}

OpResult Operations::set(const Settings& candidate, const DividerSet& checked) {
    endHopping();
    synth_.settings = candidate;
    OpResult done;
    done.portFailed = !update(&checked);
    return done;
}

OpResult Operations::step(int sign) {
    Settings candidate = synth_.settings;
    const CheckedSet checked = moveFs(candidate, synth_.set.df, sign);
    if (!checked) return refuse(checked.error);
    synth_.settings = candidate;
    update(&*checked.set);
    return {};
}

OpResult Operations::startHopping() {
    // The dwell's pass count, formed as the dwell forms it: a twait too
    // large to count is refused here, before anything is loaded.
    try {
        dwellSeconds(synth_.settings.twait, ktd_);
    } catch (const RuntimeError& e) {
        return refuse(e.what());
    }
    // The shifted frequency is checked with the shift this update will use.
    const CheckedSet base = checkDividerSet(synth_.settings);
    if (!base) return refuse(base.error);
    Settings shifted = synth_.settings;
    const CheckedSet checked = moveFs(shifted, base.set->df, +1);
    if (!checked) return refuse(checked.error);
    hop_ = true;
    dir_ = 1;
    stopRequested_ = false;
    baseFs_ = synth_.settings.fs;
    update(&*base.set);
    return {};
}

Settings Operations::settingsToSave() const {
    Settings s = synth_.settings;
    if (hop_) s.fs = baseFs_;
    return s;
}

void Operations::reset() {
    endHopping();
    dir_ = 1;
    keyboardOwners_ = 0;
}

void Operations::endHopping() {
    hop_ = false;
    stopRequested_ = false;
}

namespace {
bool isStopKey(const std::string& key) { return lastCharIs(key, ch::kEsc) || lastCharIs(key, scan::kDown); }
}  // namespace

bool Operations::stopKeyWaiting() {
    if (keyboard_ == nullptr) return false;
    for (;;) {
        const std::string key = keyboard_->pollQueued();
        if (key.empty()) return false;
        if (isStopKey(key)) return true;  // other keys do nothing while hopping
    }
}

bool Operations::dwell(bool afterBase) {
    // The dwell lasts what the calibrated loop of twait x ktd passes would;
    // the event loop serves every other source meanwhile, at least once
    // however short the dwell. The last stretch is spun on the clock, since
    // a wake-up from sleep comes late by up to the scheduler's slack. While
    // the chip holds the base frequency, a stop key ends hopping at once.
    using Clock = EventLoop::Clock;
    EventLoop& loop = EventLoop::main();
    const double length = dwellSeconds(synth_.settings.twait, ktd_);
    const Clock::time_point end = EventLoop::deadlineAfter(Clock::now(), length);
    bool stopKey = false;
    auto over = [&] { return !hop_ || (afterBase && (stopKey = stopKeyWaiting())); };
    loop.pollOnce();
    if (over()) return !stopKey;
    constexpr auto kSpin = std::chrono::milliseconds(2);
    if (length > std::chrono::duration<double>(kSpin).count()) {
        if (loop.runUntil(over, end - kSpin)) return !stopKey;
    }
    while (pendingSignal() == 0 && Clock::now() < end) {
        loop.pollOnce();
        if (over()) return !stopKey;
    }
    return true;
}

void Operations::hopCheck() {
    while (hop_) {
        // The keys were read by the event loop in the dwell (or before Up).
        const std::string key = keyboard_ ? keyboard_->pollQueued() : std::string();
        // A stop key read at a check is remembered and acted on right after
        // the base frequency has been loaded.
        if (isStopKey(key)) stopRequested_ = true;
        if (stopRequested_ && dir_ == 1) return endHopping();
        Settings next = synth_.settings;
        const CheckedSet checked = moveFs(next, synth_.set.df, dir_);
        if (!checked) {
            // Not carried out: hopping ends here, which is the base frequency
            // (the way back to it always computes).
            endHopping();
            refuse(checked.error);
            return;
        }
        if (!dwell(dir_ == 1)) {
            // A stop key while the base frequency is on: nothing more is
            // loaded, and fs stays the base frequency the chip holds.
            return endHopping();
        }
        if (!hop_) return;  // ended meanwhile by a request that loaded its own numbers
        throwIfSignalled();  // a signal in the dwell: nothing more is loaded
        synth_.settings.fs = next.fs;
        dir_ = static_cast<int16_t>(-dir_);
        if (lock_) lock_->cancel();  // hopping shows the last result
        dividerUpdate(synth_, &*checked.set);
        if (dir_ == 1) baseFs_ = synth_.settings.fs;
    }
}

}  // namespace rl
