// The chip drivers in process, each made through the family registry and
// loading into an in-memory port: what each update sends, read back by the
// chip model and the family's own word decode. A step keeps the prescaler a
// full update chose, the first load after one the port did not deliver is
// the power-up sequence again, and a hop sends only what changes, in the
// chip's order. And the registry itself: every entry fills every hook, and
// what its driver sends its decoder reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/chip_family.h"
#include "app/chip_choice.h"
#include "core/chip_model.h"
#include "core/chips/adf435x.h"
#include "core/chips/integer_n.h"
#include "core/chips/max287x.h"
#include "core/memory_port.h"

namespace rl {
namespace {

// The in-memory port with a status line a test sets: a load while it is
// set did not reach the chip.
class StatusPort : public MemoryPort {
public:
    std::string status() const override { return failing; }
    std::string failing;
};

// The rows the driver wrote through showTexts.
class TextRows : public UpdateDisplay {
public:
    void showTexts(const Texts& texts) override {
        for (const ScreenText& t : texts()) rows.insert(t.row);
    }
    std::set<int> rows;
};

ChipChoice choose(const std::string& name, std::vector<ChipKeyValue> keys = {}) {
    std::string why;
    const ChipChoice c = chooseChip(ChipArgument{name, std::move(keys), ""}, why);
    EXPECT_EQ(why, "") << name;
    return c;
}

// A chip's driver on its own settings, port and display.
struct Bench {
    explicit Bench(const std::string& name, std::vector<ChipKeyValue> keys = {})
        : choice(choose(name, std::move(keys))),
          settings(choice.listing->defaults),
          driver(makeChipDriver(choice, {settings, lines, port, display})) {}

    CheckedPlan plan(ChipChange change) const {
        CheckedPlan p = driver->check(settings, change);
        EXPECT_TRUE(p) << p.error;
        return p;
    }
    // A full update of the settings as they are; the bytes it wrote.
    std::vector<uint8_t> full() {
        const size_t from = port.bytes.size();
        const CheckedPlan p = plan(ChipChange::Set);
        if (p) driver->fullUpdate(settings, p.plan.get());
        return {port.bytes.begin() + static_cast<long>(from), port.bytes.end()};
    }
    std::vector<uint8_t> hop() {
        const size_t from = port.bytes.size();
        const CheckedPlan p = plan(ChipChange::Hop);
        if (p) driver->hopUpdate(settings, *p.plan);
        return {port.bytes.begin() + static_cast<long>(from), port.bytes.end()};
    }

    ChipChoice choice;
    Settings settings;
    LineState lines;
    StatusPort port;
    TextRows display;
    std::unique_ptr<ChipDriver> driver;
};

// The words the bytes latch, as values of bits bits each.
std::vector<uint32_t> latched(const std::vector<uint8_t>& bytes, int bits) {
    ChipModel model;
    model.takeWordsOf(bits);
    for (uint8_t b : bytes) model.writeByte(b);
    EXPECT_EQ(model.breachCount(), 0u);
    std::vector<uint32_t> out;
    for (const LatchedWord& w : model.words()) out.push_back(static_cast<uint32_t>(std::stoull(w.bits, nullptr, 2)));
    return out;
}

// The latches of an integer-N chip's words, in the order sent.
std::string intNLatches(const std::string& chip, const std::vector<uint8_t>& bytes) {
    const IntNChip& c = *findIntNChip(chip);
    std::string out;
    for (uint32_t v : latched(bytes, intNWordBits(c))) {
        out += std::string(out.empty() ? "" : " ") + decodeIntNWord(c, v, intNWordBits(c)).latch;
    }
    return out;
}

// The registers of an ADF435x's words, in the order sent.
std::string adfRegisters(const std::string& chip, const std::vector<uint8_t>& bytes) {
    const Adf435xChip& c = *adf435xChipNamed(chip);
    std::string out;
    for (uint32_t v : latched(bytes, 32)) {
        out += std::string(out.empty() ? "" : " ") + "R" + std::to_string(decodeAdf435xWord(c, v).index);
    }
    return out;
}

// The registers of a MAX287x's words, in the order sent.
std::string maxRegisters(const std::string& chip, const std::vector<uint8_t>& bytes) {
    const Max287xChip& c = *max287xChipNamed(chip);
    std::string out;
    for (uint32_t v : latched(bytes, 32)) {
        out += std::string(out.empty() ? "" : " ") + "R" + std::to_string(decodeMax287xWord(c, v).index);
    }
    return out;
}

// The prescaler in the N word of an integer-N chip's last load, from the
// function latch the ratio was made with: P x B + A equals the plan's N.
int prescalerOf(const Record& record) {
    const std::string text = record.assignments();
    const size_t at = text.find("\nP=");
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + 3));
}

TEST(ChipDrivers, AStepKeepsThePrescalerTheLastFullUpdateChose) {
    // adf4113 with prescaler=auto and pmax 300 MHz: fv 2400.2 MHz needs
    // 16/17, 2400 MHz takes 8/9. One channel (fref 200 kHz) apart.
    Bench b("adf4113", {{"pmax", "300M"}});
    b.settings.fs = 2400.2;
    b.settings.fo = 10;
    b.settings.R = 50;
    b.settings.c = 1;
    b.full();
    b.settings.fs = 2400.0;
    const CheckedPlan set = b.plan(ChipChange::Set), step = b.plan(ChipChange::Step);
    ASSERT_TRUE(set && step);
    EXPECT_EQ(prescalerOf(b.driver->record(*set.plan, false)), 8) << "a full update chooses again";
    EXPECT_EQ(prescalerOf(b.driver->record(*step.plan, false)), 16) << "a step keeps 16/17";

    // From 8/9 at 2400 MHz a step up needs 16/17: refused, nothing sent.
    b.full();
    b.settings.fs = 2400.2;
    const size_t bytes = b.port.bytes.size();
    const CheckedPlan refused = b.driver->check(b.settings, ChipChange::Step);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, "needs another prescaler than 8/9: enter fs to choose it");
    EXPECT_EQ(b.port.bytes.size(), bytes);
}

TEST(ChipDrivers, TheFirstLoadAfterOneThatFailedIsThePowerUpSequenceAgain) {
    struct Case {
        const char* chip;
        std::vector<ChipKeyValue> keys;
        const char* first;  // the power-up sequence
        const char* full;   // a full update after it
        std::string (*words)(const std::string&, const std::vector<uint8_t>&);
    } cases[] = {
        {"adf4113", {}, "init function R N", "function R N", intNLatches},
        {"adf4113", {{"sequence", "reset"}}, "function R N function", "function R N", intNLatches},
        {"lmx2326", {}, "function R N function", "function R N", intNLatches},
        {"adf4351", {}, "R5 R4 R3 R2 R1 R0", "R5 R4 R3 R2 R1 R0", adfRegisters},
        // Twice, with its pauses; then only what changes, and R0.
        {"max2870", {}, "R5 R4 R3 R2 R1 R0 R5 R4 R3 R2 R1 R0", "R0", maxRegisters},
        {"max2871", {{"cp", "15"}}, "R5 R4 R3 R2 R1 R0 R5 R4 R3 R2 R1 R0", "R0", maxRegisters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Bench b(c.chip, c.keys);
        b.port.failing = "the adapter is gone";
        EXPECT_EQ(c.words(c.chip, b.full()), c.first);
        b.port.failing.clear();
        EXPECT_EQ(c.words(c.chip, b.full()), c.first) << "the first load that reaches the chip";
        EXPECT_EQ(c.words(c.chip, b.full()), c.full);
        // A hop after a load that failed is the power-up sequence too.
        b.port.failing = "the adapter is gone";
        b.full();
        b.port.failing.clear();
        b.settings.fs += 1;
        EXPECT_EQ(c.words(c.chip, b.hop()), c.first) << "a hop after a failed load";
    }
}

TEST(ChipDrivers, AHopSendsWhatChangesInTheChipsOrder) {
    {
        Bench b("adf4113");
        b.full();
        b.settings.fs += 0.2;
        EXPECT_EQ(intNLatches("adf4113", b.hop()), "N");
    }
    {
        // A step of 10 kHz changes FRAC alone: R0 alone. A hop across the RF
        // divider's edge sends the registers whose value differs between the
        // full loads of the two channels, from R5 down, then R0.
        Bench b("adf4351");
        b.settings.fs = 433.92;
        b.full();
        b.settings.fs = 433.93;
        EXPECT_EQ(adfRegisters("adf4351", b.hop()), "R0");
        b.settings.fs = 1100;
        const std::vector<uint8_t> hop = b.hop();

        Bench before("adf4351"), after("adf4351");
        before.settings.fs = 433.93;
        after.settings.fs = 1100;
        const std::vector<uint32_t> from = latched(before.full(), 32), to = latched(after.full(), 32);
        ASSERT_EQ(from.size(), 6u);
        ASSERT_EQ(to.size(), 6u);
        std::string changed;
        for (size_t i = 0; i < 5; ++i) {  // R5 .. R1 as a full load sends them
            if (from[i] != to[i]) changed += "R" + std::to_string(5 - i) + " ";
        }
        EXPECT_NE(changed.find("R4"), std::string::npos) << "the RF divider is in R4";
        EXPECT_EQ(changed.find("R5"), std::string::npos);
        EXPECT_EQ(adfRegisters("adf4351", hop), changed + "R0");
    }
    {
        // The default chip: the divider word alone.
        Bench b("mb1501");
        b.full();
        b.settings.fs += 1;
        ChipModel model;
        for (uint8_t x : b.hop()) model.writeByte(x);
        ASSERT_EQ(model.words().size(), 1u);
        EXPECT_EQ(model.words()[0].kind, WordKind::Divider);
    }
}

// The MAX287x's power-up sequence carries its two 20 ms pauses on the words
// after them; a full update after it, like a hop, sends the registers that
// change, R5 first, and R0; load prints the sequence as it goes out.
TEST(ChipDrivers, TheMax287xPausesInItsPowerUpAndSendsOnlyWhatChangesAfter) {
    Bench b("max2871");
    const CheckedPlan first = b.plan(ChipChange::Set);
    ASSERT_TRUE(first);
    const std::vector<SerialWord> words = b.driver->words(*first.plan, true);
    ASSERT_EQ(words.size(), 12u);
    std::string pauses;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].pauseBefore.count() != 0)
            pauses += std::to_string(i) + ":" + std::to_string(words[i].pauseBefore.count()) + "ms ";
    }
    EXPECT_EQ(pauses, "1:20ms 6:20ms ") << "before R4 of the first pass and R5 of the second";
    for (const SerialWord& w : b.driver->words(*first.plan, false)) EXPECT_EQ(w.pauseBefore.count(), 0);
    EXPECT_NE(b.driver->record(*first.plan, true).assignments().find(
                  "\nsequence=R5, pause 20 ms, R4, R3, R2, R1, R0, pause 20 ms, R5, R4, R3, R2, R1, R0\n"),
              std::string::npos);
    EXPECT_NE(b.driver->record(*first.plan, false).assignments().find("\nsequence=R5, R4, R3, R2, R1, R0\n"),
              std::string::npos);

    EXPECT_EQ(maxRegisters("max2871", b.full()), "R5 R4 R3 R2 R1 R0 R5 R4 R3 R2 R1 R0");
    // 433.92 to 867.84 MHz: the divider (R4) and R0.
    b.settings.fs = 867.84;
    EXPECT_EQ(maxRegisters("max2871", b.full()), "R4 R0");
    // To integer-N at 3 GHz: R4 (divider), R2 (LDF), R1 (CPL, M), R0 (INT).
    b.settings.fs = 3000;
    EXPECT_EQ(maxRegisters("max2871", b.hop()), "R4 R2 R1 R0");
    // R from 1 to 5: BS and CDIV too.
    b.settings.R = 5;
    const std::vector<uint8_t> bytes = b.full();
    EXPECT_EQ(maxRegisters("max2871", bytes), "R4 R3 R2 R0");
    const std::vector<uint32_t> sent = latched(bytes, 32);
    const Max287xResult expected = computeMax287x(*max287xChipNamed("max2871"), b.settings, Max287xOptions{});
    ASSERT_TRUE(expected) << expected.error;
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], expected.set->registers[4]);
    EXPECT_EQ(sent[1], expected.set->registers[3]);
    EXPECT_EQ(sent[2], expected.set->registers[2]);
    EXPECT_EQ(sent[3], expected.set->registers[0]);
    EXPECT_EQ(b.driver->numbersText(), "N = 600, F = 0, M = 2, R = 5, divider 1, integer-N");
    // The rig's span: 23.4375 MHz to 6 GHz less fi, in steps of spacing.
    b.settings.fi = 0.5;
    const std::optional<TuningSpan> span = b.driver->span(b.settings);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->lowHz, 22937500.0);
    EXPECT_EQ(span->highHz, 5999500000.0);
    EXPECT_EQ(span->stepHz, 10000.0);
}

// A counter outside its range is worded once: what calc and load warn of
// the numbers an update computes is what decode warns of the words it sent.
TEST(ChipDrivers, CalcAndDecodeWordACounterOutsideItsRangeAlike) {
    struct Case {
        const char* chip;
        double fs, fo;
        int16_t R;
        std::vector<ChipKeyValue> keys;
        std::vector<std::string> warnings;
    } cases[] = {
        {"adf4110", 0.5, 10, 400, {}, {"B = 2 is outside 3..8191", "A = 4 is above B = 2", "fv 0.5 MHz below fvmin 80 MHz"}},
        {"adf4110", 20, 10, 10, {{"prescaler", "8"}, {"fvmin", "20M"}}, {"B = 2 is outside 3..8191", "A = 4 is above B = 2"}},
        {"lmx2306", 435, 10, 2, {}, {"R = 2 is outside 3..16383"}},
        // The chips' frequency limits, with fo given to decode.
        {"adf4106", 100, 10, 50, {}, {"fv 100 MHz below fvmin 500 MHz"}},
        {"adf4106", 499.8, 10, 50, {{"fvmin", "499.8M"}}, {}},
        {"adf4002", 400, 200, 1, {}, {"fref 200 MHz above the phase detector's 104 MHz"}},
        {"adf4001", 110, 55, 1, {}, {}},
        {"adf4001", 110, 55.001, 1, {}, {"fref 55.001 MHz above the phase detector's 55 MHz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " fs=" + std::to_string(c.fs));
        Bench b(c.chip, c.keys);
        b.settings.fs = c.fs;
        b.settings.fo = c.fo;
        b.settings.R = c.R;
        const CheckedPlan plan = b.plan(ChipChange::Set);
        ASSERT_TRUE(plan);
        std::vector<std::string> computed = b.driver->warnings(b.settings, *plan.plan);
        b.driver->fullUpdate(b.settings, plan.plan.get());

        const std::unique_ptr<ChipDecoder> decoder = makeChipDecoder(b.choice, {c.fo, 0});
        ChipModel model;
        decoder->prepare(model);
        std::vector<std::string> decoded;
        for (uint8_t x : b.port.bytes) {
            if (!model.writeByte(x)) continue;
            for (const std::string& w : decoder->word(model, model.words().back()).warnings) decoded.push_back(w);
        }
        std::sort(computed.begin(), computed.end());
        std::sort(decoded.begin(), decoded.end());
        std::vector<std::string> expected = c.warnings;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(computed, expected);
        EXPECT_EQ(decoded, expected);
    }
}

// Every entry fills every hook, and for each of its chips with the
// defaults: its driver plans and loads what it says it sends, its record
// and screen line are there, its texts keep to the family's rows, and its
// decoder reads the load back without a breach or a word it does not take.
TEST(ChipDrivers, EveryFamilyOfTheRegistryFillsEveryHook) {
    ASSERT_FALSE(chipFamilies().empty());
    EXPECT_STREQ(chipListings().front().name, chipFamilies().front()->chips().front().name)
        << "the default chip's family comes first";
    std::set<std::string> names;
    for (const ChipFamily* f : chipFamilies()) {
        ASSERT_NE(f, nullptr);
        SCOPED_TRACE(f->name);
        ASSERT_NE(f->chips, nullptr);
        ASSERT_NE(f->configure, nullptr);
        ASSERT_NE(f->makeDriver, nullptr);
        ASSERT_NE(f->makeDecoder, nullptr);
        ASSERT_NE(f->wiring, nullptr);
        EXPECT_TRUE(f->bus == ChipBus::LatchedThreeWire || f->bus == ChipBus::I2c);
        EXPECT_FALSE(f->rows.empty());
        EXPECT_TRUE(names.insert(f->name).second) << "a family name given twice";
        ASSERT_FALSE(f->chips().empty());
        for (const ChipListing& chip : f->chips()) {
            SCOPED_TRACE(chip.name);
            const ChipFamily* found = nullptr;
            EXPECT_NE(findChip(chip.name, &found), nullptr);
            EXPECT_EQ(found, f);
            std::string why;
            const std::shared_ptr<const ChipConfig> config = f->configure(chip, {}, why);
            ASSERT_NE(config, nullptr) << why;
            EXPECT_EQ(f->wiring(*config).empty(), f == chipFamilies().front())
                << "every chip but the default one has its info page";

            Settings s = chip.defaults;
            LineState lines;
            StatusPort port;
            TextRows display;
            const std::unique_ptr<ChipDriver> driver = f->makeDriver(*config, {s, lines, port, display});
            ASSERT_NE(driver, nullptr);
            const CheckedPlan plan = driver->check(s, ChipChange::Set);
            ASSERT_TRUE(plan) << plan.error;
            EXPECT_TRUE(driver->warnings(s, *plan.plan).empty());
            EXPECT_NE(driver->record(*plan.plan, true).assignments(), "");
            EXPECT_FALSE(driver->screenLine().empty());
            EXPECT_TRUE(driver->span(s).has_value());
            ASSERT_TRUE(driver->fullUpdate(s, plan.plan.get()));
            EXPECT_GT(driver->madeMHz(), 0);

            MemoryPort said;
            LineState saidLines;
            for (const SerialWord& w : driver->words(*plan.plan, true)) loadWord(w, saidLines, said, s.lpt);
            EXPECT_EQ(port.bytes, said.bytes) << "the first load is the words the driver gives";
            for (int row : display.rows) {
                EXPECT_NE(std::find(f->rows.begin(), f->rows.end(), row), f->rows.end()) << "row " << row;
            }
            // Register writes over I2C are not latched words: decode reads
            // the latched words of the three-wire chips.
            if (f->bus == ChipBus::I2c) {
                for (const SerialWord& w : driver->words(*plan.plan, true)) EXPECT_TRUE(w.isI2c());
                continue;
            }

            const std::unique_ptr<ChipDecoder> decoder = f->makeDecoder(*config, {s.fo, s.fi});
            ASSERT_NE(decoder, nullptr);
            ChipModel model;
            decoder->prepare(model);
            size_t decoded = 0;
            for (uint8_t b : port.bytes) {
                if (!model.writeByte(b)) continue;
                const DecodedWord w = decoder->word(model, model.words().back());
                EXPECT_EQ(w.text.find("no word the chip takes"), std::string::npos) << w.text;
                EXPECT_TRUE(w.warnings.empty()) << w.text;
                ++decoded;
            }
            EXPECT_EQ(model.breachCount(), 0u);
            EXPECT_EQ(decoded, driver->words(*plan.plan, true).size());
        }
    }
}

}  // namespace
}  // namespace rl
