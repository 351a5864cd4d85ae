// The MAX2870 / MAX2871: every update computes the channel in exact integer
// arithmetic. The first load is the power-up sequence (R5; 20 ms; R4 .. R0;
// 20 ms; R5 .. R0); after it a full update and a hop alike send the
// registers that change, R5 first, with R0 last.
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/chip_family.h"
#include "core/chips/register_rows.h"
#include "core/chips/max287x.h"
#include "core/chips/output_level.h"
#include "core/format.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "core/update_steps.h"

namespace rl {

namespace {

// Holds the chip by reference and the options by value, so the chip table must outlive the config;
// makeDriver then hands the driver its own copy of the options.
struct Max287xConfig : ChipConfig {
    Max287xConfig(const Max287xChip& c, const Max287xOptions& o) : chip(c), options(o) {}
    const Max287xChip& chip;
    Max287xOptions options;
};

// An unchecked downcast: the config must be one that this family's configure made.
const Max287xConfig& configOf(const ChipConfig& config) { return static_cast<const Max287xConfig&>(config); }

// The numbers and the words as calc and load print them: each register's
// word, and the order they go out in with the pauses between them.
Record recordOf(const Max287xChip& chip, const Max287xSet& set, const std::vector<Max287xLoadWord>& order) {
    Record r;
    r.text("chip", chip.name);
    r.integer("fo_hz", static_cast<long long>(set.foHz)).integer("made_hz", static_cast<long long>(set.madeHz));
    // The set keeps the difference in whole millihertz; it becomes a fraction of a hertz only
    // here, so 250 goes out as 0.25.
    r.number("difference_hz", static_cast<double>(set.differenceMilliHz) / 1000.0);
    r.integer("vco_hz", static_cast<long long>(set.vcoHz)).integer("divider", set.divider);
    r.text("feedback", set.feedbackVco ? "vco" : "divided");
    r.text("mode", set.integerN ? "integer-N" : "fractional-N");
    // The phase detector frequency stays a numerator and a denominator until this division, so
    // rounding to a double touches only the printed value.
    r.number("fpfd_hz", static_cast<double>(set.pfdNumerator) / static_cast<double>(set.pfdDenominator));
    r.integer("R", set.R).integer("N", set.N).integer("F", set.F).integer("M", set.M);
    r.integer("band_select", set.bandSelect).integer("cdiv", set.clockDivider);
    // Counts down so the words are listed R5 first, the direction in which the chip is loaded.
    for (int i = 5; i >= 0; --i) {
        const ChipWord w = max287xWord(set.registers, i);
        r.text(std::string("word_") + w.latch, wordHexText(w));
    }
    r.text("sequence", max287xOrderText(order));
    return r;
}

// fPFD where the default chip shows fref; N, F, M, R, the divider and the
// mode; the channel made; the six registers; and the output switch and
// level above fPFD.
std::vector<ScreenText> numbersOf(const Max287xSet& set, const Max287xOptions& o) {
    std::vector<ScreenText> rows;
    rows.push_back(pfdRow(set.pfdNumerator, set.pfdDenominator));
    char text[128];
    std::snprintf(text, sizeof text, "N =%6u  F =%5u  M =%5u  R =%5d  div. =%4d  %s", set.N, set.F, set.M, set.R,
                  set.divider, set.integerN ? "int-N" : "frac-N");
    rows.push_back({20, 10, 80, text});
    std::snprintf(text, sizeof text, "%s   BS %4d", madeText(set.madeHz, set.differenceMilliHz).c_str(),
                  set.bandSelect);
    rows.push_back({21, 10, 80, text});
    addRegisterRows(rows, set.registers);
    const bool b = o.outB != Max287xOutB::off;
    // RFOUTB is named alone only when A is off and B is on; with both on it reads A+B. Otherwise
    // it reads RFOUTA, even with both off.
    const char* outputs = !o.outA && b ? "    RFOUTB = " : b ? "    RFOUTA+B = " : "    RFOUTA = ";
    rows.push_back({14, 50, 80, std::string(outputs) + (o.outputOn ? "on, " : "OFF, ") +
                                    outputLevelText(outputLevelDbm(o.powerA))});
    return rows;
}

// What check computed, kept so that a later update can load the channel without computing it
// again. It owns its set, so it doesn't depend on the driver's state.
struct Max287xPlan : ChipPlan {
    Max287xPlan(Max287xSet s, double shift) : set(std::move(s)), shift(shift) {}
    double shiftKhz() const override { return shift; }
    Max287xSet set;
    double shift;
};

// Unchecked as well: only a plan from a Max287x driver's check may be passed in.
const Max287xPlan& planOf(const ChipPlan& plan) { return static_cast<const Max287xPlan&>(plan); }

// Plans are computed without touching the driver; fullUpdate and hopUpdate then adopt one with
// take and send it with load. set_ is the baseline for the next change order, and fresh_ tells
// whether that baseline may be relied on or the power-up sequence is due.
class Max287xDriver : public ChipDriver {
public:
    Max287xDriver(const Max287xChip& chip, const Max287xOptions& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    // Leaves the driver's state alone, so channels can be tried freely. A refusal comes back as a
    // null plan with the reason, and success as a plan with an empty reason.
    CheckedPlan check(const Settings& s, ChipChange) const override {
        const Max287xResult result = computeMax287x(chip_, s, options_);
        if (!result) return {nullptr, result.error};
        return {std::make_shared<Max287xPlan>(*result.set, shiftOf(s)), {}};
    }
    std::vector<std::string> warnings(const Settings&, const ChipPlan&) const override { return {}; }
    // The power-up sequence, or all six registers from R5 down (what a full
    // update sends when nothing is known of the chip's registers).
    std::vector<SerialWord> words(const ChipPlan& plan, bool firstLoad) const override {
        return max287xSerialWords(planOf(plan).set.registers, orderOf(firstLoad));
    }
    Record record(const ChipPlan& plan, bool firstLoad) const override {
        return recordOf(chip_, planOf(plan).set, orderOf(firstLoad));
    }
    bool refusesBeforeLoading() const override { return true; }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        // Lives in the function's scope because plan is pointed at it below and is read until the
        // load ends.
        std::optional<Max287xPlan> computed;
        if (plan == nullptr) {
            const Max287xResult result = computeMax287x(chip_, s, options_);
            // Thrown before the display, shift_ or set_ changes, so a refused channel leaves the
            // last one standing.
            if (!result) throw RuntimeError(result.error, "fullUpdate: the channel of fs + fi");
            computed.emplace(*result.set, shiftOf(s));
            plan = &*computed;
        }
        const Max287xPlan& p = planOf(*plan);
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        show.showDf(p.shift);
        shift_ = p.shift;
        showHopPair(s, show);
        // Copied before take overwrites set_: the change order compares the old registers with the
        // new, and taken afterwards it would find no difference.
        const Max287xRegisters previous = set_.registers;
        take(p.set);
        return load(s, fresh_ ? max287xPowerUpOrder() : max287xChangeOrder(previous, set_.registers));
    }
    // Does the same register work as fullUpdate but needs a ready plan, and leaves the prompt, the
    // shown shift and shift_ as the last full update set them.
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override {
        const Max287xRegisters previous = set_.registers;
        take(planOf(plan).set);
        return load(s, fresh_ ? max287xPowerUpOrder() : max287xChangeOrder(previous, set_.registers));
    }

    double shiftKhz() const override { return shift_; }
    // fs as made: the channel less fi.
    double madeMHz() const override {
        // Subtracted in extended precision and rounded to double once, at the end. fiHz_ is the fi
        // of the last load, not of settings edited since.
        return static_cast<double>((static_cast<ext>(set_.madeHz) - fiHz_) / 1e6L);
    }
    // In whole Hz, half to even: the channel less fi taken to 1 mHz (half
    // to even), as the channel's difference from fs + fi is.
    long long madeHz() const override {
        // Whole millihertz in integers, so that a tie at exactly half a hertz can be recognised
        // below.
        const long long milli = static_cast<long long>(set_.madeHz) * 1000 - fiMilliHz_;
        long long hz = milli / 1000, rest = milli % 1000;
        // Division truncates toward zero, so a negative remainder is moved up to make hz the
        // floor. With -1500 mHz, hz = -1 and rest = -500 become -2 and 500.
        if (rest < 0) {
            rest += 1000;
            --hz;
        }
        // On a tie only an odd hz moves up: 2500 mHz gives 2, 3500 gives 4, and -1500, floored to
        // -2 above, stays -2. Testing against != 0 matters because a negative odd number has
        // remainder -1.
        if (rest > 500 || (rest == 500 && hz % 2 != 0)) ++hz;
        return hz;
    }
    std::string numbersText() const override {
        return "N = " + std::to_string(set_.N) + ", F = " + std::to_string(set_.F) + ", M = " +
               std::to_string(set_.M) + ", R = " + std::to_string(set_.R) + ", divider " +
               std::to_string(set_.divider) + (set_.integerN ? ", integer-N" : "");
    }
    std::string rangeWarning(const Settings&) const override { return {}; }
    void addNumbers(Record& r) const override { r = recordOf(chip_, set_, max287xFullOrder()); }

    // The limits are on the channel fs + fi, from 23.4375 MHz to 6000 MHz, so fi is taken off both
    // ends. With fi = 10.5 MHz, fs may run from 12937500 Hz to 5989500000 Hz.
    std::optional<TuningSpan> span(const Settings& s) const override {
        const ext fi = static_cast<ext>(s.fi) * 1e6L;
        if (!std::isfinite(fi)) return std::nullopt;
        TuningSpan span;
        // Rounded up here and down for the upper end, so both whole-hertz ends stay inside the
        // limits. An fi above 23.4375 MHz would make the lower end negative, hence the floor of
        // zero.
        span.lowHz = static_cast<double>(std::max<ext>(0, std::ceil(23437500.0L - fi)));
        span.highHz = static_cast<double>(std::floor(6000000000.0L - fi));
        span.stepHz = static_cast<double>(options_.spacingHz);
        // An fi above 6000 MHz puts the upper end below zero while the lower one is held at zero,
        // so no fs is left to tune.
        if (span.highHz < span.lowHz) return std::nullopt;
        return span;
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override {
        return "for Maxim " + upperName(chip_.name) + " circuits";
    }

    // The switch mutes RFOUTA and RFOUTB (those outa and outb have on);
    // the level is RFOUTA's.
    bool hasOutputSwitch() const override { return true; }
    bool outputOn() const override { return options_.outputOn; }
    std::optional<int> outputLevel() const override { return outputLevelDbm(options_.powerA); }
    std::string outputLevelRefusal(int dbm) const override {
        // An empty string means the level has a code and is accepted.
        return outputLevelCode(dbm) ? std::string() : levelRefusalText(chip_.name, dbm);
    }
    // The option changes before the load and stays changed if the load fails; later updates pick
    // it up through take.
    bool switchOutput(const Settings& s, bool on) override {
        options_.outputOn = on;
        return loadOutput(s);
    }
    bool setOutputLevel(const Settings& s, int dbm) override {
        // A level without a code leaves the present one in place, and the output load still runs.
        // Callers learn of a refusal from outputLevelRefusal, not from here.
        options_.powerA = outputLevelCode(dbm).value_or(options_.powerA);
        return loadOutput(s);
    }

private:
    static long long halfEven(ext v) {
        // Values that are not finite, or too near the limit of long long, give 0, since llrint has
        // no defined result for what it cannot represent.
        if (!std::isfinite(v) || std::fabs(v) > 9e18L) return 0;
        const int mode = std::fegetround();
        // llrint follows the thread's current rounding mode, so half-to-even is set for this call
        // and the caller's mode is put back after it. 2.5 gives 2 and 3.5 gives 4.
        std::fesetround(FE_TONEAREST);
        const long long r = std::llrint(v);
        std::fesetround(mode);
        return r;
    }
    // The shift c x spacing, kHz.
    double shiftOf(const Settings& s) const {
        // The spacing is in Hz, hence the division by 1000: c = 3 with a spacing of 12500 Hz is
        // 37.5 kHz.
        return static_cast<double>(static_cast<ext>(s.c) * static_cast<ext>(options_.spacingHz) / 1000.0L);
    }
    static std::vector<Max287xLoadWord> orderOf(bool firstLoad) {
        return firstLoad ? max287xPowerUpOrder() : max287xFullOrder();
    }
    // A plan's set with the output as it is now (a plan made before the
    // switch or the level changed, such as hopping's next, keeps them).
    void take(const Max287xSet& set) {
        set_ = set;
        // Must follow the copy, which brings in the output bits of the time when the plan was
        // made.
        set_.registers = max287xWithOutput(set_.registers, options_);
    }
    // The output's change: R4 alone, or the power-up sequence while nothing
    // has reached the chip (and nothing while no channel was ever computed).
    bool loadOutput(const Settings& s) {
        const Max287xRegisters previous = set_.registers;
        set_.registers = max287xWithOutput(previous, options_);
        // A made frequency of zero marks that no channel has been taken yet. It counts as success
        // because options_ holds the change and take will put it into the first channel's
        // registers.
        if (set_.madeHz == 0) return true;
        return load(s, fresh_ ? max287xPowerUpOrder() : max287xChangedOrder(previous, set_.registers));
    }
    // Expects set_ to hold the new channel already. Display and sending both read from it, so the
    // screen shows the new numbers even when the words don't get through.
    bool load(const Settings& s, const std::vector<Max287xLoadWord>& order) {
        UpdateDisplay& show = parts_.display;
        // Both forms of fi are set before madeMHz is called below, which subtracts fiHz_;
        // otherwise fsact would be worked out with the previous fi.
        fiHz_ = static_cast<ext>(s.fi) * 1e6L;
        fiMilliHz_ = halfEven(static_cast<ext>(s.fi) * 1e9L);
        show.showFs(s.fs);
        show.showFv(computeFv(s.fs, s.fi));
        show.showTexts([this] { return numbersOf(set_, options_); });
        show.showFsact(madeMHz());
        const bool reached = sendChipWords(parts_, s, max287xSerialWords(set_.registers, order), {},
                                           [this](bool r) { fresh_ = !r; });
        // After a failed send set_ holds registers the chip may not have, so a change order
        // against them could leave some out. Setting fresh_ makes the next load a complete
        // power-up sequence instead.
        fresh_ = !reached;
        return reached;
    }

    const Max287xChip& chip_;
    // The driver's own copy: switchOutput and setOutputLevel change it, and take writes its output
    // state into each channel adopted.
    Max287xOptions options_;
    ChipParts parts_;
    // The channel last taken, whether or not it reached the chip.
    Max287xSet set_;
    double shift_ = 0;
    ext fiHz_ = 0;
    // fi in whole millihertz for the integer arithmetic of madeHz; fiHz_ serves madeMHz.
    long long fiMilliHz_ = 0;
    // True until a load succeeds, and again after one fails.
    bool fresh_ = true;
};

// Each word with its register and fields, and once all six are known (and
// fo is given), the channel they make.
class Max287xDecoder : public ChipDecoder {
public:
    Max287xDecoder(const Max287xChip& chip, const DecodeReference& reference) : chip_(chip), reference_(reference) {}

    // Every register is written as one 32-bit word, so the model is told to accept that length.
    void prepare(ChipModel& model) const override { model.takeWordsOf(32); }

    DecodedWord word(const ChipModel&, const LatchedWord& w) override {
        DecodedWord out;
        Record& r = out.record;
        r.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(w.bitCount));
        r.text("word", w.bits);
        std::string text = "write " + std::to_string(w.write) + ": " + std::to_string(w.bitCount) + " bits " + w.bits;
        // Words of the right form arrive here as kind Other. The rest return before the bits are
        // parsed, so they change neither registers_ nor seen_.
        if (w.kind != WordKind::Other) {
            r.text("kind", "invalid");
            out.text = text + ": no word the chip takes\n";
            return out;
        }
        // The bits are text, most significant first, hence base 2.
        const uint32_t value = static_cast<uint32_t>(std::stoull(w.bits, nullptr, 2));
        const Max287xDecodedWord d = decodeMax287xWord(chip_, value);
        const std::string latch = d.index >= 0 ? "R" + std::to_string(d.index) : "no register";
        std::string fields;
        for (const Max287xField& f : d.fields) {
            r.integer(jsonMemberName(f.name), f.value);
            fields += std::string(", ") + f.name + " = " + std::to_string(f.value) +
                      (f.meaning.empty() ? "" : " (" + f.meaning + ")");
        }
        out.warnings = d.warnings;
        // A word that addresses no register still has its fields and warnings reported, but is not
        // stored.
        if (d.index >= 0) {
            registers_[static_cast<size_t>(d.index)] = value;
            seen_ |= 1u << d.index;
        }
        r.text("latch", latch);
        // madeLine comes after the word is stored, so the sixth register to arrive already
        // completes the channel. It also adds its own numbers to the record.
        out.text = text + ": " + latch + fields + "\n" + madeLine(w.write, r);
        return out;
    }

private:
    // The line on the channel made, when fo is given and all six registers
    // are known.
    std::string madeLine(size_t write, Record& r) const {
        // Bits 0 to 5 of seen_ stand for R0 to R5, so 0x3F means each has been written at least
        // once, in whatever order.
        if (!reference_.fo || seen_ != 0x3Fu) return "";
        // fo is given in MHz and rounded to whole hertz: 10.0 becomes 10000000.
        const auto foHz = static_cast<uint64_t>(std::llround(*reference_.fo * 1e6));
        const Max287xDecodedSet set = decodeMax287xSet(chip_, registers_, foHz);
        if (!set.madeNumerator) return "";
        // One MHz is 1e9 mHz, so 145000000000 becomes 145.
        const double out = static_cast<double>(set.madeMilliHz) / 1e9;
        const double vco = static_cast<double>(set.vcoMilliHz) / 1e9;
        // The channel less fi, the reverse of the sum fs + fi that the driver tunes to.
        const double signal = static_cast<double>(static_cast<ext>(out) - static_cast<ext>(reference_.fi));
        r.number("fout", out).number("fvco", vco).number("fsignal", signal);
        return "write " + std::to_string(write) + ": makes " + shortestText(out) + " MHz (VCO " + shortestText(vco) +
               " MHz), signal " + shortestText(signal) + " MHz\n";
    }

    const Max287xChip& chip_;
    DecodeReference reference_;
    Max287xRegisters registers_{};
    unsigned seen_ = 0;
};

const std::vector<ChipListing>& chips() {
    // Built once, on the first call, and kept until the program ends, so references into it stay
    // valid.
    static const std::vector<ChipListing> table = [] {
        std::vector<ChipListing> t;
        for (const Max287xChip& c : max287xChips()) t.push_back(max287xListing(c));
        return t;
    }();
    return table;
}

std::shared_ptr<const ChipConfig> configure(const ChipListing& listing, std::span<const ChipKeyValue> keys,
                                            std::string& error) {
    // Dereferenced without a test, so the listing must carry a name from the chip table, as those
    // from chips() do.
    const Max287xChip& chip = *max287xChipNamed(listing.name);
    const Max287xOptionsResult parsed = parseMax287xKeys(chip, keys, keyOfAnyChip);
    // On a refused key the reason goes to error and the result is null; on success error is left
    // as it was.
    if (!parsed) {
        error = parsed.error;
        return nullptr;
    }
    return std::make_shared<Max287xConfig>(chip, *parsed.options);
}

// The screen rows this family writes; a row added to numbersOf belongs here too.
constexpr int kRows[] = {14, 15, 20, 21, 22, 23};

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives it
// external linkage, so other source files can refer to it.
extern const ChipFamily kMax287xFamily;
const ChipFamily kMax287xFamily{
    .name = "max287x",
    .chips = chips,
    .configure = configure,
    .makeDriver = [](const ChipConfig& config, const ChipParts& parts) -> std::unique_ptr<ChipDriver> {
        return std::make_unique<Max287xDriver>(configOf(config).chip, configOf(config).options, parts);
    },
    .makeDecoder = [](const ChipConfig& config, const DecodeReference& reference) -> std::unique_ptr<ChipDecoder> {
        // The decoder gets no options: it works from the words alone and the reference given.
        return std::make_unique<Max287xDecoder>(configOf(config).chip, reference);
    },
    .wiring = [](const ChipConfig&) {
        return std::string("Data -> DATA, Clock -> CLK, Enable -> LE; CE high (to the supply); Trigg high with R0. "
                           "--lock: LD (ld=dld) or MUX (muxout=dld). The first load waits 20 ms after R5 and again "
                           "before the second R5.");
    },
    .bus = ChipBus::LatchedThreeWire,
    .rows = kRows,
};

}  // namespace rl
