#include "app/operations.h"

#include <chrono>
#include <utility>

#include "core/delay.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "platform/event_loop.h"

namespace rl {

std::optional<std::string> Operations::updateError(const Settings& candidate) const {
    const CheckedPlan checked = check(candidate);
    if (checked) return std::nullopt;
    return checked.error;
}

CheckedPlan Operations::moveFs(Settings& candidate, double df, int sign, ChipChange change) const {
    const ext shift = static_cast<ext>(sign) * (static_cast<ext>(df) / 1000.0L);
    try {
        candidate.fs = storeDouble(static_cast<ext>(candidate.fs) + shift, "commandLoop: fs = fs +- df / 1000");
    } catch (const RuntimeError& e) {
        return {nullptr, e.what()};
    }
    return chip_.check(candidate, change);
}

OpResult Operations::refuse(const std::string& why) {
    chip_.showRefusal(why);
    return {false, why, false, std::nullopt};
}

void Operations::setLoader(WordLoader* loader) {
    if (loader_ != nullptr) loader_->onLoaded = nullptr;
    loader_ = loader;
    if (loader_ != nullptr) loader_->onLoaded = [this] { loaded(); };
}

bool Operations::updateWouldPause(const CheckedPlan& checked) const {
    if (loader_ == nullptr || !checked || loader_->reached()) return false;
    return hasPause(chip_.words(*checked.plan, true));
}

void Operations::loaded() {
    // The lock is sampled only now that the chip has every word.
    if (std::exchange(lockAfterLoad_, false) && lock_ != nullptr && !hop_) lock_->start();
    if (std::exchange(hopDue_, false)) dwellOver();
    if (onLoaded) onLoaded();
}

bool Operations::update(const ChipPlan* checked) {
    lockAfterLoad_ = false;
    const bool reached = chip_.fullUpdate(settings_, checked);
    if (lock_) {
        // Checked after every full update outside hopping; hopping (its
        // first full update included) is not sampled, so that its dwells
        // stay as they are, and the last result stays on the screen.
        if (hop_) {
            lock_->cancel();
        } else if (loading()) {
            lock_->cancel();
            lockAfterLoad_ = true;
        } else {
            lock_->start();
        }
    }
    hopCheck();
    return reached;
}

OpResult Operations::reload() {
    stopSweep();
    OpResult done;
    try {
        done.portFailed = !update();
    } catch (const RuntimeError& e) {
        done.done = false;
        done.error = e;
    }
    return done;
}

OpResult Operations::setField(Field field, double value) {
    Settings candidate = settings_;
    fieldInfo(field).store(candidate, value);
    const CheckedPlan checked = check(candidate);
    if (!checked) return {false, checked.error, false, std::nullopt};
    return set(candidate, checked);
}

OpResult Operations::set(const Settings& candidate, const CheckedPlan& checked) {
    stopSweep();
    endHopping();
    settings_ = candidate;
    OpResult done;
    done.portFailed = !update(checked.plan.get());
    return done;
}

OpResult Operations::switchOutput(bool on) {
    OpResult done;
    done.portFailed = !chip_.switchOutput(settings_, on);
    return done;
}

OpResult Operations::setOutputLevel(int dbm) {
    OpResult done;
    done.portFailed = !chip_.setOutputLevel(settings_, dbm);
    return done;
}

CheckedPlan Operations::checkStep(int sign, Settings& candidate) const {
    candidate = settings_;
    return moveFs(candidate, chip_.shiftKhz(), sign, ChipChange::Step);
}

void Operations::endHoppingNow() {
    if (!hop_) return;
    if (dir_ == 1) return endHopping();
    stopRequested_ = true;
    dwell_.disarm();
    dwellOver();
    endHopping();
}

OpResult Operations::step(int sign) {
    stopSweep();
    Settings candidate = settings_;
    const CheckedPlan checked = moveFs(candidate, chip_.shiftKhz(), sign, ChipChange::Step);
    if (!checked) return refuse(checked.error);
    settings_ = candidate;
    update(checked.plan.get());
    return {};
}

OpResult Operations::startHopping() {
    // The dwell's pass count, formed as the dwell forms it: a twait too
    // large to count is refused here, before anything is loaded.
    try {
        dwellSeconds(settings_.twait, ktd_);
    } catch (const RuntimeError& e) {
        return refuse(e.what());
    }
    // The shifted frequency is checked with the shift this update will use.
    const CheckedPlan base = check(settings_);
    if (!base) return refuse(base.error);
    Settings shifted = settings_;
    const CheckedPlan checked = moveFs(shifted, base.plan->shiftKhz(), +1, ChipChange::Step);
    if (!checked) return refuse(checked.error);
    stopSweep();
    hop_ = true;
    dir_ = 1;
    stopRequested_ = false;
    shiftedKeyRead_ = false;
    baseFs_ = settings_.fs;
    update(base.plan.get());
    return {};
}

Settings Operations::settingsToSave() const {
    Settings s = settings_;
    if (hop_) s.fs = baseFs_;
    return s;
}

void Operations::reset() {
    stopSweep();
    endHopping();
    dir_ = 1;
    keyboardOwners_ = 0;
}

void Operations::endHopping() {
    hop_ = false;
    hopDue_ = false;
    stopRequested_ = false;
    dwell_.disarm();
}

void Operations::requestHopStop() {
    if (!hop_) return;
    if (dir_ == 1) {
        // The base frequency is on: nothing more is loaded, and fs stays
        // the base frequency the chip holds.
        endHopping();
        return;
    }
    stopRequested_ = true;
}

void Operations::hopCheck() {
    if (!hop_) return;
    shiftedKeyRead_ = false;
    if (stopRequested_ && dir_ == 1) return endHopping();
    Settings next = settings_;
    const CheckedPlan checked = moveFs(next, chip_.shiftKhz(), dir_, ChipChange::Hop);
    if (!checked) {
        // Not carried out: hopping ends here, which is the base frequency
        // (the way back to it always computes).
        endHopping();
        refuse(checked.error);
        return;
    }
    nextFs_ = next.fs;
    nextPlan_ = checked.plan;
    // The dwell lasts what the calibrated loop of twait x ktd passes would,
    // timed from this load; the loop serves every other source meanwhile
    // (at least once, however short the dwell) and spins its last stretch.
    const double length = dwellSeconds(settings_.twait, ktd_);
    dwell_.arm(EventLoop::deadlineAfter(loop_.now(), length), true);
}

void Operations::dwellOver() {
    if (!hop_) return;
    if (loading()) {
        // A hop never pauses, nor cuts into an update that does: it follows
        // that update's last word.
        hopDue_ = true;
        return;
    }
    // fs moves to the next frequency only now, just before its divider word.
    settings_.fs = nextFs_;
    dir_ = static_cast<int16_t>(-dir_);
    if (lock_) lock_->cancel();  // hopping shows the last result
    const PlanPtr plan = std::move(nextPlan_);
    chip_.hopUpdate(settings_, *plan);
    if (dir_ == 1) baseFs_ = settings_.fs;
    hopCheck();
}

void Operations::setSweeping(const ChipChoice& chip, Port* port, std::optional<bool> lockLowMeansLocked,
                             UpdateDisplay* display) {
    sweepChip_ = &chip;
    sweepDisplay_ = display;
    // After the loader is set: the sweep's hook for a first load that
    // pauses runs after the operations' own.
    sweep_ = std::make_unique<Sweep>(Sweep::Parts{chip_, settings_, loop_, loader_, port, lockLowMeansLocked});
    sweep_->onPoint = [this](const SweepReport& r) {
        // Copied: a watcher may stop or start a sweep.
        const std::vector<std::pair<int, SweepWatch>> watches = sweepWatches_;
        for (const auto& [id, w] : watches) {
            if (w.point) w.point(r);
        }
        if (!r.cut && r.index + 1 == r.points) {
            for (const auto& [id, w] : watches) {
                if (w.passEnded) w.passEnded(r);
            }
        }
    };
    sweep_->onEnd = [this](SweepEnd) {
        // The points moved fs by hops: the row of the hopping pair is the
        // held point's, as a set of it would show.
        if (sweepDisplay_ != nullptr) chip_.showHopPair(settings_, *sweepDisplay_);
        sweepChanged();
    };
}

SweepPlan Operations::planSweep(std::vector<SweepPoint> points) const {
    if (sweepChip_ == nullptr) {
        SweepPlan none;
        none.error = "sweeps are not run here";
        return none;
    }
    return rl::planSweep(*sweepChip_, settings_, std::move(points));
}

OpResult Operations::startSweep(SweepPlan plan, unsigned long long passes) {
    if (sweep_ == nullptr || !plan) return {false, plan ? std::string("sweeps are not run here") : plan.error, false, {}};
    stopSweep();
    endHoppingNow();
    endHopping();
    // The sweep's dwells are its own: no lock check cuts into them.
    if (lock_) lock_->cancel();
    lockAfterLoad_ = false;
    sweep_->start(std::move(plan), passes);
    OpResult done;
    if (sweep_->running()) {
        sweepChanged();
    } else {
        done.portFailed = true;  // its end has been told
    }
    return done;
}

void Operations::stopSweep() {
    if (sweeping()) sweep_->stop();
}

void Operations::endSweepAfterPass() {
    if (sweeping()) sweep_->endAfterPass();
}

void Operations::sweepChanged() const {
    const std::vector<std::pair<int, SweepWatch>> watches = sweepWatches_;
    for (const auto& [id, w] : watches) {
        if (w.changed) w.changed();
    }
}

int Operations::watchSweep(SweepWatch watch) const {
    const int id = nextWatch_++;
    sweepWatches_.emplace_back(id, std::move(watch));
    return id;
}

void Operations::unwatchSweep(int id) const {
    std::erase_if(sweepWatches_, [id](const auto& w) { return w.first == id; });
}

}  // namespace rl
