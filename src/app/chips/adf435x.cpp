// The fractional-N ADF4350 / ADF4351: every update computes the channel in
// exact integer arithmetic; a full update (and the first load) sends R5
// down to R0, a hop the registers that change with R0 last.
#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/chip_family.h"
#include "core/chips/register_rows.h"
#include "core/chips/adf435x.h"
#include "core/chips/output_level.h"
#include "core/format.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "core/update_steps.h"

namespace rl {

namespace {

// chip is a reference, so what configure passes must outlive every config, driver and decoder made
// from it. options is a copy, and the driver copies it again before changing the output in it.
struct Adf435xConfig : ChipConfig {
    Adf435xConfig(const Adf435xChip& c, const Adf435xOptions& o) : chip(c), options(o) {}
    const Adf435xChip& chip;
    Adf435xOptions options;
};

// The cast is unchecked: it holds only for a config that this family's own configure made.
const Adf435xConfig& configOf(const ChipConfig& config) { return static_cast<const Adf435xConfig&>(config); }

std::vector<SerialWord> serialWords(const std::vector<ChipWord>& words) {
    std::vector<SerialWord> out;
    for (const ChipWord& w : words) out.push_back(w.serial());
    return out;
}

// The numbers and the words of a full load as calc and load print them.
Record recordOf(const Adf435xChip& chip, const Adf435xSet& set) {
    Record r;
    r.text("chip", chip.name);
    r.integer("fo_hz", static_cast<long long>(set.foHz)).integer("made_hz", static_cast<long long>(set.madeHz));
    r.number("difference_hz", static_cast<double>(set.differenceMilliHz) / 1000.0);
    r.integer("vco_hz", static_cast<long long>(set.vcoHz)).integer("rf_divider", set.rfDivider);
    r.text("prescaler", set.prescaler89 ? "8/9" : "4/5");
    r.number("fpfd_hz", static_cast<double>(set.pfdNumerator) / static_cast<double>(set.pfdDenominator));
    r.integer("R", set.R).integer("INT", set.INT).integer("FRAC", set.FRAC).integer("MOD", set.MOD);
    r.integer("band_select", set.bandSelect);
    for (const ChipWord& w : adf435xFullLoad(set.registers)) r.text(std::string("word_") + w.latch, wordHexText(w));
    return r;
}

// fPFD where the default chip shows fref; INT, FRAC, MOD, R, the divider
// and the prescaler; the channel made; the six registers; and the output
// switch and level above fPFD.
std::vector<ScreenText> numbersOf(const Adf435xSet& set, const Adf435xOptions& o) {
    std::vector<ScreenText> rows;
    rows.push_back(pfdRow(set.pfdNumerator, set.pfdDenominator));
    char text[128];
    std::snprintf(text, sizeof text, "INT =%6u  FRAC =%5u  MOD =%5u  R =%5d  RF div. =%3d  P %s", set.INT, set.FRAC,
                  set.MOD, set.R, set.rfDivider, set.prescaler89 ? "8/9" : "4/5");
    rows.push_back({20, 10, 80, text});
    std::snprintf(text, sizeof text, "%s   band sel. %3d", madeText(set.madeHz, set.differenceMilliHz).c_str(),
                  set.bandSelect);
    rows.push_back({21, 10, 80, text});
    addRegisterRows(rows, set.registers);
    rows.push_back({14, 50, 80, std::string(o.aux != Adf435xAux::off ? "    RF+AUX = " : "    RF out = ") +
                                    (o.rfOn ? "on, " : "OFF, ") + outputLevelText(outputLevelDbm(o.power))});
    return rows;
}

// What check computed, carried to the update that loads it, so that the update need not compute
// the channel again.
struct Adf435xPlan : ChipPlan {
    Adf435xPlan(Adf435xSet s, double shift) : set(std::move(s)), shift(shift) {}
    double shiftKhz() const override { return shift; }
    Adf435xSet set;
    double shift;
};

const Adf435xPlan& planOf(const ChipPlan& plan) { return static_cast<const Adf435xPlan&>(plan); }

// check turns settings into a plan and changes nothing. fullUpdate and hopUpdate adopt a plan with
// take and send it with load, the one way to the chip, which the output switch and level use as
// well. set_ holds the numbers last adopted, even when the port failed, and fresh_ decides whether
// the next load must carry all six registers.
class Adf435xDriver : public ChipDriver {
public:
    Adf435xDriver(const Adf435xChip& chip, const Adf435xOptions& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    // The kind of change does not matter here: a step and a hop are computed alike. A channel the
    // chip cannot make comes back as a null plan with the reason, not as an exception.
    CheckedPlan check(const Settings& s, ChipChange) const override {
        const Adf435xResult result = computeAdf435x(chip_, s, options_);
        if (!result) return {nullptr, result.error};
        return {std::make_shared<Adf435xPlan>(*result.set, shiftOf(s)), {}};
    }
    std::vector<std::string> warnings(const Settings&, const ChipPlan&) const override { return {}; }
    // The first load and a full update alike: R5 down to R0.
    std::vector<SerialWord> words(const ChipPlan& plan, bool) const override {
        return serialWords(adf435xFullLoad(planOf(plan).set.registers));
    }
    Record record(const ChipPlan& plan, bool) const override { return recordOf(chip_, planOf(plan).set); }
    bool refusesBeforeLoading() const override { return true; }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        // Declared outside the if because plan points into it until the function returns.
        std::optional<Adf435xPlan> computed;
        if (plan == nullptr) {
            const Adf435xResult result = computeAdf435x(chip_, s, options_);
            // Thrown before the display or set_ is touched, so a refused update leaves both as
            // they were.
            if (!result) throw RuntimeError(result.error, "fullUpdate: the channel of fs + fi");
            computed.emplace(*result.set, shiftOf(s));
            plan = &*computed;
        }
        const Adf435xPlan& p = planOf(*plan);
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        show.showDf(p.shift);
        shift_ = p.shift;
        showHopPair(s, show);
        // take comes before the words are built, since it puts the present output state into
        // set_.registers.
        take(p.set);
        return load(s, adf435xFullLoad(set_.registers));
    }
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override {
        // A copy made before take overwrites set_: adf435xHop needs both the registers loaded
        // before and the new ones.
        const Adf435xRegisters previous = set_.registers;
        take(planOf(plan).set);
        // While nothing is known to have reached the chip there is no base for a difference, so
        // all six registers go out.
        return load(s, fresh_ ? adf435xFullLoad(set_.registers) : adf435xHop(previous, set_.registers));
    }

    double shiftKhz() const override { return shift_; }
    // fs as made: the channel less fi.
    double madeMHz() const override {
        // Uses fi as load last noted it, not the present settings: a channel of 444700000 Hz with
        // fi = 10.7 MHz gives 434 MHz.
        return static_cast<double>((static_cast<ext>(set_.madeHz) - fiHz_) / 1e6L);
    }
    // In whole Hz, half to even: the channel less fi taken to 1 mHz (half
    // to even), as the channel's difference from fs + fi is.
    long long madeHz() const override {
        const long long milli = static_cast<long long>(set_.madeHz) * 1000 - fiMilliHz_;
        long long hz = milli / 1000, rest = milli % 1000;
        // Division truncates toward zero, so a negative value is moved to the floor: -1500 mHz
        // gives hz = -1 and rest = -500, then hz = -2 and rest = 500. The tie below leaves the
        // even -2.
        if (rest < 0) {
            rest += 1000;
            --hz;
        }
        // Above a half goes up, a tie only from an odd hz: 2500 mHz gives 2, 3500 gives 4. The
        // test is != 0 because hz % 2 is -1 for a negative odd hz.
        if (rest > 500 || (rest == 500 && hz % 2 != 0)) ++hz;
        return hz;
    }
    std::string numbersText() const override {
        return "INT = " + std::to_string(set_.INT) + ", FRAC = " + std::to_string(set_.FRAC) + ", MOD = " +
               std::to_string(set_.MOD) + ", R = " + std::to_string(set_.R) + ", RF divider " +
               std::to_string(set_.rfDivider);
    }
    std::string rangeWarning(const Settings&) const override { return {}; }
    void addNumbers(Record& r) const override { r = recordOf(chip_, set_); }

    std::optional<TuningSpan> span(const Settings& s) const override {
        const ext fi = static_cast<ext>(s.fi) * 1e6L;
        if (!std::isfinite(fi)) return std::nullopt;
        TuningSpan span;
        // Rounded inward, so both ends stay within the chip's range: 100 to 200 MHz with fi = 10.7
        // MHz gives 89.3 to 189.3 MHz. With fi = 150 MHz the low end would be -50 MHz and becomes
        // 0.
        span.lowHz = static_cast<double>(std::max<ext>(0, std::ceil(static_cast<ext>(chip_.rfMinHz) - fi)));
        span.highHz = static_cast<double>(std::floor(static_cast<ext>(chip_.rfMaxHz) - fi));
        span.stepHz = static_cast<double>(options_.spacingHz);
        // Reached when fi lies above the chip's highest output: highHz is negative while lowHz is
        // 0.
        if (span.highHz < span.lowHz) return std::nullopt;
        return span;
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override {
        return "for Analog Devices " + upperName(chip_.name) + " circuits";
    }

    // The switch is the RF output enable, and the auxiliary output's with
    // it where aux is not off; the level is the RF output's.
    bool hasOutputSwitch() const override { return true; }
    bool outputOn() const override { return options_.rfOn; }
    std::optional<int> outputLevel() const override { return outputLevelDbm(options_.power); }
    std::string outputLevelRefusal(int dbm) const override {
        return outputLevelCode(dbm) ? std::string() : levelRefusalText(chip_.name, dbm);
    }
    bool switchOutput(const Settings& s, bool on) override {
        // Changed before the load and kept if that fails, so the next full load carries the new
        // state.
        options_.rfOn = on;
        return loadOutput(s);
    }
    bool setOutputLevel(const Settings& s, int dbm) override {
        options_.power = outputLevelCode(dbm).value_or(options_.power);
        return loadOutput(s);
    }

private:
    // llrint follows the current rounding mode, so the mode is set to nearest, ties to even, and
    // put back afterwards.
    static long long halfEven(ext v) {
        // llrint has no defined result outside long long, which ends near 9.22e18, so larger,
        // infinite and NaN values become 0.
        if (!std::isfinite(v) || std::fabs(v) > 9e18L) return 0;
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const long long r = std::llrint(v);
        std::fesetround(mode);
        return r;
    }
    // The shift c x spacing, kHz.
    double shiftOf(const Settings& s) const {
        // The spacing is in Hz and the result in kHz: c = 2 with a spacing of 25000 Hz gives 50.
        return static_cast<double>(static_cast<ext>(s.c) * static_cast<ext>(options_.spacingHz) / 1000.0L);
    }
    // A plan's set with the output as it is now (a plan made before the
    // switch or the level changed, such as hopping's next, keeps them).
    void take(const Adf435xSet& set) {
        set_ = set;
        set_.registers = adf435xWithOutput(set_.registers, options_);
    }
    // The output's change: R4 alone, or the whole load while nothing has
    // reached the chip (and nothing while no channel was ever computed).
    bool loadOutput(const Settings& s) {
        const Adf435xRegisters previous = set_.registers;
        set_.registers = adf435xWithOutput(previous, options_);
        // madeHz is 0 until a first set is taken. The new state then waits in options_, from where
        // take puts it into the first channel's registers, and true says that nothing failed.
        if (set_.madeHz == 0) return true;
        return load(s, fresh_ ? adf435xFullLoad(set_.registers) : adf435xChanged(previous, set_.registers));
    }
    bool load(const Settings& s, const std::vector<ChipWord>& words) {
        UpdateDisplay& show = parts_.display;
        // Both forms of fi must be set before showFsact, since madeMHz reads fiHz_; madeHz uses
        // the whole mHz, 10.7 MHz being 10700000000.
        fiHz_ = static_cast<ext>(s.fi) * 1e6L;
        fiMilliHz_ = halfEven(static_cast<ext>(s.fi) * 1e9L);
        show.showFs(s.fs);
        show.showFv(computeFv(s.fs, s.fi));
        show.showTexts([this] { return numbersOf(set_, options_); });
        show.showFsact(madeMHz());
        // fresh_ follows both the callback and the result: a load that does not reach the chip
        // makes the next one a full load, because the registers held there are then unknown.
        const bool reached = sendChipWords(parts_, s, serialWords(words), {}, [this](bool r) { fresh_ = !r; });
        fresh_ = !reached;
        return reached;
    }

    const Adf435xChip& chip_;
    Adf435xOptions options_;
    ChipParts parts_;
    Adf435xSet set_;
    double shift_ = 0;
    ext fiHz_ = 0;
    long long fiMilliHz_ = 0;
    bool fresh_ = true;
};

// Each word with its register and fields, and once all six are known (and
// fo is given), the channel they make.
class Adf435xDecoder : public ChipDecoder {
public:
    Adf435xDecoder(const Adf435xChip& chip, const Adf435xOptions& options, const DecodeReference& reference)
        : chip_(chip), options_(options), reference_(reference) {}

    void prepare(ChipModel& model) const override { model.takeWordsOf(32); }

    DecodedWord word(const ChipModel&, const LatchedWord& w) override {
        DecodedWord out;
        Record& r = out.record;
        r.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(w.bitCount));
        r.text("word", w.bits);
        std::string text = "write " + std::to_string(w.write) + ": " + std::to_string(w.bitCount) + " bits " + w.bits;
        // Such a word is reported but changes neither registers_ nor seen_.
        if (w.kind != WordKind::Other) {
            r.text("kind", "invalid");
            out.text = text + ": no word the chip takes\n";
            return out;
        }
        // The bits are text with the highest first: "101" reads as 5. prepare asked for words of
        // 32, which fit the type.
        const uint32_t value = static_cast<uint32_t>(std::stoull(w.bits, nullptr, 2));
        const Adf435xDecodedWord d = decodeAdf435xWord(chip_, value);
        const std::string latch = d.index >= 0 ? "R" + std::to_string(d.index) : "no register";
        std::string fields;
        for (const Adf435xField& f : d.fields) {
            r.integer(jsonMemberName(f.name), f.value);
            fields += std::string(", ") + f.name + " = " + std::to_string(f.value) +
                      (f.meaning.empty() ? "" : " (" + f.meaning + ")");
        }
        out.warnings = d.warnings;
        if (d.index >= 0) {
            registers_[static_cast<size_t>(d.index)] = value;
            // One bit per register: R0 and R4 alone make 0x11, all six 0x3F.
            seen_ |= 1u << d.index;
        }
        r.text("latch", latch);
        // madeLine runs last, since it reads registers_ with this word in it and appends its
        // members after the latch.
        out.text = text + ": " + latch + fields + "\n" + madeLine(w.write, r, out.warnings);
        return out;
    }

private:
    // The line on the channel made, when fo is given and all six registers
    // are known; what the six do not keep to, as warnings, when it differs
    // from what the registers before this word did not keep to.
    std::string madeLine(size_t write, Record& r, std::vector<std::string>& warnings) {
        if (!reference_.fo || seen_ != 0x3Fu) return "";
        const auto foHz = static_cast<uint64_t>(std::llround(*reference_.fo * 1e6));
        const Adf435xDecodedSet set = decodeAdf435xSet(chip_, registers_, foHz, options_.pfdIntMaxHz);
        for (const std::string& w : set.warnings) {
            // Compared with the previous complete set only, so a lasting conflict is told once,
            // and one that went away and returns is told again.
            if (std::find(setWarnings_.begin(), setWarnings_.end(), w) == setWarnings_.end()) warnings.push_back(w);
        }
        setWarnings_ = set.warnings;
        if (!set.madeNumerator) return "";
        const double out = static_cast<double>(set.madeMilliHz) / 1e9;
        const double signal = static_cast<double>(static_cast<ext>(out) - static_cast<ext>(reference_.fi));
        r.number("fout", out).number("fvco", static_cast<double>(set.vcoMilliHz) / 1e9).number("fsignal", signal);
        return "write " + std::to_string(write) + ": makes " + shortestText(out) + " MHz, signal " +
               shortestText(signal) + " MHz\n";
    }

    const Adf435xChip& chip_;
    Adf435xOptions options_;
    DecodeReference reference_;
    Adf435xRegisters registers_{};
    std::vector<std::string> setWarnings_;
    unsigned seen_ = 0;
};

const std::vector<ChipListing>& chips() {
    static const std::vector<ChipListing> table = [] {
        std::vector<ChipListing> t;
        for (const Adf435xChip& c : adf435xChips()) t.push_back(adf435xListing(c));
        return t;
    }();
    return table;
}

std::shared_ptr<const ChipConfig> configure(const ChipListing& listing, std::span<const ChipKeyValue> keys,
                                            std::string& error) {
    // Dereferenced unchecked: the listing has to be one of chips(), whose entries come from the
    // same chip table.
    const Adf435xChip& chip = *adf435xChipNamed(listing.name);
    const Adf435xOptionsResult parsed = parseAdf435xKeys(chip, keys, keyOfAnyChip);
    if (!parsed) {
        error = parsed.error;
        return nullptr;
    }
    return std::make_shared<Adf435xConfig>(chip, *parsed.options);
}

constexpr int kRows[] = {14, 15, 20, 21, 22, 23};

}  // namespace

// Gives the const below external linkage; without it the registry in app/chip_family.cpp could not
// refer to it.
extern const ChipFamily kAdf435xFamily;
const ChipFamily kAdf435xFamily{
    .name = "adf435x",
    .chips = chips,
    .configure = configure,
    .makeDriver = [](const ChipConfig& config, const ChipParts& parts) -> std::unique_ptr<ChipDriver> {
        // The lambda captures nothing, which is what lets it convert to the plain function pointer
        // of ChipFamily. The driver gets its own copy of the options, so switching the output
        // leaves the config as parsed.
        return std::make_unique<Adf435xDriver>(configOf(config).chip, configOf(config).options, parts);
    },
    .makeDecoder = [](const ChipConfig& config, const DecodeReference& reference) -> std::unique_ptr<ChipDecoder> {
        return std::make_unique<Adf435xDecoder>(configOf(config).chip, configOf(config).options, reference);
    },
    .wiring = [](const ChipConfig&) {
        return std::string("Data -> DATA, Clock -> CLK, Enable -> LE; Trigg high with R0. --lock: LD (or MUXOUT, "
                           "muxout=dld).");
    },
    .bus = ChipBus::LatchedThreeWire,
    .rows = kRows,
};

}  // namespace rl
