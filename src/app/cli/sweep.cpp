// ravelock sweep: the points from START to STOP run on the port, each held
// for its dwell, as many passes as --count asks (0: until SIGINT or
// SIGTERM, which end it on a point). A line (or, with --json, a record) per
// point once its dwell is over; a progress bar on standard error when that
// is a terminal.
#include "app/cli/commands.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/chip_choice.h"
#include "app/cli/options.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "app/mode.h"
#include "app/sweep.h"
#include "core/chips/exact_hz.h"
#include "core/record.h"
#include "core/sweep_points.h"
#include "platform/event_loop.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "platform/process.h"
#include "ports/backends.h"

namespace rl {

namespace {

constexpr const char* kSynopsis = "sweep needs START STOP POINTS DWELL, as in: ravelock sweep 430 440 11 0.1";

// The four values, read as calc reads a value.
SweepRange rangeOf(const Options& o) {
    if (o.words.size() < 5) throw UsageError{kSynopsis};
    SweepRange r;
    r.startMHz = readValue("START", o.words[1], NumberType::Double);
    r.stopMHz = readValue("STOP", o.words[2], NumberType::Double);
    const double points = readValue("POINTS", o.words[3], NumberType::Double);
    if (!(points == std::floor(points)) || points < kSweepMinPoints || points > kSweepMaxPoints) {
        throw UsageError{"bad value for POINTS: '" + o.words[3] + "' is not a whole number from 2 to 65535"};
    }
    r.points = static_cast<long>(points);
    r.dwellSeconds = readValue("DWELL", o.words[4], NumberType::Double);
    if (const std::string why = dwellError(r.dwellSeconds); !why.empty()) {
        throw UsageError{"bad value for DWELL: " + why};
    }
    r.spacing = o.log ? SweepSpacing::Logarithmic : SweepSpacing::Linear;
    return r;
}

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// fs in MHz to the Hz, without trailing zeros ("14.0005", "435"): a point
// of a sweep is asked to the Hz, and the last bits of its binary value are
// not the user's.
std::string mhzToTheHz(double mhz) { return decimalText(std::llround(mhz * 1e6), 6); }

double seconds(EventLoop::Clock::duration d) { return std::chrono::duration<double>(d).count(); }
long long micros(EventLoop::Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// The progress bar on standard error, drawn over itself on one line.
class ProgressBar {
public:
    ProgressBar() : on_(::isatty(STDERR_FILENO) == 1), sharesOutput_(on_ && ::isatty(STDOUT_FILENO) == 1) {}

    // The point on the port: drawn at most ten times a second, and always
    // when force is set.
    void show(const SweepReport& p, unsigned long long passes, bool force = false) {
        if (!on_) return;
        const auto now = EventLoop::Clock::now();
        if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr size_t kWidth = 24;
        const size_t done = p.points == 0 ? 0 : (p.index + 1) * kWidth / p.points;
        std::string line = "\r[" + std::string(done, '#') + std::string(kWidth - done, '.') + "] " +
                           std::to_string(p.index + 1) + "/" + std::to_string(p.points) + "  pass " +
                           std::to_string(p.pass);
        if (passes != 0) line += "/" + std::to_string(passes);
        line += "  " + fixed(p.madeMHz, 6) + " MHz\x1b[K";
        put(line);
        drawn_ = true;
    }
    // Before a line on standard output: off the line, when both are the
    // same terminal.
    void beforeOutput() {
        if (sharesOutput_ && drawn_) clear();
    }
    // The line as it was before the bar.
    void clear() {
        if (!drawn_) return;
        put("\r\x1b[K");
        drawn_ = false;
    }

private:
    static void put(const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    bool on_;
    bool sharesOutput_;
    bool drawn_ = false;
    EventLoop::Clock::time_point last_{};
};

// A point as it is printed: a record (JSON) or a line of text.
void printPoint(const SweepReport& p, EventLoop::Clock::time_point started, bool json) {
    if (json) {
        Record r;
        r.integer("pass", static_cast<long long>(p.pass)).integer("point", static_cast<long long>(p.index + 1));
        r.integer("points", static_cast<long long>(p.points)).number("fs", p.askedMHz);
        r.number("fsact", p.madeMHz).integer("made_hz", p.madeHz);
        r.integer("time_us", micros(p.loaded - started)).integer("held_us", micros(p.left - p.loaded));
        addLock(r, p.lock ? &*p.lock : nullptr);
        writeOut(r.json());
        return;
    }
    const double at = seconds(p.loaded - started);
    const double held = seconds(p.left - p.loaded);
    std::string line = "pass " + std::to_string(p.pass) + " point " + std::to_string(p.index + 1) + "/" +
                       std::to_string(p.points) + ": fs = " + mhzToTheHz(p.askedMHz) + " MHz, made " +
                       std::to_string(p.madeHz) + " Hz, at " + fixed(at, 6) + " s, held " + fixed(held, 6) + " s";
    if (p.lock) {
        line += p.lock->result == LockResult::Pending ? ", lock unknown"
                                                      : std::string(", ") + lockResultText(p.lock->result);
    }
    writeOut(line + "\n");
}

// The sweep as the one mode of the loop: it ends with the sweep, or on a
// signal, which stops the sweep on its point first.
class SweepMode : public Mode {
public:
    SweepMode(Sweep& sweep, SweepPlan plan, unsigned long long passes, bool json)
        : sweep_(sweep), plan_(std::move(plan)), passes_(passes), json_(json) {}

    Reaction enter() override {
        sweep_.onPoint = [this](const SweepReport& p) { point(p); };
        sweep_.onEnd = [this](SweepEnd end) { ended(end); };
        started_ = EventLoop::main().now();
        // A first point the port refused ends the sweep (and the program)
        // from here.
        sweep_.start(std::move(plan_), passes_);
        if (const SweepReport* now = sweep_.current(); now != nullptr && sweep_.running()) bar_.show(*now, passes_);
        return Reaction::stay();
    }
    void leave() override { detach(); }
    ~SweepMode() override { detach(); }
    bool readsKeys() const override { return false; }
    Reaction key(Key) override { return Reaction::stay(); }
    // SIGINT and SIGTERM are a clean stop (status 0); any other signal stops
    // it as well, and the program ends as on that signal.
    Reaction signal(int signo) override {
        signalStatus_ = signo == SIGINT || signo == SIGTERM ? 0 : exitStatusForSignal(signo);
        if (!sweep_.running()) return Reaction::end(*signalStatus_);
        sweep_.stop();
        return Reaction::stay();
    }

private:
    void detach() {
        sweep_.onPoint = nullptr;
        sweep_.onEnd = nullptr;
        bar_.clear();
    }
    void point(const SweepReport& p) {
        if (outputFailed_) return;  // the stop's own point, after a failed write
        bar_.beforeOutput();
        printPoint(p, started_, json_);
        if (!flushOut()) {
            // Nobody reads the points any more: the sweep ends here.
            outputFailed_ = true;
            sweep_.stop();
            return;
        }
        // The point now on the port, unless this was the last one.
        const SweepReport* now = sweep_.current();
        if (now != nullptr && sweep_.running() && !p.cut && (now->index != p.index || now->pass != p.pass)) {
            bar_.show(*now, passes_, now->index + 1 == now->points);
        }
    }
    void ended(SweepEnd end) {
        bar_.clear();
        int status = 0;
        if (end == SweepEnd::PortFailed) {
            printMessage(sweep_.portStatus() + " (the sweep ended there)");
            status = 1;
        } else if (outputFailed_) {
            status = 1;  // said by the command's end
        } else if (end == SweepEnd::Stopped && signalStatus_) {
            status = *signalStatus_;
        }
        driver().react(Reaction::end(status));
    }

    Sweep& sweep_;
    SweepPlan plan_;
    unsigned long long passes_;
    bool json_;
    ProgressBar bar_;
    EventLoop::Clock::time_point started_{};
    std::optional<int> signalStatus_;
    bool outputFailed_ = false;
};

}  // namespace

int runSweep(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    const SweepRange range = rangeOf(o);
    Options rest = o;
    rest.words.erase(rest.words.begin() + 1, rest.words.begin() + 5);
    Settings s = settingsFromArguments(rest, chip.listing->defaults);
    SweepPoints points = sweepPoints(range);
    if (!points) throw UsageError{points.error};
    // Every point planned before the port is opened: one the chip cannot
    // make refuses the sweep, and nothing is sent.
    SweepPlan plan = planSweep(chip, s, std::move(points.points));
    if (!plan) {
        printMessage("sweep refused: " + plan.error);
        return 2;
    }
    std::unique_ptr<Port> port;
    try {
        port = openPort(o.port.value_or("auto"), o.portOptions);
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    installSignalHandlers();
    int status = 0;
    {
        LineState lines;
        UpdateDisplay nothing;
        WordLoader loader(EventLoop::main());
        const std::unique_ptr<ChipDriver> driver = makeChipDriver(chip, {s, lines, *port, nothing, &loader});
        Sweep::Parts parts{*driver, s, EventLoop::main(), &loader, port.get()};
        if (o.portOptions.lock) parts.lockLowMeansLocked = o.portOptions.lock->lowMeansLocked;
        Sweep sweep(parts);
        ModeDriver modes(EventLoop::main(), nullptr);
        status = modes.run(std::make_unique<SweepMode>(sweep, std::move(plan), o.count.value_or(1), o.json)).status;
    }
    port.reset();  // closes a recording before the end
    return status;
}

}  // namespace rl
