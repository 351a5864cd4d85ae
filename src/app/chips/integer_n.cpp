// The integer-N chips with A / B counters (ADF411x, ADF4106, LMX23x6) and
// the ADF400x with a plain N counter: a full update loads the function
// latch, R and N; a hop N alone; the first load (and the first after the
// port did not reach the chip) the chip's power-up sequence.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/chip_family.h"
#include "core/chips/integer_n.h"
#include "core/format.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {

struct IntNConfig : ChipConfig {
    IntNConfig(const IntNChip& c, const IntNOptions& o) : chip(c), options(o) {}
    const IntNChip& chip;
    IntNOptions options;
};

const IntNConfig& configOf(const ChipConfig& config) { return static_cast<const IntNConfig&>(config); }

// Carries the whole computed set from check to the update that loads it; setOf may be used only on
// plans this driver made.
struct IntNPlan : ChipPlan {
    explicit IntNPlan(IntNSet s) : set(std::move(s)) {}
    double shiftKhz() const override { return set.df; }
    IntNSet set;
};

const IntNSet& setOf(const ChipPlan& plan) { return static_cast<const IntNPlan&>(plan).set; }

std::vector<SerialWord> serialWords(const std::vector<ChipWord>& words) {
    std::vector<SerialWord> out;
    for (const ChipWord& w : words) out.push_back(w.serial());
    return out;
}

// The numbers and words of one update as calc and load print them.
Record recordOf(const IntNChip& chip, const IntNSet& set, const std::vector<ChipWord>& words) {
    Record r;
    r.text("chip", chip.name);
    r.number("fref", set.fref).number("df", set.df).number("fskhz", set.fskhz).number("fs2khz", set.fs2khz);
    r.integer("R", set.R).number("fv", set.fv).number("fvkhz", set.fvkhz).number("Ntot", set.Ntot);
    // P is 0 for a chip with a plain N counter, whose record then has neither P nor B nor A.
    if (set.P != 0) r.integer("P", set.P).integer("B", set.B).integer("A", set.A);
    r.integer("N", set.N).number("fsact", set.fsact);
    for (const ChipWord& w : words) r.text(std::string("word_") + w.latch, wordHexText(w));
    return r;
}

// R, A and B where the default chip shows R, A and N, the ratio N where it
// shows Ntot, and the prescaler above it.
std::vector<ScreenText> countersOf(const IntNChip& chip, const IntNSet& set) {
    std::vector<ScreenText> rows;
    rows.push_back({21, 10, 57, formatPicture("R =#####", {asDouble(set.R)})});
    if (chip.prescalerCount > 0) {
        char p[32];
        std::snprintf(p, sizeof p, "P = %2d/%-2d", set.P, set.P + 1);
        rows.push_back({21, 58, 80, p});
        rows.push_back({22, 10, 57, formatPicture("A =#####", {asDouble(set.A)})});
        rows.push_back({23, 10, 57, formatPicture("B =#####", {asDouble(set.B)})});
    }
    rows.push_back({22, 58, 80, formatPicture("N =#######", {asDouble(static_cast<double>(set.N))})});
    return rows;
}

// check computes a plan, and the updates store it in set_ and send it with load. A hop sends the N
// word alone, so it may change neither R nor the prescaler; that is why check tests whether the
// loaded prescaler still fits. fresh_ replaces the usual words with the power-up sequence until a
// load has reached the chip.
class IntNDriver : public ChipDriver {
public:
    IntNDriver(const IntNChip& chip, const IntNOptions& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    CheckedPlan check(const Settings& s, ChipChange change) const override {
        try {
            if (change == ChipChange::Hop) {
                // Starts from a copy of the loaded set, which computeIntNDivider then updates in
                // place; set_ itself stays as loaded until hopUpdate.
                IntNSet next = set_;
                computeIntNDivider(chip_, options_, s, next);
                if (std::string why = keepsPrescaler(next); !why.empty()) return {nullptr, why};
                return {std::make_shared<IntNPlan>(std::move(next)), {}};
            }
            IntNOptions options = options_;
            // A prescaler option of 0 means auto. With one already loaded, a step is computed with
            // that P: 8/9 stays 8/9 even where auto would choose 16/17. set_.P is 0 before the
            // first update and on plain N chips, and then nothing is held.
            const bool keep = change == ChipChange::Step && options.prescaler == 0 && set_.P != 0;
            // Set in the local copy, so options_ stays at auto and the next entered fs chooses
            // freely.
            if (keep) options.prescaler = set_.P;
            IntNSet set = computeIntNSet(chip_, options, s);
            if (keep) {
                if (std::string why = keepsPrescaler(set); !why.empty()) return {nullptr, why};
            }
            return {std::make_shared<IntNPlan>(std::move(set)), {}};
        } catch (const RuntimeError& e) {
            // The computing functions refuse by throwing; check hands the text back with a null
            // plan, so its callers see the same form as for a prescaler that does not fit.
            return {nullptr, e.what()};
        }
    }
    std::vector<std::string> warnings(const Settings&, const ChipPlan& plan) const override {
        return setOf(plan).warnings;
    }
    std::vector<SerialWord> words(const ChipPlan& plan, bool firstLoad) const override {
        return serialWords(chipWords(setOf(plan), firstLoad));
    }
    Record record(const ChipPlan& plan, bool firstLoad) const override {
        return recordOf(chip_, setOf(plan), chipWords(setOf(plan), firstLoad));
    }
    bool refusesBeforeLoading() const override { return true; }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        // Without a plan the computation may throw; set_ then still holds the earlier numbers, as
        // it is replaced only below.
        IntNSet set = plan != nullptr ? setOf(*plan) : computeIntNSet(chip_, options_, s);
        show.showFref(set.fref);
        show.showDf(set.df);
        show.showHopPair(set.fskhz, set.fs2khz);
        set_ = std::move(set);
        return load(s, chipWords(set_, fresh_));
    }
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override {
        set_ = setOf(plan);
        // Even a hop has to send the whole power-up sequence while the chip is not known to have
        // been reached, since N alone would rest on latches never loaded.
        return load(s, fresh_ ? intNFirstLoad(chip_, options_, set_) : intNHop(chip_, options_, set_));
    }

    double shiftKhz() const override { return set_.df; }
    double madeMHz() const override { return set_.fsact; }
    std::string numbersText() const override {
        std::string t = "R = " + std::to_string(set_.R);
        if (set_.P != 0) t += ", P = " + std::to_string(set_.P) + ", B = " + std::to_string(set_.B) + ", A = " +
                              std::to_string(set_.A);
        return t + ", N = " + std::to_string(set_.N);
    }
    std::string rangeWarning(const Settings&) const override { return joinedWarnings(set_.warnings); }
    void addNumbers(Record& r) const override { r = recordOf(chip_, set_, intNFullUpdate(chip_, options_, set_)); }

    std::optional<TuningSpan> span(const Settings& s) const override {
        if (s.R < chip_.rMin || s.R > chip_.rMax) return std::nullopt;
        // The ratios every value between makes: from the smallest modulus's
        // gap-free start (P x P - P) to the largest's top.
        int64_t low = chip_.bMin, high = chip_.bMax;
        ext highHz = static_cast<ext>(chip_.rfMaxMHz) * 1e6L;
        if (chip_.prescalerCount > 0) {
            int first = 0, last = 0;
            for (int i = 0; i < chip_.prescalerCount; ++i) {
                const int P = chip_.prescalers[static_cast<size_t>(i)];
                if (options_.prescaler != 0 && P != options_.prescaler) continue;
                // first and last are the smallest and the largest modulus only if chip_.prescalers
                // is in ascending order. With a fixed prescaler option the rest are skipped and
                // both are that one.
                if (first == 0) first = P;
                last = P;
            }
            // For P = 8 every ratio from 8 x 8 - 8 = 56 can be made; a bMin of 3 alone would allow
            // 24, so 56 is the start.
            low = std::max<int64_t>(minContinuousN(first), static_cast<int64_t>(first) * chip_.bMin);
            // A has to stay below P, so P = 8 uses A up to 7 even if the counter holds 63. With P
            // = 64, a bMax of 8191 and A = 63 the top is 64 x 8191 + 63 = 524287.
            high = static_cast<int64_t>(last) * chip_.bMax + std::min(chip_.aMax, last - 1);
            // Where P can be chosen, the prescaler's output also sets a limit: a pmaxHz of 200 MHz
            // with P = 16 allows an input of 3200 MHz at most.
            if (chip_.prescalerCount > 1) highHz = std::min(highHz, static_cast<ext>(options_.pmaxHz) * last);
        }
        try {
            const double lowMHz = computeIntNFsact(low, s.R, s.fo, s.fi);
            const double highMHz = computeIntNFsact(high, s.R, s.fo, s.fi);
            const ext fi = static_cast<ext>(s.fi) * 1e6L;
            const ext fref = static_cast<ext>(s.fo) * 1e6L / static_cast<ext>(s.R);
            // !(fref > 0) is true for NaN as well, which a test for fref <= 0 would let through.
            if (!std::isfinite(lowMHz) || !std::isfinite(highMHz) || !(fref > 0)) return std::nullopt;
            TuningSpan span;
            // The higher of two floors: the smallest ratio, and fvmin less fi, as fs is the RF
            // input less fi.
            span.lowHz = std::max(static_cast<double>(hzOfMHz(lowMHz)),
                                  static_cast<double>(std::ceil(static_cast<ext>(options_.fvminHz) - fi)));
            span.highHz = std::min(static_cast<double>(hzOfMHz(highMHz)), static_cast<double>(highHz - fi));
            // One count of N moves the frequency by fref: fo = 10 MHz and R = 400 give 25000 Hz.
            span.stepHz = static_cast<double>(fref);
            if (span.highHz < span.lowHz) return std::nullopt;
            return span;
        } catch (const RuntimeError&) {
            return std::nullopt;
        }
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override {
        return std::string("for ") + (chip_.family == IntNFamily::Adf ? "Analog Devices " : "Texas Instruments ") +
               upperName(chip_.name) + " circuits";
    }

private:
    // The chip's power-up sequence (firstLoad), or a full update's words.
    std::vector<ChipWord> chipWords(const IntNSet& set, bool firstLoad) const {
        return firstLoad ? intNFirstLoad(chip_, options_, set) : intNFullUpdate(chip_, options_, set);
    }
    // Why the numbers need another prescaler than the loaded one, under
    // prescaler=auto (a step or hop keeps P); empty when they do not.
    std::string keepsPrescaler(const IntNSet& set) const {
        // Only auto can need another P; with a fixed one the numbers were computed for it. For a
        // loaded P of 32 the text reads "needs another prescaler than 32/33: enter fs to choose
        // it".
        if (options_.prescaler != 0 || intNPrescalerFits(chip_, options_, set)) return {};
        return "needs another prescaler than " + std::to_string(set.P) + "/" + std::to_string(set.P + 1) +
               ": enter fs to choose it";
    }
    // Shows the divider values, sends the words, then the warnings and the
    // port's status.
    bool load(const Settings& s, const std::vector<ChipWord>& words) {
        // The display is filled from set_ before sending, so it shows the new numbers even if the
        // port fails; set_ has to be assigned before load is called.
        UpdateDisplay& show = parts_.display;
        show.showFs(s.fs);
        show.showFv(set_.fv);
        show.showTexts([this] { return countersOf(chip_, set_); });
        show.showFsact(set_.fsact);
        // A load that fails sets fresh_ again, and the next update, hop or full, starts with the
        // power-up sequence.
        const bool reached = sendChipWords(parts_, s, serialWords(words), joinedWarnings(set_.warnings),
                                           [this](bool r) { fresh_ = !r; });
        fresh_ = !reached;
        return reached;
    }

    const IntNChip& chip_;
    IntNOptions options_;
    ChipParts parts_;
    IntNSet set_;
    bool fresh_ = true;  // nothing has reached the chip since power-up, as far as is known
};

// Each word with its latch and fields, and once R and the ratio are known
// (and fo is given), what the loop locks to.
class IntNDecoder : public ChipDecoder {
public:
    IntNDecoder(const IntNChip& chip, const IntNOptions& options, const DecodeReference& reference)
        : chip_(chip), options_(options), reference_(reference) {}

    void prepare(ChipModel& model) const override { model.takeWordsOf(intNWordBits(chip_)); }

    DecodedWord word(const ChipModel&, const LatchedWord& w) override {
        DecodedWord out;
        Record& r = out.record;
        r.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(w.bitCount));
        r.text("word", w.bits);
        std::string text = "write " + std::to_string(w.write) + ": " + std::to_string(w.bitCount) + " bits " + w.bits;
        if (w.kind != WordKind::Other) {
            r.text("kind", "invalid");
            out.text = text + ": no word the chip takes\n";
            return out;
        }
        const uint32_t value = static_cast<uint32_t>(std::stoull(w.bits, nullptr, 2));
        const IntNDecoded d = decodeIntNWord(chip_, value, static_cast<int>(w.bitCount));
        std::string fields;
        for (const IntNField& f : d.fields) {
            r.integer(jsonMemberName(f.name), f.value);
            fields += std::string(", ") + f.name + " = " + std::to_string(f.value);
        }
        // A problem is only a warning: the fields that were decoded still count.
        if (!d.problem.empty()) out.warnings.push_back(d.problem);
        // Has to come before lockLine, which reads the R_, P_ and ratio_ this word may have
        // changed.
        take(d, out.warnings);
        r.text("latch", d.latch);
        // B stands for the ratio on chips with a prescaler, N on the others.
        const Checks checks{d.field("R").has_value(), d.field("B").has_value() || d.field("N").has_value()};
        out.text = text + ": " + d.latch + fields + "\n" + lockLine(w.write, r, checks, out.warnings);
        return out;
    }

private:
    // What the chip holds after this word.
    void take(const IntNDecoded& d, std::vector<std::string>& warnings) {
        // A word without R leaves the R of an earlier word in place, as the latches of the chip
        // do.
        if (const auto R = d.field("R")) {
            R_ = static_cast<int>(*R);
            if (std::string w = intNRWarning(chip_, *R_); !w.empty()) warnings.push_back(std::move(w));
        }
        if (const auto p = d.field("prescaler")) P_ = prescalerOfCode(*p);
        if (chip_.prescalerCount == 1) P_ = chip_.prescalers[0];
        if (const auto B = d.field("B")) {
            const auto A = d.field("A").value_or(0);
            // The ratio is P x B + A: 32 x 542 + 16 = 17360. The product is taken in 64 bits.
            ratio_ = static_cast<int64_t>(P_) * *B + A;
            if (std::string w = intNBWarning(chip_, *B); !w.empty()) warnings.push_back(std::move(w));
            if (std::string w = intNAboveBWarning(A, *B); !w.empty()) warnings.push_back(std::move(w));
        } else if (const auto N = d.field("N")) {
            ratio_ = *N;
        }
    }
    // Which frequencies a word makes known, with fo given: fref with R, the
    // RF input with the ratio; each is checked against the chip's limits
    // with the word that sets it.
    struct Checks {
        bool fref = false;
        bool fv = false;
    };
    // The lock line, when fo is given and the chip's numbers are known, and
    // the warnings of the frequencies the word sets.
    std::string lockLine(size_t write, Record& r, Checks checks, std::vector<std::string>& warnings) const {
        if (!reference_.fo) return "";
        // Only a word that carries R is tested, so an fref outside the limits is not warned of
        // again with each N word.
        if (checks.fref && R_ && *R_ != 0) {
            const double fref = static_cast<double>(static_cast<ext>(*reference_.fo) * 1000.0L / static_cast<ext>(*R_));
            if (std::string w = intNPfdWarning(chip_, fref); !w.empty()) warnings.push_back(std::move(w));
        }
        // Nothing is said of the lock until R and the ratio are both known. R = 0 would divide by
        // zero, and P_ = 0 on a chip with several prescalers means that the one in use has not
        // been read yet.
        if (!R_ || !ratio_ || *R_ == 0 || (chip_.prescalerCount > 1 && P_ == 0)) return "";
        // A ratio of 17360 with fo = 10 MHz and R = 400 gives 434 MHz. The product and the
        // quotient are taken in ext, and the result is turned into a double once, at the end.
        const double vco =
            static_cast<double>(static_cast<ext>(*ratio_) * static_cast<ext>(*reference_.fo) / static_cast<ext>(*R_));
        const double signal = static_cast<double>(static_cast<ext>(vco) - static_cast<ext>(reference_.fi));
        r.number("fvco", vco).number("fsignal", signal);
        if (checks.fv) {
            if (vco > chip_.rfMaxMHz) {
                warnings.push_back("fv " + shortestText(vco) + " MHz above the chip's " + shortestText(chip_.rfMaxMHz) +
                                   " MHz");
            }
            if (static_cast<ext>(vco) * 1e6L < static_cast<ext>(options_.fvminHz)) {
                warnings.push_back("fv " + shortestText(vco) + " MHz below fvmin " +
                                   shortestText(options_.fvminHz / 1e6) + " MHz");
            }
        }
        return "write " + std::to_string(write) + ": locks to " + shortestText(vco) + " MHz, signal " +
               shortestText(signal) + " MHz\n";
    }

    const IntNChip& chip_;
    IntNOptions options_;
    DecodeReference reference_;
    std::optional<int> R_;
    std::optional<int64_t> ratio_;
    // 0 until a word or the chip's single prescaler gives it.
    int P_ = 0;
};

const std::vector<ChipListing>& chips() {
    static const std::vector<ChipListing> table = [] {
        std::vector<ChipListing> t;
        for (const IntNChip& c : intNChips()) t.push_back(intNListing(c));
        return t;
    }();
    return table;
}

std::shared_ptr<const ChipConfig> configure(const ChipListing& listing, std::span<const ChipKeyValue> keys,
                                            std::string& error) {
    // Dereferenced unchecked: the listing has to come from chips(), built from the same chip
    // table.
    const IntNChip& chip = *findIntNChip(listing.name);
    const IntNParsed parsed = parseIntNKeys(chip, keys, keyOfAnyChip);
    if (!parsed) {
        error = parsed.error;
        return nullptr;
    }
    return std::make_shared<IntNConfig>(chip, *parsed.options);
}

std::string wiring(const ChipConfig& config) {
    // The LMX chips differ in two pin names, CLOCK and FoLD, where the others have CLK and MUXOUT.
    if (configOf(config).chip.family == IntNFamily::Lmx) {
        return "Data -> DATA, Clock -> CLOCK, Enable -> LE; Trigg high with the N word. --lock: FoLD "
               "(muxout=dld).";
    }
    return "Data -> DATA, Clock -> CLK, Enable -> LE; Trigg high with the N word. --lock: MUXOUT (muxout=dld).";
}

constexpr int kRows[] = {21, 22, 23};

}  // namespace

extern const ChipFamily kIntegerNFamily;
// The designated initializers have to keep the order of the members in ChipFamily.
const ChipFamily kIntegerNFamily{
    .name = "integer-n",
    .chips = chips,
    .configure = configure,
    .makeDriver = [](const ChipConfig& config, const ChipParts& parts) -> std::unique_ptr<ChipDriver> {
        return std::make_unique<IntNDriver>(configOf(config).chip, configOf(config).options, parts);
    },
    .makeDecoder = [](const ChipConfig& config, const DecodeReference& reference) -> std::unique_ptr<ChipDecoder> {
        return std::make_unique<IntNDecoder>(configOf(config).chip, configOf(config).options, reference);
    },
    .wiring = wiring,
    .bus = ChipBus::LatchedThreeWire,
    .rows = kRows,
};

}  // namespace rl
