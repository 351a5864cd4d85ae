// The output switch in the drivers, made through the family registry and
// handing their words to a sink that takes whole words: a hop planned before
// the switch went off loads the output off all the same; the state and level
// show on row 14; the Si5351's switch writes register 3 alone, a set keeps
// CLK0 off, and after a load the port did not deliver the power-up sequence
// ends with CLK0 off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/chip_family.h"
#include "core/chips/si5351.h"

namespace rl {
namespace {

class WordSink : public LineSink {
public:
    void writeLines(const LineLevels&, uint16_t) override {}
    bool takesWords() const override { return true; }
    void writeWord(const SerialWord& w) override { words.push_back(w); }
    std::string status() const override { return failing; }

    std::vector<SerialWord> words;
    std::string failing;
};

class Rows : public UpdateDisplay {
public:
    void showTexts(const Texts& texts) override { rows = texts(); }
    // The text on the row, or "" when none is drawn there.
    std::string row(int r) const {
        for (const ScreenText& t : rows)
            if (t.row == r) return t.text;
        return "";
    }
    std::vector<ScreenText> rows;
};

struct Bench {
    explicit Bench(const std::string& chip, std::vector<ChipKeyValue> keys = {}) {
        std::string why;
        choice = chooseChip(ChipArgument{chip, std::move(keys), ""}, why);
        EXPECT_EQ(why, "");
        settings = choice.listing->defaults;
        driver = makeChipDriver(choice, {settings, lines, port, display});
    }
    CheckedPlan plan(double fs, ChipChange change) {
        Settings s = settings;
        s.fs = fs;
        const CheckedPlan p = driver->check(s, change);
        EXPECT_TRUE(p) << p.error;
        return p;
    }
    void set(double fs) {
        const CheckedPlan p = plan(fs, ChipChange::Set);
        settings.fs = fs;
        if (p) driver->fullUpdate(settings, p.plan.get());
    }
    // The words written since from, as numbers (a register write's bytes).
    std::vector<uint64_t> since(size_t from) const {
        std::vector<uint64_t> out;
        for (size_t i = from; i < port.words.size(); ++i) out.push_back(wordBits(port.words[i]).value);
        return out;
    }

    ChipChoice choice;
    Settings settings;
    LineState lines;
    WordSink port;
    Rows display;
    std::unique_ptr<ChipDriver> driver;
};

// The R4 among the words (control bits 100), the last one written.
std::optional<uint64_t> lastR4(const std::vector<uint64_t>& words) {
    std::optional<uint64_t> r4;
    for (uint64_t w : words)
        if ((w & 7u) == 4u) r4 = w;
    return r4;
}

// A hop planned while the output was on, loaded after it went off: the R4
// it writes (its divider changes) keeps the output off and the level set;
// the switch itself wrote R4 alone, and row 14 tells the state.
TEST(OutputSwitch, AHopPlannedBeforeTheSwitchKeepsItsState) {
    const struct {
        const char* chip;
        std::vector<ChipKeyValue> keys;
        uint64_t outputBits;  // R4's enable bits of the outputs on: RF / RFOUTA (DB5), AUX / RFOUTB (DB8)
        const char* row14on;
        const char* row14off;
    } cases[] = {
        {"adf4351", {}, 0x20, "    RF out = on, +5 dBm", "    RF out = OFF, -1 dBm"},
        {"adf4351", {{"aux", "divided"}}, 0x120, "    RF+AUX = on, +5 dBm", "    RF+AUX = OFF, -1 dBm"},
        {"max2871", {}, 0x20, "    RFOUTA = on, +5 dBm", "    RFOUTA = OFF, -1 dBm"},
        {"max2871", {{"outb", "vco"}}, 0x120, "    RFOUTA+B = on, +5 dBm", "    RFOUTA+B = OFF, -1 dBm"},
        {"max2871", {{"outa", "off"}, {"outb", "divided"}}, 0x100, "    RFOUTB = on, +5 dBm",
         "    RFOUTB = OFF, -1 dBm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + (c.keys.empty() ? "" : "," + c.keys.front().name));
        Bench b(c.chip, c.keys);
        b.set(433.92);
        ASSERT_TRUE(lastR4(b.since(0)));
        EXPECT_EQ(*lastR4(b.since(0)) & 0x120u, c.outputBits);
        EXPECT_EQ(b.display.row(14), c.row14on);
        // 250 MHz needs the divider 16: R4 changes with the hop.
        const CheckedPlan hop = b.plan(250, ChipChange::Hop);
        ASSERT_TRUE(hop);

        size_t from = b.port.words.size();
        ASSERT_TRUE(b.driver->switchOutput(b.settings, false));
        ASSERT_TRUE(b.driver->setOutputLevel(b.settings, -1));
        const std::vector<uint64_t> switched = b.since(from);
        ASSERT_EQ(switched.size(), 2u) << "R4 alone, once for each";
        EXPECT_EQ(switched[0] & 0x138u, 0x18u) << "off, still +5 dBm (code 3)";
        EXPECT_EQ(switched[1] & 0x138u, 0x08u) << "off, -1 dBm (code 1)";
        EXPECT_EQ(switched[1] & 7u, 4u);
        EXPECT_FALSE(b.driver->outputOn());
        EXPECT_EQ(b.driver->outputLevel(), -1);
        EXPECT_EQ(b.display.row(14), c.row14off);

        from = b.port.words.size();
        b.settings.fs = 250;
        ASSERT_TRUE(b.driver->hopUpdate(b.settings, *hop.plan));
        const std::optional<uint64_t> r4 = lastR4(b.since(from));
        ASSERT_TRUE(r4) << "the divider changed";
        EXPECT_EQ(*r4 & 0x138u, 0x08u) << "the hop keeps the output off at -1 dBm";
        EXPECT_EQ(*r4 & 0x700000u, 4u << 20) << "and takes its divider /16";

        ASSERT_TRUE(b.driver->switchOutput(b.settings, true));
        EXPECT_EQ(b.port.words.back().pauseBefore.count(), 0);
        EXPECT_EQ(wordBits(b.port.words.back()).value & 0x138u, c.outputBits | 0x08u);
        EXPECT_EQ(wordBits(b.port.words.back()).value & ~0x3F8ull, *r4 & ~0x3F8ull) << "nothing else in R4 changes";
    }
}

TEST(OutputSwitch, TheSi5351sSwitchIsRegister3) {
    Bench b("si5351a", {{"clk2", "10M"}});
    b.set(14.074);
    EXPECT_EQ(si5351WordText(b.port.words.back()), "3: FA") << "CLK0 and CLK2 on";
    EXPECT_TRUE(b.driver->hasOutputSwitch());
    EXPECT_EQ(b.driver->outputLevel(), std::nullopt);

    size_t from = b.port.words.size();
    ASSERT_TRUE(b.driver->switchOutput(b.settings, false));
    ASSERT_EQ(b.port.words.size(), from + 1);
    EXPECT_EQ(si5351WordText(b.port.words.back()), "3: FB") << "CLK0 off, CLK2 on";
    EXPECT_EQ(b.display.row(14), "    CLK0 = OFF");
    // A set within the band: CLK0's PLL, and register 3 is not written again.
    from = b.port.words.size();
    b.set(14.2);
    ASSERT_EQ(b.port.words.size(), from + 1);
    EXPECT_EQ(si5351WordText(b.port.words.back()).substr(0, 6), "26-33:");

    // A load the port did not deliver: the next change is the power-up
    // sequence, which ends with CLK0 still off.
    b.port.failing = "gone";
    b.set(14.3);
    b.port.failing.clear();
    from = b.port.words.size();
    b.set(14.4);
    ASSERT_GT(b.port.words.size(), from + 2);
    EXPECT_EQ(si5351WordText(b.port.words[from]), "3: FF") << "the power-up sequence";
    EXPECT_EQ(si5351WordText(b.port.words.back()), "3: FB");

    ASSERT_TRUE(b.driver->switchOutput(b.settings, true));
    EXPECT_EQ(si5351WordText(b.port.words.back()), "3: FA");
    EXPECT_EQ(b.display.row(14), "    CLK0 = on");
}

// A chip without a switch says so with its name, and takes no level.
TEST(OutputSwitch, AChipWithoutOneSaysSo) {
    for (const char* chip : {"mb1501", "adf4113", "lmx2316"}) {
        SCOPED_TRACE(chip);
        Bench b(chip);
        EXPECT_FALSE(b.driver->hasOutputSwitch());
        EXPECT_EQ(b.driver->outputSwitchRefusal(), b.choice.listing->title + " has no output switch");
        EXPECT_EQ(b.driver->outputLevelRefusal(2), b.choice.listing->title + " sets no output level");
    }
    Bench adf("adf4350");
    EXPECT_EQ(adf.driver->outputSwitchRefusal(), "");
    for (int dbm : {-4, -1, 2, 5}) EXPECT_EQ(adf.driver->outputLevelRefusal(dbm), "") << dbm;
    for (int dbm : {-5, 0, 1, 3, 6}) {
        EXPECT_EQ(adf.driver->outputLevelRefusal(dbm),
                  "adf4350: the output level is -4, -1, 2 or 5 dBm, not " + std::to_string(dbm) + " dBm");
    }
}

}  // namespace
}  // namespace rl
