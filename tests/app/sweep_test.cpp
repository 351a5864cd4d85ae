// The sweep engine on a real event loop, its words read back by the chip's
// model: the first point a full update and every other a hop with the
// fewest words, passes, a stop on a point, a refused point refusing the
// whole sweep with nothing sent, and a port that fails ending it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/sweep.h"
#include "core/chip_model.h"
#include "core/memory_port.h"
#include "core/sweep_points.h"
#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "ports/record_vcd.h"

namespace rl {
namespace {

using namespace std::chrono_literals;

ChipChoice chipNamed(const std::string& text) {
    std::string why;
    const ChipChoice c = chooseChip(parseChipArgument(text), why);
    EXPECT_EQ(why, "");
    return c;
}

std::vector<SweepPoint> pointsOf(const std::vector<double>& mhz, std::chrono::nanoseconds dwell) {
    std::vector<SweepPoint> out;
    for (double f : mhz) out.push_back({f, dwell});
    return out;
}

// A chip driven by a sweep, its words kept in memory.
struct Bench {
    // The words go to memory, or to port.
    explicit Bench(const std::string& chip, Port* port = nullptr)
        : choice(chipNamed(chip)), settings(choice.listing->defaults), loader(loop),
          driver(makeChipDriver(choice, {settings, lines, port ? static_cast<LineSink&>(*port) : memory, display, &loader})),
          sweep({*driver, settings, loop, &loader, port}) {
        sweep.onPoint = [this](const SweepReport& r) { reports.push_back(r); };
        sweep.onEnd = [this](SweepEnd e) {
            end = e;
            loop.stop();
        };
    }
    // Runs the loop until the sweep ends (or 10 s pass).
    void run() {
        if (!sweep.running()) return;  // it ended as it started
        DeadlineTimer guard(loop, [this] { loop.stop(); });
        guard.arm(loop.now() + 10s);
        loop.run();
    }
    std::vector<LatchedWord> words(int bits = 0) const {
        ChipModel model;
        if (bits != 0) model.takeWordsOf(bits);
        for (uint8_t b : memory.bytes) model.writeByte(b);
        EXPECT_TRUE(model.breaches().empty());
        return model.words();
    }

    EventLoop loop;
    ChipChoice choice;
    Settings settings;
    LineState lines;
    MemoryPort memory;
    UpdateDisplay display;
    WordLoader loader;
    std::unique_ptr<ChipDriver> driver;
    Sweep sweep;
    std::vector<SweepReport> reports;
    std::optional<SweepEnd> end;
};

// The default chip: the reference and divider words for the first point,
// then the divider word alone for every other point of both passes (the
// first point of the second pass too), each point held for its dwell from
// the end of its words.
TEST(Sweep, TheDefaultChipHopsByItsDividerWordThroughEveryPass) {
    Bench b("mb1501");
    const std::vector<double> mhz{430, 435, 440};
    SweepPlan plan = planSweep(b.choice, b.settings, pointsOf(mhz, 3ms));
    ASSERT_TRUE(plan) << plan.error;
    EXPECT_TRUE(b.memory.bytes.empty());  // planning sends nothing
    ASSERT_TRUE(b.sweep.start(std::move(plan), 2));
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Done);
    const std::vector<LatchedWord> w = b.words();
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0].kind, WordKind::Reference);
    EXPECT_EQ(w[0].R, 1024);
    // fs = (N x 128 + A) x 12.8 / 1024 MHz: 430 -> 34400, 435 -> 34800, 440 -> 35200
    const std::vector<int> ratios{34400, 34800, 35200, 34400, 34800, 35200};
    for (size_t i = 0; i < ratios.size(); ++i) {
        EXPECT_EQ(w[i + 1].kind, WordKind::Divider) << i;
        EXPECT_EQ(w[i + 1].N * 128 + w[i + 1].A, ratios[i]) << i;
    }
    ASSERT_EQ(b.reports.size(), 6u);
    for (size_t i = 0; i < b.reports.size(); ++i) {
        const SweepReport& r = b.reports[i];
        EXPECT_EQ(r.index, i % 3);
        EXPECT_EQ(r.pass, i / 3 + 1);
        EXPECT_EQ(r.points, 3u);
        EXPECT_EQ(r.askedMHz, mhz[i % 3]);
        // the channel made, with fo as stored (12.8 in single precision)
        EXPECT_NEAR(r.madeMHz, ratios[i] * b.settings.fo / 1024, 1e-9) << i;
        EXPECT_FALSE(r.cut);
        EXPECT_GE(r.loaded, r.due);
        EXPECT_GE(r.left - r.loaded, 3ms) << i;  // the dwell, counted from the end of its words
        if (i > 0) {
            EXPECT_EQ(r.due, b.reports[i - 1].loaded + 3ms) << i;  // the deadline of the point before
        }
    }
    EXPECT_EQ(b.settings.fs, 440);  // the chip holds the last point
}

// The ADF4351: the first point R5 down to R0, each other one only the
// registers that change, R0 last; after each point the chip's registers are
// those a full load of that point would leave.
TEST(Sweep, TheAdf4351HopsByTheRegistersThatChange) {
    Bench b("adf4351");
    const std::vector<double> mhz{433.92, 440, 900, 145.5};
    SweepPlan plan = planSweep(b.choice, b.settings, pointsOf(mhz, 1ms));
    ASSERT_TRUE(plan) << plan.error;
    std::vector<std::vector<std::string>> fullLoads;
    for (const PlanPtr& p : plan.plans) {
        std::vector<std::string> words;
        for (const SerialWord& w : b.driver->words(*p, false)) {
            words.push_back(std::to_string(wordBits(w).value));
        }
        fullLoads.push_back(words);
    }
    ASSERT_TRUE(b.sweep.start(std::move(plan), 1));
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Done);
    // The words split into points at each R0.
    std::vector<std::vector<uint64_t>> groups(1);
    for (const LatchedWord& w : b.words(32)) {
        const uint64_t value = std::stoull(w.bits, nullptr, 2);
        groups.back().push_back(value);
        if ((value & 7) == 0) groups.emplace_back();
    }
    groups.pop_back();
    ASSERT_EQ(groups.size(), mhz.size());
    EXPECT_EQ(groups[0].size(), 6u);
    std::map<int, uint64_t> registers;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (k > 0) {
            EXPECT_LT(groups[k].size(), 6u) << "point " << k + 1 << " is no hop";
        }
        for (uint64_t v : groups[k]) registers[static_cast<int>(v & 7)] = v;
        std::vector<std::string> state;
        for (int reg = 5; reg >= 0; --reg) state.push_back(std::to_string(registers[reg]));
        EXPECT_EQ(state, fullLoads[k]) << "after point " << k + 1;
    }
    ASSERT_EQ(b.reports.size(), mhz.size());
    EXPECT_EQ(b.reports[1].madeHz, 440000000);
    EXPECT_EQ(b.reports[3].madeHz, 145500000);
}

// The MAX2871's first load pauses between its two runs of registers: the
// pause is counted by the loop, and the first point's dwell starts only
// after the last word; then the hops follow as for any chip.
TEST(Sweep, AFirstLoadThatPausesStartsTheDwellAfterItsLastWord) {
    Bench b("max2871");
    const auto started = b.loop.now();
    ASSERT_TRUE(b.sweep.start(planSweep(b.choice, b.settings, pointsOf({1000, 1500, 2000}, 2ms)), 1));
    EXPECT_TRUE(b.loader.loading());  // the words after the pause are still to go
    EXPECT_EQ(b.sweep.current(), nullptr);
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Done);
    ASSERT_EQ(b.reports.size(), 3u);
    EXPECT_GE(b.reports[0].loaded - started, 20ms);  // the power-up pause
    EXPECT_GE(b.reports[0].left - b.reports[0].loaded, 2ms);
    // R5..R0 twice, then R4 and R0 (the divider changes), then R0 alone.
    const std::vector<LatchedWord> w = b.words(32);
    ASSERT_EQ(w.size(), 15u);
    EXPECT_EQ(w[12].bits.substr(29), "100");
    EXPECT_EQ(w[13].bits.substr(29), "000");
    EXPECT_EQ(w[14].bits.substr(29), "000");
    EXPECT_EQ(b.reports[2].madeHz, 2000000000);
}

// A stop while that first load is still pausing: its last word goes out,
// then the sweep ends on that point, and no hop follows.
TEST(Sweep, AStopDuringAFirstLoadThatPausesEndsAfterItsLastWord) {
    Bench b("max2871");
    ASSERT_TRUE(b.sweep.start(planSweep(b.choice, b.settings, pointsOf({1000, 1500}, 1ms)), 0));
    ASSERT_TRUE(b.loader.loading());
    b.sweep.stop();
    EXPECT_TRUE(b.sweep.running());  // until the last word is out
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Stopped);
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_TRUE(b.reports[0].cut);
    EXPECT_EQ(b.reports[0].askedMHz, 1000);
    EXPECT_EQ(b.words(32).size(), 12u);  // the power-up sequence whole, nothing after it
}

// Points closer than the channel step are kept, one per step: each is
// loaded (the same divider word again) and held for its dwell.
TEST(Sweep, PointsOnTheSameChannelAreKeptOnePerStep) {
    Bench b("mb1501");
    SweepRange r;
    r.startMHz = 430;
    r.stopMHz = 430.004;  // within one 12.5 kHz channel
    r.points = 5;
    r.dwellSeconds = 0.001;
    SweepPoints points = sweepPoints(r);
    ASSERT_TRUE(points);
    ASSERT_TRUE(b.sweep.start(planSweep(b.choice, b.settings, std::move(points.points)), 1));
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Done);
    ASSERT_EQ(b.reports.size(), 5u);
    for (const SweepReport& rep : b.reports) EXPECT_EQ(rep.madeHz, b.reports[0].madeHz);
    const std::vector<LatchedWord> w = b.words();
    ASSERT_EQ(w.size(), 6u);
    for (size_t i = 1; i < w.size(); ++i) EXPECT_EQ(w[i].N * 128 + w[i].A, 34400) << i;
}

// One point the chip cannot make refuses the sweep, naming it with the
// reason the screen would give; so does one it would make only outside its
// ranges. Nothing is sent, and start() refuses such a plan.
TEST(Sweep, ARefusedPointRefusesTheWholeSweep) {
    struct Case {
        const char* chip;
        std::vector<double> mhz;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"adf4351", {433.92, 4000, 5000, 440}, "point 3 (5000 MHz): adf4351: the channel 5000 MHz is outside 35-4400 MHz"},
        {"mb1501", {430, 10}, "point 2 (10 MHz): "},
        {"mb1501", {-1e300, 430}, "point 1 (-1e+300 MHz): "},
    };
    for (const Case& c : cases) {
        Bench b(c.chip);
        SweepPlan plan = planSweep(b.choice, b.settings, pointsOf(c.mhz, 1ms));
        EXPECT_FALSE(plan) << c.chip;
        // the point, then the reason (the default chip's range warning)
        EXPECT_TRUE(plan.error.starts_with(c.error)) << plan.error;
        if (c.error.ends_with(": ")) {
            EXPECT_GT(plan.error.size(), c.error.size()) << "no reason: " << plan.error;
        } else {
            EXPECT_EQ(plan.error, c.error);
        }
        EXPECT_FALSE(b.sweep.start(std::move(plan), 1));
        EXPECT_TRUE(b.memory.bytes.empty()) << c.chip;
        EXPECT_FALSE(b.sweep.running());
    }
}

// Sweeping until stopped: the stop ends it on the point the chip holds
// (reported cut short), and nothing follows it.
TEST(Sweep, AStopEndsASweepWithoutEndOnAPoint) {
    Bench b("mb1501");
    ASSERT_TRUE(b.sweep.start(planSweep(b.choice, b.settings, pointsOf({430, 440}, 2ms)), 0));
    b.sweep.onPoint = [&](const SweepReport& r) {
        b.reports.push_back(r);
        if (b.reports.size() == 7) b.sweep.stop();
    };
    b.run();
    ASSERT_EQ(b.end, SweepEnd::Stopped);
    ASSERT_EQ(b.reports.size(), 8u);
    EXPECT_EQ(b.reports[6].pass, 4u);
    EXPECT_EQ(b.reports[6].index, 0u);
    // The stop came while the next point (440) was held.
    EXPECT_TRUE(b.reports[7].cut);
    EXPECT_EQ(b.reports[7].askedMHz, 440);
    EXPECT_LT(b.reports[7].left - b.reports[7].loaded, 2ms);
    const std::vector<LatchedWord> w = b.words();
    ASSERT_EQ(w.size(), 1u + 8u);
    EXPECT_EQ(w.back().N * 128 + w.back().A, 35200);
    EXPECT_EQ(b.settings.fs, 440);
    EXPECT_FALSE(b.sweep.running());
    EXPECT_FALSE(b.loop.nextTimer().has_value());  // no dwell left armed
}

// A port that cannot take the words (a recording on a full device) ends the
// sweep at its first point with the port's status.
TEST(Sweep, APortThatFailsEndsTheSweep) {
    RecordPort full("/dev/full");
    Bench b("mb1501", &full);
    ASSERT_TRUE(b.sweep.start(planSweep(b.choice, b.settings, pointsOf({430, 440}, 1ms)), 1));
    b.run();
    EXPECT_EQ(b.end, SweepEnd::PortFailed);
    EXPECT_TRUE(b.reports.empty());
    EXPECT_FALSE(b.sweep.running());
    EXPECT_NE(b.sweep.portStatus().find("No space left on device"), std::string::npos) << b.sweep.portStatus();
}

}  // namespace
}  // namespace rl
