// The fractional-N ADF4350 / ADF4351: every update computes the channel in
// exact integer arithmetic; a full update (and the first load) sends R5
// down to R0, a hop the registers that change with R0 last.
#include <cfenv>
#include <cmath>
#include <memory>

#include "app/chip_driver.h"
#include "app/cli/chip_update.h"
#include "core/chips/adf435x.h"
#include "core/divider.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {

struct Adf435xPlan : ChipPlan {
    Adf435xPlan(Adf435xSet s, double shift) : set(std::move(s)), shift(shift) {}
    double shiftKhz() const override { return shift; }
    Adf435xSet set;
    double shift;
};

// The cast is unchecked: a plan must come from this family's check.
const Adf435xPlan& planOf(const ChipPlan& plan) { return static_cast<const Adf435xPlan&>(plan); }

// The members set_, shift_, fiHz_ and fiMilliHz_ describe the last update, and the const getters
// answer from them. check leaves them alone, so a plan can be made and dropped without disturbing
// what is loaded.
class Adf435xDriver : public ChipDriver {
public:
    Adf435xDriver(const Adf435xChip& chip, const Adf435xOptions& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    CheckedPlan check(const Settings& s, ChipChange) const override {
        const Adf435xResult result = computeAdf435x(chip_, s, options_);
        if (!result) return {nullptr, result.error};
        return {std::make_shared<Adf435xPlan>(*result.set, shiftOf(s)), {}};
    }
    std::string outsideRanges(const Settings&, const ChipPlan&) const override { return {}; }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        // Declared outside the if, because plan points into it until the end of the update.
        std::optional<Adf435xPlan> computed;
        if (plan == nullptr) {
            const Adf435xResult result = computeAdf435x(chip_, s, options_);
            // Thrown before anything is shown, stored or sent, so a failed computation leaves the
            // earlier numbers standing.
            if (!result) throw RuntimeError(result.error, "fullUpdate: the channel of fs + fi");
            computed.emplace(*result.set, shiftOf(s));
            plan = &*computed;
        }
        const Adf435xPlan& p = planOf(*plan);
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        show.showDf(p.shift);
        const double fskhz = computeFskhz(s.fs);
        show.showHopPair(fskhz, computeFs2khz(fskhz, p.shift));
        // Stored before load, which shows set_ and works out the actual fs from it.
        set_ = p.set;
        shift_ = p.shift;
        return load(s, adf435xFullLoad(set_.registers));
    }
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override {
        // The old registers are copied before set_ is replaced, since the hop's words depend on
        // both. If the last load did not reach the chip, its registers are unknown and all are
        // sent. shift_ stays that of the last full update.
        const Adf435xRegisters previous = set_.registers;
        set_ = planOf(plan).set;
        return load(s, fresh_ ? adf435xFullLoad(set_.registers) : adf435xHop(previous, set_.registers));
    }

    double shiftKhz() const override { return shift_; }
    // fs as made: the channel less fi.
    double madeMHz() const override {
        return static_cast<double>((static_cast<ext>(set_.madeHz) - fiHz_) / 1e6L);
    }
    // In whole Hz, half to even: the channel less fi taken to 1 mHz (half
    // to even), as the channel's difference from fs + fi is.
    long long madeHz() const override {
        // Worked in integer mHz so that the tie test is exact: 435000010 Hz less 500 mHz is
        // 435000009500, which gives hz 435000009 and rest 500; hz is odd, so the result is
        // 435000010.
        const long long milli = static_cast<long long>(set_.madeHz) * 1000 - fiMilliHz_;
        long long hz = milli / 1000, rest = milli % 1000;
        // Division truncates toward zero, so a negative value is moved to the floor first: -1500
        // gives -1 and -500, then -2 and 500, and stays at the even -2.
        if (rest < 0) {
            rest += 1000;
            --hz;
        }
        if (rest > 500 || (rest == 500 && hz % 2 != 0)) ++hz;
        return hz;
    }
    std::string numbersText() const override {
        return "INT = " + std::to_string(set_.INT) + ", FRAC = " + std::to_string(set_.FRAC) + ", MOD = " +
               std::to_string(set_.MOD) + ", R = " + std::to_string(set_.R) + ", RF divider " +
               std::to_string(set_.rfDivider);
    }
    std::string rangeWarning(const Settings&) const override { return {}; }
    void addNumbers(Record& r) const override { r = adf435xRecord(chip_, set_, adf435xFullLoad(set_.registers)); }

    std::optional<TuningSpan> span(const Settings& s) const override {
        const ext fi = static_cast<ext>(s.fi) * 1e6L;
        if (!std::isfinite(fi)) return std::nullopt;
        TuningSpan span;
        // The low edge is rounded up and the high edge down, so that whole Hz within the span stay
        // in the chip's range once fi is added: 137500000 less 10699999.8 is 126800000.2, which
        // becomes 126800001. A negative low edge becomes 0.
        span.lowHz = static_cast<double>(std::max<ext>(0, std::ceil(static_cast<ext>(chip_.rfMinHz) - fi)));
        span.highHz = static_cast<double>(std::floor(static_cast<ext>(chip_.rfMaxHz) - fi));
        span.stepHz = static_cast<double>(options_.spacingHz);
        // Nothing is left when fi lies above the chip's whole range.
        if (span.highHz < span.lowHz) return std::nullopt;
        return span;
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override {
        std::string name = chip_.name;
        // Only the letters a to z are raised, so "adf4351" becomes "ADF4351".
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return "for Analog Devices " + name + " circuits";
    }

private:
    static long long halfEven(ext v) {
        // The limit lies just inside the range of long long; values beyond it, infinities and NaN
        // give 0.
        if (!std::isfinite(v) || std::fabs(v) > 9e18L) return 0;
        // llrint follows the current rounding mode, so half to even is set for this one call and
        // the caller's mode put back.
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const long long r = std::llrint(v);
        std::fesetround(mode);
        return r;
    }
    // The shift c x spacing, kHz.
    double shiftOf(const Settings& s) const {
        // For example, c = 2 with a spacing of 12500 Hz gives 25 kHz.
        return static_cast<double>(static_cast<ext>(s.c) * static_cast<ext>(options_.spacingHz) / 1000.0L);
    }
    // The common end of full updates and hops; set_ must already hold the new numbers.
    bool load(const Settings& s, const std::vector<ChipWord>& words) {
        UpdateDisplay& show = parts_.display;
        // fi is kept as of this load, in both forms, and must be set before showFsact, because
        // madeMHz subtracts it.
        fiHz_ = static_cast<ext>(s.fi) * 1e6L;
        fiMilliHz_ = halfEven(static_cast<ext>(s.fi) * 1e9L);
        show.showFs(s.fs);
        show.showFv(computeFv(s.fs, s.fi));
        show.showAdf435x(set_);
        show.showFsact(madeMHz());
        const bool reached = sendChipWords(parts_, s, words, {});
        // After a failed load the next update, even a hop, sends the full sequence again.
        fresh_ = !reached;
        return reached;
    }

    const Adf435xChip& chip_;
    Adf435xOptions options_;
    // A copy of references: the settings, lines, port and display themselves must outlive the
    // driver.
    ChipParts parts_;
    Adf435xSet set_;
    double shift_ = 0;
    ext fiHz_ = 0;
    long long fiMilliHz_ = 0;
    bool fresh_ = true;
};

}  // namespace

std::unique_ptr<ChipDriver> makeAdf435xDriver(const Adf435xChip& chip, const Adf435xOptions& options,
                                              const ChipParts& parts) {
    return std::make_unique<Adf435xDriver>(chip, options, parts);
}

}  // namespace rl
