// The Si5351's driver, made through the family registry, handing its
// register writes to a sink that takes whole words as an I2C port does: the
// power-up sequence first, then a set within the band writes CLK0's PLL
// alone and resets nothing (a thousand sets 10 Hz apart), a band change
// writes the multisynth too and resets once, saying so on row 24 and in
// the log line; quadrature resets after every change; a load the port did
// not deliver makes the next one the power-up sequence again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/chip_family.h"
#include "core/chips/si5351.h"

namespace rl {
namespace {

// Keeps each word handed to it, as a bus controller's port is handed them.
class WordSink : public LineSink {
public:
    void writeLines(const LineLevels&, uint16_t) override { ++lineWrites; }
    bool takesWords() const override { return true; }
    void writeWord(const SerialWord& w) override { words.push_back(w); }
    std::string status() const override { return failing; }

    std::vector<SerialWord> words;
    int lineWrites = 0;
    std::string failing;
};

class Rows : public UpdateDisplay {
public:
    void showRangeWarning(const std::string& text) override { row24 = text; }
    void showTexts(const Texts& texts) override { rows = texts(); }
    std::string row24;
    std::vector<ScreenText> rows;
};

struct Bench {
    explicit Bench(std::vector<ChipKeyValue> keys = {}) {
        std::string why;
        choice = chooseChip(ChipArgument{"si5351a", std::move(keys), ""}, why);
        EXPECT_EQ(why, "");
        settings = choice.listing->defaults;
        driver = makeChipDriver(choice, {settings, lines, port, display});
    }
    // A set of fs (MHz): the words it wrote, as their texts.
    std::vector<std::string> set(double fs) {
        settings.fs = fs;
        const size_t from = port.words.size();
        const CheckedPlan p = driver->check(settings, ChipChange::Set);
        EXPECT_TRUE(p) << p.error;
        if (p) driver->fullUpdate(settings, p.plan.get());
        std::vector<std::string> out;
        for (size_t i = from; i < port.words.size(); ++i) out.push_back(si5351WordText(port.words[i]));
        return out;
    }
    std::vector<std::string> hop(double fs) {
        settings.fs = fs;
        const size_t from = port.words.size();
        const CheckedPlan p = driver->check(settings, ChipChange::Hop);
        EXPECT_TRUE(p) << p.error;
        if (p) driver->hopUpdate(settings, *p.plan);
        std::vector<std::string> out;
        for (size_t i = from; i < port.words.size(); ++i) out.push_back(si5351WordText(port.words[i]));
        return out;
    }

    ChipChoice choice;
    Settings settings;
    LineState lines;
    WordSink port;
    Rows display;
    std::unique_ptr<ChipDriver> driver;
};

// The register each written word starts at, in order.
std::string registers(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t.substr(0, t.find(':'));
    return out;
}

bool resets(const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        if (t.rfind("177:", 0) == 0) return true;
    return false;
}

TEST(Si5351Driver, AThousandSetsTenHzApartWriteOnlyThePllAndResetNothing) {
    Bench b;
    EXPECT_EQ(registers(b.set(7.074)), "3 16-23 183 15-49 149 165 177 3") << "the power-up sequence";
    EXPECT_EQ(b.port.lineWrites, 0);
    EXPECT_NE(b.driver->numbersText().find("PLLA reset: the first configuration"), std::string::npos);
    int pllOnly = 0;
    for (int i = 1; i <= 1000; ++i) {
        const std::vector<std::string> w = b.set(7.074 + i * 10e-6);
        EXPECT_FALSE(resets(w)) << i;
        // CLK0's PLL alone (and FBA_INT beside it on a whole ratio).
        const std::string regs = registers(w);
        EXPECT_TRUE(regs == "26-33" || regs == "22 26-33") << i << ": " << regs;
        pllOnly += regs == "26-33" ? 1 : 0;
    }
    EXPECT_GE(pllOnly, 990);
    EXPECT_EQ(b.display.row24, "");
    EXPECT_EQ(b.driver->numbersText(), "PLLA 35 + 2198/3125, MS 126, R 1");
    EXPECT_EQ(b.driver->madeHz(), 7084000);
}

TEST(Si5351Driver, ABandChangeResetsOnceAndSaysSo) {
    Bench b;
    b.set(14.074);
    EXPECT_EQ(b.set(14.2), std::vector<std::string>{"26-33: 00 7D 00 0F 9B 00 00 51"});
    // 15 MHz x 62 is 930 MHz: MS 60, from a hop as from a set.
    const std::vector<std::string> w = b.hop(15);
    EXPECT_EQ(registers(w), "22 26-33 42-49 177");
    EXPECT_EQ(w.back(), "177: 20");
    EXPECT_EQ(b.display.row24, "PLLA reset: the output divider changed (MS 62 to 60)");
    EXPECT_EQ(b.driver->numbersText(), "PLLA 36, MS 60, R 1, PLLA reset: the output divider changed (MS 62 to 60)");
    // The next set within the new band: no reset, and row 24 clears.
    EXPECT_EQ(registers(b.set(14.99)), "22 26-33");
    EXPECT_EQ(b.display.row24, "");
    // The rows it draws: the PLL and MS, the frequency made, the registers, CLK0's switch.
    ASSERT_EQ(b.display.rows.size(), 6u);
    EXPECT_EQ(b.display.rows[1].text, "PLLA 35 + 122/125  VCO 899.400000000 MHz  MS 60  R 1");
    EXPECT_EQ(b.display.rows[2].text, "made 14.990000000 MHz, +0.000 Hz from fs + fi");
    EXPECT_EQ(b.display.rows[3].text, "PLLA 26-33: 00 7D 00 0F FC 00 00 74");
}

TEST(Si5351Driver, QuadratureAndResetAlwaysResetAfterEveryChange) {
    for (const char* key : {"clk1", "reset"}) {
        SCOPED_TRACE(key);
        Bench b(std::vector<ChipKeyValue>{{key, std::string(key) == "clk1" ? "quadrature" : "always"}});
        b.set(7.074);
        for (int i = 1; i <= 3; ++i) {
            const std::vector<std::string> w = b.set(7.074 + i * 10e-6);
            EXPECT_EQ(registers(w), "26-33 177");
            EXPECT_EQ(w.back(), "177: 20");
        }
    }
}

TEST(Si5351Driver, TheLoadAfterOneThatFailedIsThePowerUpSequenceAgain) {
    Bench b;
    b.port.failing = "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address";
    EXPECT_EQ(registers(b.set(10)), "3 16-23 183 15-49 149 165 177 3");
    b.port.failing.clear();
    EXPECT_EQ(registers(b.set(10)), "3 16-23 183 15-49 149 165 177 3");
    EXPECT_EQ(registers(b.set(9.999)), "22 26-33") << "9.999 MHz x 90 is 899.91 MHz: the band";
    b.port.failing = "gone";
    b.hop(10.002);
    b.port.failing.clear();
    EXPECT_EQ(registers(b.hop(10.003)), "3 16-23 183 15-49 149 165 177 3");
}

TEST(Si5351Driver, TheRigsSpanAndTheRecord) {
    Bench b(std::vector<ChipKeyValue>{{"spacing", "10"}});
    b.settings.fi = 0.455;
    const std::optional<TuningSpan> span = b.driver->span(b.settings);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->lowHz, 0.0);
    EXPECT_EQ(span->highHz, 159545000.0);
    EXPECT_EQ(span->stepHz, 10.0);
    b.settings.fi = -0.002;
    EXPECT_EQ(b.driver->span(b.settings)->lowHz, 10000.0);

    b.settings.fi = 0;
    const CheckedPlan p = b.driver->check(b.settings, ChipChange::Set);
    ASSERT_TRUE(p);
    const std::string text = b.driver->record(*p.plan, true).assignments();
    EXPECT_NE(text.find("\nmade_mhz=14.074000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nwrite_1=3: FF\nwrite_2=16-23: 80 80 80 80 80 80 80 80\nwrite_3=183: 92\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(b.driver->record(*p.plan, false).assignments().find("write_1=3: FF"), std::string::npos)
        << "a full update leaves the outputs on";
}

}  // namespace
}  // namespace rl
