// The operations over an in-memory port, without a keyboard: what each one
// loads, and that one refused leaves the settings, the port and the hopping
// state as they were, with its reason shown; hopping on a loop with a fake
// clock: when each hop's word comes, and how a stop key or a set ends it.
#include "app/operations.h"
#include "app/chip_choice.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chip_model.h"
#include "core/delay.h"
#include "core/memory_port.h"
#include "platform/event_loop.h"
#include "support/fake_clock.h"
#include "support/keys.h"

namespace rl {
namespace {

// What the operations hand to the screen: only the refusals matter here.
class RefusalLog : public UpdateDisplay {
public:
    void showRefusal(const std::string& why) override { refusals.push_back(why); }
    std::vector<std::string> refusals;
};

struct Fixture {
    Settings settings;
    LineState lines;
    MemoryPort port;
    RefusalLog display;
    std::unique_ptr<ChipDriver> driver = makeChipDriver(ChipChoice{}, {settings, lines, port, display});
    float ktd = 1e8f;
    test::FakeClock clock;
    EventLoop loop{clock.now()};
    Operations ops{*driver, settings, ktd, loop};

    Fixture() { ops.reload(); }
    std::vector<LatchedWord> words() const {
        ChipModel chip;
        for (uint8_t b : port.bytes) chip.writeByte(b);
        return chip.words();
    }
};

TEST(Operations, ARefusedOperationChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        void (*prepare)(Fixture&);
        OpResult (*act)(Operations&);
        const char* why;
        bool shown;  // on row 24 (an entry shows its own reason)
    } cases[] = {
        {"R = 0 set", [](Fixture&) {}, [](Operations& o) { return o.setField(Field::R, 0); }, "Division by zero",
         false},
        {"fs beyond 16-bit N", [](Fixture&) {}, [](Operations& o) { return o.setField(Field::fs, 1e9); }, "Overflow",
         false},
        {"a step past 16-bit N", [](Fixture& f) { f.ops.setField(Field::fs, 52428.75); },
         [](Operations& o) { return o.step(+1); }, "Overflow", true},
        {"a dwell too long to count", [](Fixture& f) { f.settings.twait = 1e35f; },
         [](Operations& o) { return o.startHopping(); }, "Overflow", true},
        {"a shifted frequency past 16-bit N", [](Fixture& f) { f.ops.setField(Field::fs, 52428.75); },
         [](Operations& o) { return o.startHopping(); }, "Overflow", true},
    };
    // An Up carried out by mistake would hop for ever (no keyboard here to
    // stop it): the alarm turns that into a failure.
    alarm(60);
    for (const Case& c : cases) {
        Fixture f;
        c.prepare(f);
        const Settings before = f.settings;
        const size_t bytes = f.port.bytes.size();
        const OpResult r = c.act(f.ops);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.refusal, c.why) << c.name;
        EXPECT_EQ(f.port.bytes.size(), bytes) << c.name << ": something was loaded";
        EXPECT_EQ(f.settings.fs, before.fs) << c.name;
        EXPECT_EQ(f.settings.R, before.R) << c.name;
        EXPECT_FALSE(f.ops.hopping()) << c.name;
        EXPECT_EQ(f.display.refusals, c.shown ? std::vector<std::string>{c.why} : std::vector<std::string>{})
            << c.name;
    }
    alarm(0);
}

TEST(Operations, ASetAndAStepLoadBothWordsOfTheirNumbers) {
    Fixture f;
    const size_t start = f.words().size();
    ASSERT_TRUE(f.ops.setField(Field::fs, 435.0));
    ASSERT_TRUE(f.ops.step(+1));
    const auto w = f.words();
    ASSERT_EQ(w.size(), start + 4);
    EXPECT_EQ(w[start].kind, WordKind::Reference);
    EXPECT_EQ(w[start].R, 1024);
    EXPECT_EQ(w[start + 1].N, 271);
    EXPECT_EQ(w[start + 1].A, 112);
    EXPECT_EQ(w[start + 3].N, 271);
    EXPECT_EQ(w[start + 3].A, 122);  // one channel shift (c = 10) up
    EXPECT_EQ(f.ops.settingsToSave().fs, f.settings.fs);
}

// Hopping between fs = 435 MHz (N 271, A 112) and one shift of c = 10
// channels of 12.5 kHz above it (N 271, A 122), with a dwell of
// dwellSeconds(1, 2.5):
// the calibrated loop's 2 passes at 2.5 a second, 0.8 s, not twait's 1 s.
struct HopFixture : Fixture {
    static constexpr std::chrono::milliseconds kDwell{800};
    static constexpr int kBaseA = 112, kShiftedA = 122;
    EventLoop::Clock::time_point started;

    HopFixture() {
        ktd = 2.5f;
        EXPECT_EQ(dwellSeconds(settings.twait, ktd), 0.8);
        EXPECT_TRUE(ops.setField(Field::fs, 435.0));
    }
    // Starts hopping; true when it loaded the reference and the base word.
    bool start() {
        const size_t before = words().size();
        started = clock.t;
        if (!ops.startHopping()) return false;
        const auto w = words();
        return w.size() == before + 2 && w.back().N == 271 && w.back().A == kBaseA;
    }
    // The clock at `hops` dwells after the start, plus `late`, and a pass of
    // the loop.
    void at(int hops, EventLoop::Clock::duration late = {}) {
        clock.t = started + hops * kDwell + late;
        loop.pollOnce();
    }
    // Each of the first n hops at its time.
    void hopsMade(int n) {
        for (int hop = 1; hop <= n; ++hop) at(hop);
    }
};

TEST(Operations, HoppingLoadsTheShiftedAndTheBaseWordInTurnEachOnceItsDwellHasPassed) {
    HopFixture f;
    ASSERT_TRUE(f.start());
    const size_t loaded = f.words().size();
    for (int hop = 1; hop <= 4; ++hop) {
        const bool toShifted = hop % 2 == 1;
        const double before = f.settings.fs;
        f.at(hop, -std::chrono::nanoseconds(1));
        ASSERT_EQ(f.words().size(), loaded + hop - 1) << "hop " << hop << " came early";
        EXPECT_EQ(f.settings.fs, before) << "fs moved before its word";
        f.at(hop);
        const auto w = f.words();
        ASSERT_EQ(w.size(), loaded + hop) << "hop " << hop;
        EXPECT_EQ(w.back().kind, WordKind::Divider);
        EXPECT_EQ(w.back().N, 271);
        EXPECT_EQ(w.back().A, toShifted ? HopFixture::kShiftedA : HopFixture::kBaseA) << "hop " << hop;
        if (toShifted) {
            EXPECT_NEAR(f.settings.fs, 435.125, 1e-6);
        } else {
            EXPECT_EQ(f.settings.fs, 435.0);
        }
        // What would be saved is the base frequency, whichever is on.
        EXPECT_EQ(f.ops.settingsToSave().fs, 435.0);
        EXPECT_TRUE(f.ops.hopping());
        // Nothing more in the same dwell.
        f.at(hop, HopFixture::kDwell / 2);
        EXPECT_EQ(f.words().size(), loaded + hop);
    }
}

TEST(Operations, AStopKeyEndsHoppingAtOnceOnTheBaseAndAfterTheNextBaseLoadOnTheShifted) {
    const struct {
        const char* name;
        int hops;          // made before the stop key: even, the base is on
        size_t moreWords;  // loaded after it
    } cases[] = {
        {"the base on, right after the start", 0, 0},
        {"the base on again", 2, 0},
        {"the shifted on", 1, 1},
        {"the shifted on again", 3, 1},
    };
    for (const auto& c : cases) {
        HopFixture f;
        ASSERT_TRUE(f.start()) << c.name;
        f.hopsMade(c.hops);
        const size_t loaded = f.words().size();
        f.ops.requestHopStop();
        EXPECT_EQ(f.ops.hopping(), c.moreWords > 0) << c.name;
        // Not before the dwell is over, then the base word alone.
        f.at(c.hops + 1, -std::chrono::nanoseconds(1));
        EXPECT_EQ(f.words().size(), loaded) << c.name;
        for (int hop = c.hops + 1; hop <= c.hops + 6; ++hop) f.at(hop);
        const auto w = f.words();
        ASSERT_EQ(w.size(), loaded + c.moreWords) << c.name;
        EXPECT_EQ(w.back().A, HopFixture::kBaseA) << c.name;
        EXPECT_FALSE(f.ops.hopping()) << c.name;
        EXPECT_EQ(f.settings.fs, 435.0) << c.name;
        EXPECT_EQ(f.ops.settingsToSave().fs, 435.0) << c.name;
        EXPECT_TRUE(f.loop.willWait()) << c.name << ": a dwell is still armed";
    }
}

TEST(Operations, HoppingReadsEveryKeyOnTheBaseAndOneKeyAfterEachShiftedLoad) {
    HopFixture f;
    ASSERT_TRUE(f.start());
    const struct {
        bool shifted;  // on in this dwell
        int keys;      // read in it
    } dwells[] = {{false, 2}, {true, 2}, {false, 0}, {true, 1}, {false, 1}, {true, 0}};
    for (int hop = 0; hop < 6; ++hop) {
        const auto& d = dwells[hop];
        f.at(hop);
        EXPECT_TRUE(f.ops.hopReadsKey()) << "hop " << hop;
        for (int k = 0; k < d.keys; ++k) {
            f.ops.hopKeyRead();
            EXPECT_EQ(f.ops.hopReadsKey(), !d.shifted) << "hop " << hop << ", key " << k;
        }
        // Late in the dwell it is still so.
        f.at(hop, HopFixture::kDwell - std::chrono::nanoseconds(1));
        EXPECT_EQ(f.ops.hopReadsKey(), !d.shifted || d.keys == 0) << "hop " << hop;
    }
}

TEST(Operations, ASetDuringADwellEndsHoppingAndItsOwnWordsAreTheLast) {
    const struct {
        const char* name;
        int hops;  // made before the set
        bool whole;  // Operations::set (as the network sets) rather than setField
    } cases[] = {
        {"a field set while the base is on", 0, false},
        {"a field set while the shifted is on", 1, false},
        {"a set of all values while the base is on", 2, true},
        {"a set of all values while the shifted is on", 3, true},
    };
    // What the same set loads outside hopping.
    Fixture reference;
    ASSERT_TRUE(reference.ops.setField(Field::fs, 436.0));
    const auto expected = reference.words();
    for (const auto& c : cases) {
        HopFixture f;
        ASSERT_TRUE(f.start()) << c.name;
        f.hopsMade(c.hops);
        f.at(c.hops, HopFixture::kDwell / 2);
        const size_t loaded = f.words().size();
        if (c.whole) {
            Settings candidate = f.settings;
            candidate.fs = 436.0;
            const CheckedPlan checked = f.ops.check(candidate);
            ASSERT_TRUE(checked) << c.name;
            EXPECT_TRUE(f.ops.set(candidate, checked)) << c.name;
        } else {
            EXPECT_TRUE(f.ops.setField(Field::fs, 436.0)) << c.name;
        }
        EXPECT_FALSE(f.ops.hopping()) << c.name;
        for (int hop = c.hops + 1; hop <= c.hops + 4; ++hop) f.at(hop);
        const auto w = f.words();
        ASSERT_EQ(w.size(), loaded + 2) << c.name;
        for (size_t i = 0; i < 2; ++i) {
            const LatchedWord& got = w[w.size() - 2 + i];
            const LatchedWord& want = expected[expected.size() - 2 + i];
            EXPECT_EQ(got.bits, want.bits) << c.name << ", word " << i;
        }
        EXPECT_EQ(f.settings.fs, 436.0) << c.name;
        EXPECT_EQ(f.ops.settingsToSave().fs, 436.0) << c.name;
    }
}

// A sweep is a state beside hopping: started while the shifted frequency
// is on, it ends the hopping (the base word goes out first) and then loads
// its own first point; whatever loads while it runs (a set, a step, a
// reload, hopping) ends it on its point first, and its own words are the
// last: no point follows.
TEST(Operations, ASweepEndsHoppingAndWhateverLoadsEndsTheSweep) {
    const struct {
        const char* name;
        OpResult (*act)(Operations&);
        int lastN, lastA;  // the last word's: 436 MHz is 272/64, 430 MHz one shift up 268/106
    } cases[] = {
        {"a set", [](Operations& o) { return o.setField(Field::fs, 436.0); }, 272, 64},
        {"a step", [](Operations& o) { return o.step(+1); }, 268, 106},
        {"a reload", [](Operations& o) { return o.reload(); }, 268, 96},
        {"hopping", [](Operations& o) { return o.startHopping(); }, 268, 96},
    };
    for (const auto& c : cases) {
        HopFixture f;
        const ChipChoice chip;
        f.ops.setSweeping(chip, nullptr);
        int changes = 0;
        const int watch = f.ops.watchSweep({[&] { ++changes; }, nullptr, nullptr});
        ASSERT_TRUE(f.start()) << c.name;
        f.hopsMade(1);  // the shifted frequency on
        std::vector<SweepPoint> points;
        for (const double mhz : {430.0, 431.0, 432.0}) points.push_back({mhz, std::chrono::seconds(1)});
        SweepPlan plan = f.ops.planSweep(points);
        ASSERT_TRUE(plan) << plan.error;
        const size_t loaded = f.words().size();
        ASSERT_TRUE(f.ops.startSweep(std::move(plan), 1)) << c.name;
        EXPECT_FALSE(f.ops.hopping()) << c.name;
        EXPECT_TRUE(f.ops.sweeping()) << c.name;
        std::vector<LatchedWord> w = f.words();
        ASSERT_EQ(w.size(), loaded + 3) << c.name;
        EXPECT_EQ(w[loaded].A, HopFixture::kBaseA) << c.name << ": back to the base first";
        EXPECT_EQ(w[loaded + 1].kind, WordKind::Reference);
        EXPECT_EQ(w.back().N, 268);
        EXPECT_EQ(w.back().A, 96);
        ASSERT_NE(f.ops.sweepPoint(), nullptr);
        EXPECT_EQ(f.ops.sweepPoint()->askedMHz, 430.0);
        // Past the first dwell: the second point.
        f.clock.advance(std::chrono::milliseconds(1001));
        f.loop.pollOnce();
        ASSERT_EQ(f.words().size(), loaded + 4) << c.name;
        EXPECT_EQ(f.words().back().N, 269) << c.name << ": 431 MHz";
        EXPECT_EQ(f.words().back().A, 48) << c.name << ": 431 MHz";
        // Back to the first point's settings, as a set from there would see them.
        f.settings.fs = 430.0;
        ASSERT_TRUE(c.act(f.ops)) << c.name;
        EXPECT_FALSE(f.ops.sweeping()) << c.name;
        EXPECT_EQ(changes, 2) << c.name << ": started and ended";
        f.ops.endHoppingNow();
        const size_t after = f.words().size();
        EXPECT_EQ(f.words().back().N, c.lastN) << c.name;
        EXPECT_EQ(f.words().back().A, c.lastA) << c.name;
        for (int i = 0; i < 4; ++i) {
            f.clock.advance(std::chrono::seconds(1));
            f.loop.pollOnce();
        }
        EXPECT_EQ(f.words().size(), after) << c.name << ": no point after it";
        f.ops.unwatchSweep(watch);
    }
}

}  // namespace
}  // namespace rl
