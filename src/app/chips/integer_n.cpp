// The integer-N chips with A / B counters (ADF411x, ADF4106, LMX23x6) and
// the ADF400x with a plain N counter: a full update loads the function
// latch, R and N; a hop N alone; the first load (and the first after the
// port did not reach the chip) the chip's power-up sequence.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/chip_driver.h"
#include "app/cli/chip_update.h"
#include "core/chips/integer_n.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {

// Carries the computed set from check() to the update, so that what gets loaded is exactly what
// was checked and nothing is computed a second time.
struct IntNPlan : ChipPlan {
    explicit IntNPlan(IntNSet s) : set(std::move(s)) {}
    double shiftKhz() const override { return set.df; }
    IntNSet set;
};

// The cast is not checked at run time: plan must have been made by an IntNDriver's check(). A plan
// of another driver here is undefined behaviour.
const IntNSet& setOf(const ChipPlan& plan) { return static_cast<const IntNPlan&>(plan).set; }

// The separator goes in front of a line once text holds something, so "a" and "b" give "a; b" and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "; ") + l;
    return text;
}

// Two members carry the state between calls: set_ holds the numbers of the latest update and
// fresh_ decides which word sequence goes out. check() reads set_ but changes neither, so a plan
// can be dropped without effect; fullUpdate() and hopUpdate() replace set_ and then go through
// load(), which settles fresh_.
class IntNDriver : public ChipDriver {
public:
    IntNDriver(const IntNChip& chip, const IntNOptions& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    CheckedPlan check(const Settings& s, ChipChange change) const override {
        try {
            if (change == ChipChange::Hop) {
                // A hop works on a copy of the current set: what computeIntNDivider leaves alone
                // keeps its present value, and a refusal or an exception leaves set_ as it was. A
                // full update must therefore have filled set_ before a hop is checked.
                IntNSet next = set_;
                computeIntNDivider(chip_, options_, s, next);
                if (std::string why = keepsPrescaler(next); !why.empty()) return {nullptr, why};
                return {std::make_shared<IntNPlan>(std::move(next)), {}};
            }
            IntNOptions options = options_;
            // With an automatic prescaler, a step is computed with the current P forced. A P of 0
            // means that there is none to hold, so the choice stays free.
            const bool keep = change == ChipChange::Step && options.prescaler == 0 && set_.P != 0;
            if (keep) options.prescaler = set_.P;
            IntNSet set = computeIntNSet(chip_, options, s);
            if (keep) {
                // keepsPrescaler() looks at options_, where the prescaler is still 0, and not at
                // the local copy with P forced; otherwise it would accept every set at once.
                if (std::string why = keepsPrescaler(set); !why.empty()) return {nullptr, why};
            }
            return {std::make_shared<IntNPlan>(std::move(set)), {}};
        } catch (const RuntimeError& e) {
            return {nullptr, e.what()};
        }
    }
    std::string outsideRanges(const Settings&, const ChipPlan& plan) const override {
        return joined(setOf(plan).warnings);
    }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        // Without a plan the numbers are computed here, and a RuntimeError goes on to the caller.
        // It leaves before set_ is assigned, so the former numbers survive.
        IntNSet set = plan != nullptr ? setOf(*plan) : computeIntNSet(chip_, options_, s);
        show.showFref(set.fref);
        show.showDf(set.df);
        show.showHopPair(set.fskhz, set.fs2khz);
        set_ = std::move(set);
        // The words are built from set_, so it must be assigned first.
        return load(s, fresh_ ? intNFirstLoad(chip_, options_, set_) : intNFullUpdate(chip_, options_, set_));
    }
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override {
        set_ = setOf(plan);
        // As long as fresh_ holds, N alone would not be enough, because the other latches cannot
        // be relied on. The hop then sends the whole first load, which is possible because the
        // plan's set started as a full copy.
        return load(s, fresh_ ? intNFirstLoad(chip_, options_, set_) : intNHop(chip_, options_, set_));
    }

    double shiftKhz() const override { return set_.df; }
    double madeMHz() const override { return set_.fsact; }
    std::string numbersText() const override {
        std::string t = "R = " + std::to_string(set_.R);
        // P is 0 for a chip with a plain N counter, which has no B and A to show.
        if (set_.P != 0) t += ", P = " + std::to_string(set_.P) + ", B = " + std::to_string(set_.B) + ", A = " +
                              std::to_string(set_.A);
        return t + ", N = " + std::to_string(set_.N);
    }
    std::string rangeWarning(const Settings&) const override { return joined(set_.warnings); }
    // Replaces whatever r held. The words recorded are those of a full update of the current
    // numbers, even when the last one sent was a hop or a first load.
    void addNumbers(Record& r) const override { r = intNRecord(chip_, set_, intNFullUpdate(chip_, options_, set_)); }

    std::optional<TuningSpan> span(const Settings& s) const override {
        if (s.R < chip_.rMin || s.R > chip_.rMax) return std::nullopt;
        // The ratios every value between makes: from the smallest modulus's
        // gap-free start (P x P - P) to the largest's top.
        int64_t low = chip_.bMin, high = chip_.bMax;
        ext highHz = static_cast<ext>(chip_.rfMaxMHz) * 1e6L;
        if (chip_.prescalerCount > 0) {
            // The loop takes the first and last prescaler allowed as the smallest and largest, so
            // the chip's table must list them in rising order. A fixed prescaler makes both the
            // same.
            int first = 0, last = 0;
            for (int i = 0; i < chip_.prescalerCount; ++i) {
                const int P = chip_.prescalers[static_cast<size_t>(i)];
                if (options_.prescaler != 0 && P != options_.prescaler) continue;
                if (first == 0) first = P;
                last = P;
            }
            // B must also reach its minimum, so the larger bound wins: with P = 8 and bMin = 3 it
            // is max(56, 24) = 56.
            low = std::max<int64_t>(minContinuousN(first), static_cast<int64_t>(first) * chip_.bMin);
            // A has to stay below P, whatever its counter could hold. With P = 32, bMax = 8191 and
            // aMax = 63, the top is 32 x 8191 + 31 = 262143. The product is taken in 64 bits.
            high = static_cast<int64_t>(last) * chip_.bMax + std::min(chip_.aMax, last - 1);
            // Where there is a choice of prescalers, pmaxHz times the largest P also caps the
            // input: 200 MHz with P = 32 allows 6400 MHz.
            if (chip_.prescalerCount > 1) highHz = std::min(highHz, static_cast<ext>(options_.pmaxHz) * last);
        }
        try {
            const double lowMHz = computeIntNFsact(low, s.R, s.fo, s.fi);
            const double highMHz = computeIntNFsact(high, s.R, s.fo, s.fi);
            const ext fi = static_cast<ext>(s.fi) * 1e6L;
            const ext fref = static_cast<ext>(s.fo) * 1e6L / static_cast<ext>(s.R);
            // Written as !(fref > 0) so that a NaN is turned away along with zero and negative
            // values.
            if (!std::isfinite(lowMHz) || !std::isfinite(highMHz) || !(fref > 0)) return std::nullopt;
            TuningSpan span;
            span.lowHz = static_cast<double>(hzOfMHz(lowMHz));
            // The top is the lower of what the counters reach and what the input allows; fi is
            // taken off the input limit to compare it with the tuned frequency.
            span.highHz = std::min(static_cast<double>(hzOfMHz(highMHz)), static_cast<double>(highHz - fi));
            span.stepHz = static_cast<double>(fref);
            // The input limit can lie below the lowest gap-free ratio, and then there is no span
            // at all.
            if (span.highHz < span.lowHz) return std::nullopt;
            return span;
        } catch (const RuntimeError&) {
            return std::nullopt;
        }
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override {
        std::string name = chip_.name;
        // Only a to z are moved, by the ASCII distance of 32, so digits stay and the locale plays
        // no part.
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return std::string("for ") + (chip_.family == IntNFamily::Adf ? "Analog Devices " : "Texas Instruments ") +
               name + " circuits";
    }

private:
    // Why the numbers need another prescaler than the loaded one, under
    // prescaler=auto (a step or hop keeps P); empty when they do not.
    std::string keepsPrescaler(const IntNSet& set) const {
        if (options_.prescaler != 0 || intNPrescalerFits(chip_, options_, set)) return {};
        // A prescaler is written as its two moduli, so P = 32 reads "32/33".
        return "needs another prescaler than " + std::to_string(set.P) + "/" + std::to_string(set.P + 1) +
               ": enter fs to choose it";
    }
    // Shows the divider values, sends the words, then the warnings and the
    // port's status.
    bool load(const Settings& s, const std::vector<ChipWord>& words) {
        UpdateDisplay& show = parts_.display;
        // The numbers are shown before the words are sent, so they appear even when the port then
        // fails.
        show.showFs(s.fs);
        show.showFv(set_.fv);
        show.showIntNCounters(chip_, set_);
        show.showFsact(set_.fsact);
        const bool reached = sendChipWords(parts_, s, words, joined(set_.warnings));
        // One failed send makes the next update, hop or full, start with the first-load sequence
        // again, since the latches' contents are then in doubt.
        fresh_ = !reached;
        return reached;
    }

    // Held by reference, unlike the options and parts: the chip description must outlive the
    // driver.
    const IntNChip& chip_;
    IntNOptions options_;
    ChipParts parts_;
    IntNSet set_;
    bool fresh_ = true;  // nothing has reached the chip since power-up, as far as is known
};

}  // namespace

std::unique_ptr<ChipDriver> makeIntNDriver(const IntNChip& chip, const IntNOptions& options, const ChipParts& parts) {
    return std::make_unique<IntNDriver>(chip, options, parts);
}

}  // namespace rl
