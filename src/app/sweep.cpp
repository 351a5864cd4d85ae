/*
 * Checks a list of frequencies on a chip that exists only in memory, then steps the real chip
 * through them with one deadline timer. planSweep() gives the plans that start() takes over. From
 * there load() sends a point, holding() stamps it and arms the timer, and dwellOver() moves on to
 * the next, until finish() reports the end. A first load that pauses leaves this path and rejoins
 * it through the loader's onLoaded hook. onPoint and onEnd are called from inside these steps and
 * may call stop(), so the flags are set with re-entry in mind.
 */
#include "app/sweep.h"

#include <utility>

#include "app/chip_choice.h"
#include "core/memory_port.h"
#include "ports/port.h"

namespace rl {

namespace {

// "435.5 MHz": the shortest text that reads back as it.
std::string pointText(double mhz) { return shortestText(mhz) + " MHz"; }

}  // namespace

// parts_ is declared before dwell_, so the timer can take the loop from it after the argument has
// been moved away.
Sweep::Sweep(Parts parts) : parts_(std::move(parts)), dwell_(parts_.loop, [this] { dwellOver(); }) {
    // The loader's own hook runs first, then ours: for a first load that
    // paused, the dwell starts after its last word.
    if (parts_.loader != nullptr) {
        loaderHook_ = parts_.loader->onLoaded;
        // The flag is cleared before firstLoaded() runs, so a load that is not the sweep's paused
        // first one goes to the earlier hook and no further.
        parts_.loader->onLoaded = [this] {
            if (loaderHook_) loaderHook_();
            if (std::exchange(loadingFirst_, false)) firstLoaded();
        };
    }
}

Sweep::~Sweep() {
    // The installed hook captures this and must not outlive the sweep, so the earlier one is put
    // back. The loader therefore has to exist for as long as the sweep does.
    if (parts_.loader != nullptr) parts_.loader->onLoaded = std::move(loaderHook_);
}

// Goes through the points in order and stops at the first refusal. A refused plan has its error
// set and no plans or points, so it tests false and start() turns it down.
SweepPlan planSweep(const ChipChoice& chip, const Settings& settings, std::vector<SweepPoint> points) {
    SweepPlan out;
    if (points.empty()) {
        out.error = "the sweep has no points";
        return out;
    }
    // The settings the planner works on. They change once, when the first point is accepted; each
    // later point is tried in a copy, so the planner stays on the first point throughout.
    Settings planned = settings;
    LineState lines;
    MemoryPort nowhere;
    UpdateDisplay nothing;
    const std::unique_ptr<ChipDriver> planner = makeChipDriver(chip, {planned, lines, nowhere, nothing});
    out.plans.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        Settings candidate = settings;
        candidate.fs = points[i].fsMHz;
        // The first point is checked as a full set and the rest as hops, matching the update
        // load() will use for each.
        const CheckedPlan checked = planner->check(candidate, i == 0 ? ChipChange::Set : ChipChange::Hop);
        // One text serves both refusals: the check's own error when there is no plan, or the range
        // complaint when there is one. Empty means the point is accepted.
        const std::string why = checked ? planner->outsideRanges(candidate, *checked.plan) : checked.error;
        if (!why.empty()) {
            // Plans already made for earlier points are dropped. Points are numbered from 1 in the
            // message, so index 2 is "point 3".
            out.plans.clear();
            out.error = "point " + std::to_string(i + 1) + " (" + pointText(points[i].fsMHz) + "): " + why;
            return out;
        }
        out.plans.push_back(checked.plan);
        if (i == 0) {
            planned = candidate;
            // Carries the first point out on the memory port, so that the hops checked after it
            // start from a chip that has been loaded.
            planner->fullUpdate(planned, checked.plan.get());
        }
    }
    Settings first = settings;
    first.fs = points[0].fsMHz;
    // A second pass returns to the first point by a hop, whose plan differs in kind from the full
    // update in plans[0], so it is checked and kept separately.
    const CheckedPlan back = planner->check(first, ChipChange::Hop);
    if (!back) {
        out.plans.clear();
        out.error = "point 1 (" + pointText(points[0].fsMHz) + ") again after the last: " + back.error;
        return out;
    }
    out.backToFirst = back.plan;
    // Moved last, because the lines above still read points[0].
    out.points = std::move(points);
    return out;
}

// True means the sweep was started, not that its first point arrived: if the port fails at once,
// onEnd gets PortFailed before this returns and the result is still true.
bool Sweep::start(SweepPlan plan, unsigned long long passes) {
    if (running_ || !plan || plan.points.empty()) return false;
    plan_ = std::move(plan);
    running_ = true;
    stopAfterLoad_ = false;
    hasCurrent_ = false;
    portStatus_.clear();
    passes_ = passes;
    pass_ = 1;
    next_ = 0;
    // The first point has no dwell before it, so its words are due now; load() copies this into
    // the report.
    deadline_ = parts_.loop.now();
    if (!load()) finish(SweepEnd::PortFailed);
    return true;
}

bool Sweep::load() {
    const SweepPoint& point = plan_.points[next_];
    // Decided by hasCurrent_ and not by next_, which is 0 again at the start of every pass. Only
    // the sweep's very first point gets the full update.
    const bool first = !hasCurrent_;
    current_ = SweepReport{};
    current_.index = next_;
    current_.points = plan_.points.size();
    current_.pass = pass_;
    current_.askedMHz = point.fsMHz;
    // The deadline still belongs to the point before, so it is the moment this one should have
    // gone out; loaded minus due shows how late its words were.
    current_.due = deadline_;
    parts_.settings.fs = point.fsMHz;
    bool reached;
    if (first) {
        reached = parts_.driver.fullUpdate(parts_.settings, plan_.plans[0].get());
        // True here means no failure so far. hasCurrent_ stays false, so current() gives nullptr
        // until the last word is out, and no dwell is armed.
        if (parts_.loader != nullptr && parts_.loader->loading()) {
            // A first load that pauses: the dwell starts after its last word.
            loadingFirst_ = true;
            return true;
        }
    } else {
        // With three points and two passes the plans used are 0, 1, 2, then backToFirst, 1, 2.
        const PlanPtr& plan = next_ == 0 ? plan_.backToFirst : plan_.plans[next_];
        reached = parts_.driver.hopUpdate(parts_.settings, *plan);
    }
    if (!reached) {
        portStatus_ = parts_.port != nullptr ? parts_.port->status() : std::string();
        // Keeps portStatus() from being empty after a failure, also when there is no port to ask
        // or it gives no text.
        if (portStatus_.empty()) portStatus_ = "the port did not take the words";
        return false;
    }
    holding();
    return true;
}

void Sweep::firstLoaded() {
    // The sweep may have ended while its first words were still going out; there is then nothing
    // to hold. The loader needs no null test below, since this is reached through its hook.
    if (!running_) return;
    if (!parts_.loader->reached()) {
        portStatus_ = parts_.port != nullptr ? parts_.port->status() : std::string();
        if (portStatus_.empty()) portStatus_ = "the port did not take the words";
        finish(SweepEnd::PortFailed);
        return;
    }
    holding();
    // A stop asked for during the paused load is carried out now that there is a point to report:
    // it is handed on as cut, straight after its last word.
    if (stopAfterLoad_) stop();
}

// Common to all loads that reached the port, paused or not. It sets hasCurrent_, which makes
// current() visible and turns every later load into a hop.
void Sweep::holding() {
    current_.loaded = parts_.loop.now();
    current_.madeMHz = parts_.driver.madeMHz();
    current_.madeHz = parts_.driver.madeHz();
    hasCurrent_ = true;
    // Counted from the actual end of the words, so a late load does not shorten its own dwell.
    // Loaded at 5 ms with 2 ms to drain and a dwell of 100 ms, the point is left at 107 ms, which
    // is also when the next is due.
    deadline_ = current_.loaded + drain() + plan_.points[next_].dwell;
    dwell_.arm(deadline_, true);
}

void Sweep::dwellOver() {
    if (!running_) return;
    // The lock as the point leaves it; then the next point goes out at once,
    // and only then is the one that ended handed on, so that nothing done
    // with it delays the next one's words.
    SweepReport done = current_;
    // The time and the lock are taken before load() sends anything, since they must describe the
    // point being left; load() overwrites current_, hence the copy.
    done.left = parts_.loop.now();
    done.lock = readLock();
    ++next_;
    if (next_ == plan_.points.size()) {
        // A passes_ of 0 never ends here. With 3 points and 2 passes, next_ reaches 3 with pass_ 1
        // and wraps to 0 for pass 2; the second time it ends, leaving the chip on the last point.
        if (passes_ != 0 && pass_ >= passes_) {
            if (onPoint) onPoint(done);
            finish(SweepEnd::Done);
            return;
        }
        ++pass_;
        next_ = 0;
    }
    const bool reached = load();
    if (onPoint) onPoint(done);
    // onPoint may have called stop(), which already finished the sweep; testing running_ keeps
    // onEnd from being called twice.
    if (!reached && running_) finish(SweepEnd::PortFailed);
}

// Does nothing when no sweep runs or a stop is under way. Called from onPoint in dwellOver(), it
// cuts the point just loaded, so that point is reported as well.
void Sweep::stop() {
    if (!running_ || stopping_) return;
    if (loadingFirst_) {
        // A paused first load has no finished point to report yet, so the wish is kept for
        // firstLoaded() to act on.
        stopAfterLoad_ = true;
        return;
    }
    // Disarmed before the callback, so the dwell cannot run out on a point that is being reported
    // as cut.
    dwell_.disarm();
    stopping_ = true;  // a stop asked for from onPoint below is this one
    SweepReport done = current_;
    done.cut = true;
    done.left = parts_.loop.now();
    done.lock = readLock();
    if (onPoint) onPoint(done);
    finish(SweepEnd::Stopped);
}

// The one way out of a running sweep, whatever the reason.
void Sweep::finish(SweepEnd end) {
    running_ = false;
    stopping_ = false;
    dwell_.disarm();
    // Called last, with the flags already cleared, so the callback sees running() false and may
    // start another sweep.
    if (onEnd) onEnd(end);
}

// Empty means the lock is not read at all; a read that fails gives Pending with the port's error,
// so the two stay distinct in the report.
std::optional<LockReading> Sweep::readLock() const {
    if (!parts_.lockLowMeansLocked || parts_.port == nullptr) return std::nullopt;
    const PinRead pin = parts_.port->readLockInput();
    if (!pin.ok) return LockReading{LockResult::Pending, pin.error};
    // When low means locked (true), a low pin gives false != true, locked, and a high pin true !=
    // true, not locked. With false the sense is reversed.
    const bool locked = pin.high != *parts_.lockLowMeansLocked;
    return LockReading{locked ? LockResult::Locked : LockResult::NotLocked, {}};
}

// Time the port still needs for words it has accepted, added so that the dwell starts once they
// are out; zero without a port.
std::chrono::nanoseconds Sweep::drain() const {
    return parts_.port != nullptr ? parts_.port->drainTime() : std::chrono::nanoseconds{};
}

}  // namespace rl
