// The lock check on a loop with a fake clock, over a port whose lock-detect
// input the test sets: when it samples, what it reports and when, and that a
// check cancelled or started again reports nothing of the old one.
#include "app/lock_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/chip_choice.h"
#include "support/fake_clock.h"

namespace rl {
namespace {

using namespace std::chrono_literals;
using Clock = EventLoop::Clock;

// A port with nothing but its lock input: level(t) gives the reading at the
// loop's time t, and every reading is logged.
class LockInputPort : public Port {
public:
    explicit LockInputPort(test::FakeClock& clock) : clock_(clock) {}
    void writeLines(const LineLevels&, uint16_t) override {}
    PinRead readLockInput() override {
        // The read is logged before level is asked, so a reading that fails counts as a sample
        // too.
        reads.push_back(clock_.t);
        return level(clock_.t);
    }
    std::chrono::nanoseconds drainTime() const override { return drain; }

    // The default is a readable input that stays low. With lowMeansLocked false that is a check
    // that never locks, which the cancel test relies on.
    std::function<PinRead(Clock::time_point)> level = [](Clock::time_point) { return PinRead{true, false, {}}; };
    std::chrono::nanoseconds drain{};
    std::vector<Clock::time_point> reads;

private:
    test::FakeClock& clock_;
};

// What the monitor's callback was given, with the fake clock's time at that call. The error field
// holds whatever text came with the result; in the status register test that is also the text of a
// good result.
struct Report {
    LockResult result;
    std::string error;
    Clock::time_point at;
};

// The members are declared in the order they depend on each other: the loop and the port use the
// clock, and the monitor, built last, is destroyed first while its port, loop and reports still
// exist. The callback holds this, so a Fixture must stay where it was built.
struct Fixture {
    test::FakeClock clock;
    // The loop takes its time from the fake clock, so its timers come due only when a test
    // advances that clock.
    EventLoop loop{clock.now()};
    LockInputPort port{clock};
    std::vector<Report> reports;
    std::optional<LockMonitor> monitor;

    explicit Fixture(bool lowMeansLocked = false) {
        monitor.emplace(port, lowMeansLocked, loop,
                        [this](LockResult r, const std::string& error) { reports.push_back({r, error, clock.t}); });
    }
    // The loop served every 50 us for `length`.
    void runFor(Clock::duration length) {
        const auto end = clock.t + length;
        while (clock.t < end) {
            // The clock moves before the poll, and 50 us divides a millisecond evenly (20 steps),
            // so a timer due on a whole millisecond is served at exactly that time. The exact
            // comparisons of times below depend on this; a step of 300 us would serve it late.
            clock.advance(50us);
            loop.pollOnce();
        }
    }
};

// The fields are whether the input could be read, its level, and the error text when it could not.
const PinRead kHigh{true, true, {}}, kLow{true, false, {}}, kUnreadable{false, false, "the input is gone"};

TEST(LockMonitor, SamplesEveryMillisecondFromTheSettleAndReportsAsTheSamplerRules) {
    // Times are from the start of sampling: kLockSettle after the load's
    // last level reached the pins (the port's drain time after start()).
    const struct {
        const char* name;
        std::chrono::nanoseconds drain;
        bool lowMeansLocked;
        // A plain function pointer is enough because the lambdas capture nothing; the constants
        // they name are at namespace scope.
        PinRead (*pin)(Clock::duration sinceStart);
        LockResult result;
        // Counted from the first sample, not from start(). In the row with a break the input is
        // low at 6 ms and high again at 7 ms, so the hold counts from 7 ms and the report comes at
        // 7 ms + kLockHold. A hold that is completed exactly on the window's last sample still
        // counts as locked; one that began a sample later does not.
        Clock::duration reportedAt;
        const char* error;
    } cases[] = {
        {"locked from the first sample", 0ms, false, [](Clock::duration) { return kHigh; }, LockResult::Locked,
         kLockHold, ""},
        {"low means locked, after 3 ms of adapter buffer", 3ms, true, [](Clock::duration) { return kLow; },
         LockResult::Locked, kLockHold, ""},
        {"a break restarts the hold", 0ms, false,
         [](Clock::duration t) { return t == 6ms ? kLow : kHigh; }, LockResult::Locked, 7ms + kLockHold, ""},
        {"never locked", 2ms, false, [](Clock::duration) { return kLow; }, LockResult::NotLocked, kLockWindow, ""},
        {"held at the window's end, long enough", 0ms, false,
         [](Clock::duration t) { return t >= kLockWindow - kLockHold ? kHigh : kLow; }, LockResult::Locked,
         kLockWindow, ""},
        {"held at the window's end, too short", 0ms, false,
         [](Clock::duration t) { return t > kLockWindow - kLockHold ? kHigh : kLow; }, LockResult::NotLocked,
         kLockWindow, ""},
        {"unreadable at once", 0ms, false, [](Clock::duration) { return kUnreadable; }, LockResult::Pending, 0ms,
         "the input is gone"},
        {"unreadable after four samples", 0ms, false,
         [](Clock::duration t) { return t < 4ms ? kHigh : kUnreadable; }, LockResult::Pending, 4ms,
         "the input is gone"},
    };
    for (const auto& c : cases) {
        Fixture f(c.lowMeansLocked);
        f.port.drain = c.drain;
        // Worked out before start() while the clock stands still, so that it is the time at which
        // the first sample is due.
        const Clock::time_point start = f.clock.t + c.drain + kLockSettle;
        f.port.level = [&](Clock::time_point t) { return c.pin(t - start); };
        f.monitor->start();
        // The check is under way from start() on, through the settling time, before any sample is
        // taken.
        EXPECT_TRUE(f.monitor->checking()) << c.name;
        // The extra 100 ms covers the settling and drain times, and leaves room for a wrong second
        // report to show up.
        f.runFor(kLockWindow + 100ms);
        // An ASSERT, because the lines below index the first report. It ends the whole test, not
        // just this row.
        ASSERT_EQ(f.reports.size(), 1u) << c.name;
        EXPECT_EQ(f.reports[0].result, c.result) << c.name;
        EXPECT_EQ(f.reports[0].error, c.error) << c.name;
        EXPECT_EQ(f.reports[0].at - start, c.reportedAt) << c.name;
        EXPECT_FALSE(f.monitor->checking()) << c.name;
        // One sample each kLockInterval from the start up to the report.
        const size_t samples = static_cast<size_t>(c.reportedAt / kLockInterval) + 1;
        // A report at 4 ms means 4 + 1 = 5 samples, at 0, 1, 2, 3 and 4 ms. The exact count also
        // shows that sampling stops with the report.
        ASSERT_EQ(f.port.reads.size(), samples) << c.name;
        for (size_t i = 0; i < samples; ++i) {
            // The cast keeps the duration arithmetic signed.
            EXPECT_EQ(f.port.reads[i], start + static_cast<long>(i) * kLockInterval) << c.name << ", sample " << i;
        }
    }
}

TEST(LockMonitor, ACancelledCheckReportsNothingAndANewStartBeginsAFreshWindow) {
    const struct {
        const char* name;
        Clock::duration cancelAfter;  // from start()
        // Samples fall at 0, 1, 2 ms and so on after the settling time. A cancel at 4.5 ms comes
        // after those at 0 to 4 ms, which makes 5; a cancel 1 ms before the end of the 200 ms
        // window comes just after the sample at 199 ms, which makes 200.
        size_t reads;
    } cases[] = {
        {"before the first sample", 500us, 0},
        {"after five samples", kLockSettle + 4ms + 500us, 5},
        {"a millisecond before the window ends", kLockSettle + kLockWindow - 1ms, 200},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.monitor->start();
        f.runFor(c.cancelAfter);
        f.monitor->cancel();
        EXPECT_FALSE(f.monitor->checking()) << c.name;
        // Runs past the point where the cancelled check would have reported NotLocked, since the
        // default input stays low. Without this the empty list would prove nothing.
        f.runFor(kLockWindow + 100ms);
        EXPECT_TRUE(f.reports.empty()) << c.name;
        EXPECT_EQ(f.port.reads.size(), c.reads) << c.name;
    }
    // Started again 100 ms into a check: one report, NOT LOCKED a whole
    // window after the second start.
    Fixture f;
    f.monitor->start();
    f.runFor(100ms);
    const Clock::time_point again = f.clock.t;
    // Started with no cancel() before it, so start() itself has to drop the check in progress.
    f.monitor->start();
    // Long enough for both windows to end, so a report left over from the first start would make
    // two.
    f.runFor(2 * kLockWindow);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].result, LockResult::NotLocked);
    EXPECT_EQ(f.reports[0].at, again + kLockSettle + kLockWindow);
}

// A chip that reads its own status: the Si5351's driver, its register 0 read
// through the port on the same clock as a lock input, and what it said
// reported with the result.
class StatusPort : public Port {
public:
    explicit StatusPort(test::FakeClock& clock) : clock_(clock) {}
    void writeLines(const LineLevels&, uint16_t) override {}
    bool takesWords() const override { return true; }
    void writeWord(const SerialWord&) override {}
    bool readsBack() const override { return true; }
    // A missing value from reg0 stands for a chip that does not answer: the error text is set and
    // no bytes are returned. Otherwise one byte comes back whatever n is, and the test checks
    // separately that n was 1.
    std::vector<uint8_t> readRegisters(uint8_t reg, size_t n, std::string& error) override {
        reads.push_back({reg, n});
        const std::optional<uint8_t> v = reg0(clock_.t);
        if (!v) {
            error = "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address";
            return {};
        }
        return {*v};
    }
    // It has no default, and calling an empty std::function throws, so it must be set before the
    // first register read.
    std::function<std::optional<uint8_t>(Clock::time_point)> reg0;
    std::vector<std::pair<uint8_t, size_t>> reads;

private:
    test::FakeClock& clock_;
};

TEST(LockMonitor, AChipThatReadsItsStatusIsCheckedByItsStatusRegister) {
    const struct {
        const char* name;
        const char* chip;
        // The byte decides by its bits: 0x80 is initialising, 0x20 PLLA and 0x40 PLLB out of lock.
        // Only the PLL that CLK0 uses counts, so 0x40 is locked for "si5351a" but not for
        // "si5351a,pll=b". 0xA0 is 0x80 and 0x20 together.
        std::optional<uint8_t> (*reg0)(Clock::duration sinceStart);
        LockResult result;
        Clock::duration reportedAt;
        const char* said;
    } cases[] = {
        {"locked at once", "si5351a", [](Clock::duration) -> std::optional<uint8_t> { return 0x01; },
         LockResult::Locked, kLockHold, "locked"},
        {"initialising, then PLLA unlocked, then locked", "si5351a",
         [](Clock::duration t) -> std::optional<uint8_t> { return t < 5ms ? 0xA0 : t < 20ms ? 0x20 : 0x00; },
         LockResult::Locked, 20ms + kLockHold, "locked"},
        {"PLLB unlocked, which CLK0 on PLLA does not use", "si5351a",
         [](Clock::duration) -> std::optional<uint8_t> { return 0x40; }, LockResult::Locked, kLockHold, "locked"},
        {"PLLA never locks", "si5351a", [](Clock::duration) -> std::optional<uint8_t> { return 0x20; },
         LockResult::NotLocked, kLockWindow, "not locked: PLLA has lost lock"},
        {"CLK0 on PLLB never locks", "si5351a,pll=b", [](Clock::duration) -> std::optional<uint8_t> { return 0x40; },
         LockResult::NotLocked, kLockWindow, "not locked: PLLB has lost lock"},
        {"still initialising at the window's end", "si5351a",
         [](Clock::duration) -> std::optional<uint8_t> { return 0x80; }, LockResult::NotLocked, kLockWindow,
         "initialising"},
        {"the chip stops answering", "si5351a",
         [](Clock::duration t) -> std::optional<uint8_t> { return t < 3ms ? std::optional<uint8_t>(0x00) : std::nullopt; },
         LockResult::Pending, 3ms, "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address"},
    };
    for (const auto& c : cases) {
        test::FakeClock clock;
        EventLoop loop{clock.now()};
        StatusPort port{clock};
        std::string why;
        const ChipChoice chip = chooseChip(parseChipArgument(c.chip), why);
        // Checked before chip.listing is followed on the next line.
        ASSERT_TRUE(why.empty()) << why;
        Settings s = chip.listing->defaults;
        LineState lines;
        UpdateDisplay none;
        const std::unique_ptr<ChipDriver> driver = makeChipDriver(chip, {s, lines, port, none});
        ASSERT_TRUE(driver->statusRegister().has_value());
        // reg0 is still unset here, so this load must not read a register. The port drops what is
        // written.
        driver->fullUpdate(s, nullptr);
        std::vector<Report> reports;
        LockMonitor monitor(port, *driver, loop,
                            [&](LockResult r, const std::string& said) { reports.push_back({r, said, clock.t}); });
        // No drain time is added, as StatusPort does not give one.
        const Clock::time_point start = clock.t + kLockSettle;
        port.reg0 = [&](Clock::time_point t) { return c.reg0(t - start); };
        monitor.start();
        const auto end = clock.t + kLockWindow + 100ms;
        while (clock.t < end) {
            clock.advance(50us);
            loop.pollOnce();
        }
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].result, c.result) << c.name;
        EXPECT_EQ(reports[0].error, c.said) << c.name;
        EXPECT_EQ(reports[0].at - start, c.reportedAt) << c.name;
        ASSERT_EQ(port.reads.size(), static_cast<size_t>(c.reportedAt / kLockInterval) + 1) << c.name;
        // Each sample is a single read of one byte from register 0.
        for (const auto& r : port.reads) EXPECT_EQ(r, (std::pair<uint8_t, size_t>{0, 1})) << c.name;
    }
    // The other chips read no status: their lock is a --lock input's.
    std::string why;
    const ChipChoice adf = chooseChip(parseChipArgument("adf4351"), why);
    Settings s = adf.listing->defaults;
    LineState lines;
    UpdateDisplay none;
    test::FakeClock clock;
    StatusPort port{clock};
    // The port is the same kind that can read back, so it is the chip's driver, not the port, that
    // decides there is no status register.
    EXPECT_FALSE(makeChipDriver(adf, {s, lines, port, none})->statusRegister().has_value());
}

}  // namespace
}  // namespace rl
