// A sweep or a list run on the chip: a state of the event loop, as hopping
// is. Every point is checked before anything is sent (one point the chip
// cannot make, or makes only outside its ranges, refuses the whole sweep);
// then the first point is a full update and every other one a hop (the
// fewest words it needs: a divider word alone, or the registers that
// change), each held for its dwell from the end of its words on a deadline
// timer of the loop. Nothing waits outside the loop. The command line's
// sweep runs one; in the running program the operations own one, a state
// beside hopping, that the front-ends start and stop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chip_driver.h"
#include "core/lock_detect.h"
#include "core/settings.h"
#include "core/sweep_points.h"
#include "platform/deadline_timer.h"
#include "platform/event_loop.h"

namespace rl {

struct ChipChoice;
class Port;

// One point as it was made, handed on at the end of its dwell (or when a
// stop cut its dwell short).
struct SweepReport {
    size_t index = 0;   // in loading order, from 0
    size_t points = 0;  // the points of a pass
    unsigned long long pass = 1;  // from 1
    double askedMHz = 0;  // the point's fs
    double madeMHz = 0;   // fs as the chip's channel makes it
    long long madeHz = 0;
    // When its words were due (the end of the point before's dwell; for
    // the first point, when the sweep started), and when its last word was
    // on the port.
    EventLoop::Clock::time_point due{};
    EventLoop::Clock::time_point loaded{};
    // When it was left: its dwell over (its deadline, the end of its words
    // plus its dwell, passed), or the stop.
    EventLoop::Clock::time_point left{};
    // The lock-detect input read once at the end of its dwell, where the
    // sweep reads one.
    std::optional<LockReading> lock;
    bool cut = false;  // a stop came during its dwell
};

enum class SweepEnd {
    Done,        // the passes asked for are over
    Stopped,     // stop(): on the point the chip holds
    PortFailed,  // the port said a point's words did not reach the chip
};

// The points checked against the chip, each with the plan of its update, or
// why the sweep is refused: the first point the chip cannot make, or makes
// only outside its ranges, named with the reason the screen would show
// ("point 3 (5000 MHz): adf4351: the channel 5000 MHz is outside 35-4400
// MHz"). The points are planned on a chip of their own that only computes,
// from settings: the first point as a full update, every other one as a
// hop from there, so that each is the channel the chip will make. Nothing
// is sent.
struct SweepPlan {
    std::vector<SweepPoint> points;
    std::vector<PlanPtr> plans;
    PlanPtr backToFirst;  // the first point as a hop, for the passes after the first
    std::string error;
    explicit operator bool() const { return error.empty(); }
};
SweepPlan planSweep(const ChipChoice& chip, const Settings& settings, std::vector<SweepPoint> points);

class Sweep {
public:
    struct Parts {
        ChipDriver& driver;      // the chip the words go to
        Settings& settings;      // the driver's settings (fs becomes each point)
        EventLoop& loop;
        WordLoader* loader = nullptr;  // the driver's, for a first load that pauses
        // Its drain time is added to each point's dwell; with lock, its
        // lock-detect input is read at the end of every dwell.
        Port* port = nullptr;
        std::optional<bool> lockLowMeansLocked{};  // read the lock input (true: low means locked)
    };
    explicit Sweep(Parts parts);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Runs the plan's points (planned from the driver's settings), passes
    // times (0: until stop()); the first point's words go out now. False
    // (nothing sent) for a plan that refused the sweep, or while a sweep is
    // running.
    bool start(SweepPlan plan, unsigned long long passes);
    // Ends the sweep on the point the chip holds (a first load that pauses
    // ends after its last word first); onPoint gets that point, cut.
    void stop();
    bool running() const { return running_; }
    // A sweep that runs more passes ends with the pass under way.
    void endAfterPass() {
        if (running_) passes_ = pass_;
    }
    // The point on the port while running (nullptr before the first one).
    const SweepReport* current() const { return hasCurrent_ ? &current_ : nullptr; }
    // The status the port gave when the sweep ended PortFailed.
    const std::string& portStatus() const { return portStatus_; }

    std::function<void(const SweepReport&)> onPoint;
    std::function<void(SweepEnd)> onEnd;

private:
    // The point at next_ loaded (a full update for the first of the sweep,
    // a hop for the others); its dwell starts at the end of its words.
    // False when the port said the words did not reach the chip.
    bool load();
    // The first load's words after its pauses are on the port.
    void firstLoaded();
    // The words are on the port: the dwell starts.
    void holding();
    void dwellOver();
    void finish(SweepEnd end);
    std::optional<LockReading> readLock() const;
    std::chrono::nanoseconds drain() const;

    Parts parts_;
    SweepPlan plan_;
    EventLoop::Clock::time_point deadline_{};
    DeadlineTimer dwell_;
    bool running_ = false;
    bool loadingFirst_ = false;
    bool stopAfterLoad_ = false;
    bool stopping_ = false;
    unsigned long long passes_ = 1;
    unsigned long long pass_ = 1;
    size_t next_ = 0;
    SweepReport current_;
    bool hasCurrent_ = false;
    std::function<void()> loaderHook_;  // the loader's onLoaded before the sweep's
    std::string portStatus_;
};

}  // namespace rl
