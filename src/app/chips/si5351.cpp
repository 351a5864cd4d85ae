// The Si5351A / B / C on I2C: CLK0 makes fs + fi. The first load is the
// power-up sequence (outputs off, drivers powered down, the load
// capacitance, the configuration, the PLLs' reset, the outputs on); after it
// a set or a hop writes what changes: within a band CLK0's PLL alone, with
// no reset (none with quadrature, whose phase needs one after every change);
// across a band edge its multisynth too, and one reset of that PLL. The
// driver keeps the band from one update to the next.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/chip_family.h"
#include "core/chips/exact_hz.h"
#include "core/chips/si5351.h"
#include "core/i2c_lines.h"
#include "core/format.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "core/update_steps.h"

namespace rl {

namespace {

// Fits the Si5351 into the program's chip interface: keys become a configuration, settings become
// register writes, and recorded writes are turned back into frequencies. The configuration made
// from the keys is what the driver and the wiring text are built from. In the driver, check
// computes a plan and fullUpdate or hopUpdate passes it to load, which compares it with the set
// kept from the last load and sends the difference. That kept set counts as a base once its writes
// have reached the chip; until then the power-up sequence is sent. The decoder shares the text
// helpers but no state with the driver, and works from its own copy of the registers.
struct Si5351Config : ChipConfig {
    Si5351Config(const Si5351Chip& c, const Si5351Options& o) : chip(c), options(o) {}
    const Si5351Chip& chip;
    Si5351Options options;
};

// The cast is unchecked, so the argument must be a configuration that this family's configure
// returned.
const Si5351Config& configOf(const ChipConfig& config) { return static_cast<const Si5351Config&>(config); }

const char* pllText(Si5351Pll p) { return p == Si5351Pll::A ? "PLLA" : "PLLB"; }

// "MS 62, R 1" with the divide-by-4 mode, or a fractional divider.
std::string clockText(const Si5351Clock& c) {
    if (!c.used) return "off";
    std::string out = std::string(pllText(c.pll)) + ", MS " + si5351DividerText(c.ms);
    if (c.divideBy4) out += " (divide-by-4)";
    // The register holds the power of two, not the divider: code 0 prints R 1 and code 3 prints R
    // 8.
    out += ", R " + std::to_string(1 << c.rCode);
    if (c.phase != 0) out += ", phase " + std::to_string(c.phase);
    return out;
}

// Takes the PLL reset bits of register 177. Any other value, zero included, gives an empty string,
// which the decoder reads as no reset, so stray bits have to be masked off first.
std::string resetText(uint8_t bits) {
    if (bits == 0x20) return "PLLA";
    if (bits == 0x80) return "PLLB";
    if (bits == 0xA0) return "PLLA and PLLB";
    return "";
}

std::string differenceText(int64_t milliHz) {
    // The sign is taken off before the split, because a value such as -500 would lose it in the
    // division by 1000. So -1500 prints as -1.500 Hz, and zero prints as +0.000 Hz.
    const uint64_t m = static_cast<uint64_t>(milliHz < 0 ? -milliHz : milliHz);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%03llu Hz", milliHz < 0 ? "-" : "+",
                  static_cast<unsigned long long>(m / 1000), static_cast<unsigned long long>(m % 1000));
    return text;
}

// The numbers and the register writes as calc and load print them.
Record recordOf(const Si5351Chip& chip, const Si5351Set& set, const std::vector<SerialWord>& words) {
    Record r;
    r.text("chip", chip.name);
    r.integer("fo_hz", static_cast<long long>(set.foHz));
    if (set.clkinDivider != 1 || chip.clkin) r.integer("clkin_divider", set.clkinDivider);
    const Si5351Clock& c0 = set.clocks[0];
    r.text("asked_mhz", si5351MhzText(c0.askedMilliHz)).text("made_mhz", si5351MhzText(c0.madeMilliHz));
    r.number("difference_hz", static_cast<double>(c0.differenceMilliHz) / 1000.0);
    for (int p = 0; p < 2; ++p) {
        const Si5351PllSet& pll = set.plls[static_cast<size_t>(p)];
        const std::string name = p == 0 ? "plla" : "pllb";
        r.text(name, si5351DividerText(pll.ratio)).text(name + "_vco_mhz", si5351MhzText(pll.vcoMilliHz));
    }
    for (int n = 0; n < 3; ++n) {
        const Si5351Clock& c = set.clocks[static_cast<size_t>(n)];
        const std::string name = "clk" + std::to_string(n);
        r.text(name, clockText(c));
        // CLK0's made frequency and difference are already in the record under made_mhz and
        // difference_hz, so the loop adds them for CLK1 and CLK2 alone.
        if (n > 0 && c.used) {
            r.text(name + "_made_mhz", si5351MhzText(c.madeMilliHz));
            r.number(name + "_difference_hz", static_cast<double>(c.differenceMilliHz) / 1000.0);
        }
    }
    for (size_t i = 0; i < words.size(); ++i) r.text("write_" + std::to_string(i + 1), si5351WordText(words[i]));
    return r;
}

// The registers of a configuration on two rows: the control registers and
// CLK0's PLL, then CLK0's multisynth.
std::string blockText(const Si5351Image& image, int first, int count) {
    // The label gives the first and last register, so first 26 and count 8 start the text with
    // "26-33:". numbersOf cuts a label off by its length, so its form matters there.
    std::string out;
    char head[16];
    std::snprintf(head, sizeof head, "%d-%d:", first, first + count - 1);
    out = head;
    for (int i = 0; i < count; ++i) {
        const auto& v = image[static_cast<size_t>(first + i)];
        // Room for exactly a space, two hex digits and the terminator. A register the image leaves
        // unset prints as 00, like one set to zero.
        char b[4];
        std::snprintf(b, sizeof b, " %02X", v ? *v : 0);
        out += b;
    }
    return out;
}

std::vector<ScreenText> numbersOf(const Si5351Set& set) {
    std::vector<ScreenText> rows;
    // The reference after the CLKIN divider, in kHz: 27000000 Hz with a divider of 1 shows as
    // 27000.
    const double refKhz = static_cast<double>(set.foHz) / set.clkinDivider / 1000.0;
    rows.push_back({15, 50, 80, formatPicture("-> fref =#####.### kHz", {asDouble(refKhz)})});
    const Si5351Clock& c0 = set.clocks[0];
    const int own = c0.pll == Si5351Pll::A ? 0 : 1;
    const Si5351PllSet& pll = set.plls[static_cast<size_t>(own)];
    char text[160];
    std::snprintf(text, sizeof text, "%s %s  VCO %s MHz  MS %s%s  R %d", pllText(c0.pll),
                  si5351DividerText(pll.ratio).c_str(), si5351MhzText(pll.vcoMilliHz).c_str(),
                  si5351DividerText(c0.ms).c_str(), c0.divideBy4 ? " (/4 mode)" : "", 1 << c0.rCode);
    rows.push_back({20, 10, 80, text});
    std::snprintf(text, sizeof text, "made %s MHz, %s from fs + fi", si5351MhzText(c0.madeMilliHz).c_str(),
                  differenceText(c0.differenceMilliHz).c_str());
    rows.push_back({21, 10, 80, text});
    // PLLA's eight registers start at 26 and PLLB's at 34; the row shows the block of the PLL that
    // CLK0 runs on.
    const int pllFirst = own == 0 ? 26 : 34;
    rows.push_back({22, 10, 80, std::string(pllText(c0.pll)) + " " + blockText(set.image, pllFirst, 8)});
    // For the single register 16 the label is "16-16:" and a space, seven characters, and
    // substr(7) drops them to leave the two hex digits.
    rows.push_back({23, 10, 80, "MS0  " + blockText(set.image, 42, 8) + "   16: " + blockText(set.image, 16, 1).substr(7)});
    return rows;
}

struct Si5351Plan : ChipPlan {
    Si5351Plan(Si5351Set s, double shift) : set(std::move(s)), shift(shift) {}
    double shiftKhz() const override { return shift; }
    Si5351Set set;
    double shift;
};

// Unchecked like configOf: the plan must come from this driver's check or be the one fullUpdate
// computes for itself.
const Si5351Plan& planOf(const ChipPlan& plan) { return static_cast<const Si5351Plan&>(plan); }

// Three things last from one update to the next: the last set, whether the chip is known to hold
// it (fresh_) and the state of CLK0's switch. check changes none of them, so a plan may be
// computed and dropped without effect.
class Si5351Driver : public ChipDriver {
public:
    Si5351Driver(const Si5351Chip& chip, const Si5351Options& options, const ChipParts& parts)
        : chip_(chip), options_(options), parts_(parts) {}

    // From the set loaded before, when the chip has it: its band is kept
    // where the new frequency fits it.
    CheckedPlan check(const Settings& s, ChipChange) const override {
        // While fresh_ is true the chip is not known to hold set_, so no earlier set is offered
        // and the band is chosen anew.
        const Si5351Result result = computeSi5351(chip_, s, options_, fresh_ ? nullptr : &set_);
        if (!result) return {nullptr, result.error};
        return {std::make_shared<Si5351Plan>(*result.set, shiftOf(s)), {}};
    }
    std::vector<std::string> warnings(const Settings&, const ChipPlan&) const override { return {}; }
    std::vector<SerialWord> words(const ChipPlan& plan, bool firstLoad) const override {
        // For a later load these are the full words of the plan, not the shorter difference that
        // load really sends, so the printed registers don't depend on what was loaded before.
        return firstLoad ? si5351PowerUpWords(planOf(plan).set) : si5351FullWords(planOf(plan).set);
    }
    Record record(const ChipPlan& plan, bool firstLoad) const override {
        return recordOf(chip_, planOf(plan).set, words(plan, firstLoad));
    }
    bool refusesBeforeLoading() const override { return true; }

    // Register 0: SYS_INIT, and the loss of lock of each PLL an output
    // uses (and LOS while CLKIN feeds them).
    std::optional<StatusRegister> statusRegister() const override { return StatusRegister{0, 1}; }
    LockState lockOf(const std::vector<uint8_t>& status) const override {
        bool used[2] = {false, false};
        for (const Si5351Clock& c : set_.clocks)
            if (c.used) used[c.pll == Si5351Pll::A ? 0 : 1] = true;
        if (!used[0] && !used[1]) used[options_.pll == Si5351Pll::A ? 0 : 1] = true;  // nothing loaded yet
        // An empty reply counts as 0x80, the initialising bit, so a read that brought nothing is
        // not reported from a made-up zero status.
        const uint8_t reg0 = status.empty() ? 0x80 : status[0];
        const Si5351Status st = si5351Status(reg0, used[0], used[1], options_.clkin);
        if (st.locked) return {true, "locked"};
        // Initialisation is named before the single causes, so the loss-of-lock bits are not
        // listed while it lasts.
        if ((reg0 & 0x80) != 0) return {false, "initialising"};
        std::string why;
        auto add = [&](const char* what) { why += (why.empty() ? "" : ", ") + std::string(what); };
        if (used[0] && (reg0 & 0x20) != 0) add("PLLA has lost lock");
        if (used[1] && (reg0 & 0x40) != 0) add("PLLB has lost lock");
        if (options_.clkin && (reg0 & 0x10) != 0) add("no signal at CLKIN");
        return {false, "not locked: " + why};
    }

    bool fullUpdate(const Settings& s, const ChipPlan* plan) override {
        // Holds the plan computed here when the caller passes none. It is declared outside the
        // branch because plan points into it until load returns.
        std::optional<Si5351Plan> computed;
        if (plan == nullptr) {
            const Si5351Result result = computeSi5351(chip_, s, options_, fresh_ ? nullptr : &set_);
            // A refusal ends the update by exception, before the display, the stored shift or the
            // chip has been touched.
            if (!result) throw RuntimeError(result.error, "fullUpdate: CLK0 at fs + fi");
            computed.emplace(*result.set, shiftOf(s));
            plan = &*computed;
        }
        const Si5351Plan& p = planOf(*plan);
        UpdateDisplay& show = parts_.display;
        show.clearPrompt();
        show.showDf(p.shift);
        shift_ = p.shift;
        showHopPair(s, show);
        return load(s, p.set);
    }
    // Loads the plan and nothing more: shift_ and the hop pair on the display stay as the last
    // fullUpdate left them.
    bool hopUpdate(const Settings& s, const ChipPlan& plan) override { return load(s, planOf(plan).set); }

    double shiftKhz() const override { return shift_; }
    double madeMHz() const override {
        // CLK0 makes fs + fi, so taking off fi leaves the fs really made. Both are in mHz, and 1e9
        // mHz are one MHz.
        return static_cast<double>((static_cast<ext>(set_.clocks[0].madeMilliHz) - fiMilliHz_) / 1e9L);
    }
    long long madeHz() const override {
        // Works in whole mHz and rounds to Hz with halves going to the even neighbour: 2500 gives
        // 2 and 3500 gives 4.
        const long long milli = set_.clocks[0].madeMilliHz - fiMilliHz_;
        long long hz = milli / 1000, rest = milli % 1000;
        // Division truncates toward zero, so a negative remainder is moved up to 0 .. 999 with hz
        // as the floor. For -1500 that is -2 and 500, and since -2 is even it stays.
        if (rest < 0) {
            rest += 1000;
            --hz;
        }
        if (rest > 500 || (rest == 500 && hz % 2 != 0)) ++hz;
        return hz;
    }
    std::string numbersText() const override {
        const Si5351Clock& c0 = set_.clocks[0];
        const Si5351PllSet& pll = set_.plls[c0.pll == Si5351Pll::A ? 0 : 1];
        std::string out = std::string(pllText(c0.pll)) + " " + si5351DividerText(pll.ratio) + ", MS " +
                          si5351DividerText(c0.ms) + ", R " + std::to_string(1 << c0.rCode);
        // The reset of the last load is added when there was one; a change without a reset leaves
        // the divider text alone.
        if (!lastReset_.empty()) out += ", " + lastReset_;
        return out;
    }
    std::string rangeWarning(const Settings&) const override { return {}; }
    // Replaces the record passed in rather than adding to it, with the full words of the set in
    // use.
    void addNumbers(Record& r) const override { r = recordOf(chip_, set_, si5351FullWords(set_)); }

    // fs in whole Hz with fs + fi (taken to the mHz, as a set takes it)
    // within 8 kHz .. 160 MHz.
    std::optional<TuningSpan> span(const Settings& s) const override {
        const ext fi = static_cast<ext>(s.fi) * 1e9L;
        // Keeps the sums below well inside 64 bits; an fi that is not finite or is beyond this
        // bound has no span.
        if (!std::isfinite(fi) || std::fabs(fi) > 1e18L) return std::nullopt;
        const long long fiMilli = halfEven(fi);
        // Rounds down for negative values too, where plain division goes toward zero: -7 over 2
        // gives -4, not -3.
        auto floorDiv = [](long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); };
        TuningSpan span;
        // Negating before and after floorDiv rounds the lower limit up, so both limits stay inside
        // the range. An fi of 10.7 MHz gives 0 and 149300000 Hz; an fi of -10.7 MHz gives 10708000
        // and 170700000 Hz.
        span.lowHz = static_cast<double>(std::max(0LL, -floorDiv(-(8000000LL - fiMilli), 1000)));
        span.highHz = static_cast<double>(floorDiv(160000000000LL - fiMilli, 1000));
        span.stepHz = static_cast<double>(options_.spacingHz);
        // With fi above 160 MHz the upper limit falls below zero and no fs is left: 200 MHz would
        // give -40000000 Hz.
        if (span.highHz < span.lowHz) return std::nullopt;
        return span;
    }
    void showRefusal(const std::string& why) override { parts_.display.showRefusal(why); }
    std::string screenLine() const override { return "for " + chipTitle() + " clock generators"; }

    // The switch is CLK0's output enable (register 3); the chip sets a
    // drive current, not a level.
    bool hasOutputSwitch() const override { return true; }
    bool outputOn() const override { return clk0On_; }
    std::string outputLevelRefusal(int) const override {
        return "the " + chipTitle() + " sets a drive current (drive=2|4|6|8 mA), not a level in dBm";
    }
    bool switchOutput(const Settings& s, bool on) override {
        clk0On_ = on;
        // Nothing has been loaded yet, so there is nothing to write. The switch is remembered, and
        // load applies it through withOutput.
        if (set_.foHz == 0) return true;
        // The last writes are not known to have arrived, so register 3 alone would not do; the
        // whole power-up sequence goes out with the switch's new state.
        if (fresh_) return load(s, set_);
        // Register 3 alone.
        Si5351Set next = set_;
        withOutput(next);
        set_ = next;
        showOutput();
        // The callback turns its result into fresh_: a failure here makes the next load start
        // again with the power-up sequence.
        return sendChipWords(parts_, s, {si5351Write(3, {set_.outputEnable})}, lastReset_,
                             [this](bool r) { fresh_ = !r; });
    }

private:
    static long long halfEven(ext v) {
        // llrint has no defined result for values outside long long, so these and non-finite
        // values give 0.
        if (!std::isfinite(v) || std::fabs(v) > 9e18L) return 0;
        // llrint follows the current rounding mode. The mode is set to nearest, halves to even,
        // for this one call and then put back, so the caller's arithmetic is not changed.
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        const long long r = std::llrint(v);
        std::fesetround(mode);
        return r;
    }
    double shiftOf(const Settings& s) const {
        // Steps times the spacing in Hz, given in kHz: s.c = 3 with a spacing of 25000 Hz makes 75
        // kHz.
        return static_cast<double>(static_cast<ext>(s.c) * static_cast<ext>(options_.spacingHz) / 1000.0L);
    }
    // The output enable of a set with CLK0's as the switch has it.
    void withOutput(Si5351Set& set) const {
        // A clear bit means on. The other seven bits stay as the set has them: 0xFE stays 0xFE
        // with the switch on and becomes 0xFF with it off.
        set.outputEnable = static_cast<uint8_t>((set.outputEnable & ~1u) | (clk0On_ ? 0u : 1u));
    }
    // The numbers, with the switch's state above fPFD.
    void showOutput() {
        // The rows are built from set_ and clk0On_ when the function passed here runs, so both
        // must be stored before showOutput is called, as load and switchOutput do.
        parts_.display.showTexts([this] {
            std::vector<ScreenText> rows = numbersOf(set_);
            rows.push_back({14, 50, 80, std::string("    CLK0 = ") + (clk0On_ ? "on" : "OFF")});
            return rows;
        });
    }
    // The power-up sequence while nothing has reached the chip; otherwise
    // the writes that change, and the reset the set asks for.
    bool load(const Settings& s, const Si5351Set& planned) {
        Si5351Set next = planned;
        // A plan knows nothing of the switch. Without this step a retune would turn CLK0 back on
        // after the user had turned it off.
        withOutput(next);
        const bool first = fresh_;
        // The difference must be taken before set_ is overwritten on the next line; afterwards
        // nothing would seem to change.
        const std::vector<SerialWord> words = first ? si5351PowerUpWords(next) : si5351ChangeWords(set_, next);
        set_ = next;
        // Read from the words about to be sent, so the text names a reset when register 177 is
        // really written.
        uint8_t resetBits = 0;
        for (const SerialWord& w : words)
            if (w.i2cRegister == 177) resetBits = w.i2cBytes.front();
        lastReset_ = resetBits == 0 ? std::string()
                                    : resetText(resetBits) + " reset: " +
                                          (first ? std::string("the first configuration") : next.resetWhy);
        UpdateDisplay& show = parts_.display;
        // Must come before showFsact, because madeMHz subtracts this value from CLK0's frequency.
        fiMilliHz_ = halfEven(static_cast<ext>(s.fi) * 1e9L);
        show.showFs(s.fs);
        show.showFv(computeFv(s.fs, s.fi));
        showOutput();
        show.showFsact(madeMHz());
        const bool reached = sendChipWords(parts_, s, words, lastReset_, [this](bool r) { fresh_ = !r; });
        // After a failure set_ holds a set the chip may not have. fresh_ marks it so, and the next
        // update neither compares with it nor keeps its band.
        fresh_ = !reached;
        return reached;
    }

    const Si5351Chip& chip_;
    Si5351Options options_;
    ChipParts parts_;
    // The last set asked for, with the switch's bit applied. Its foHz is 0 until the first load,
    // which switchOutput uses as its test.
    Si5351Set set_;
    double shift_ = 0;
    long long fiMilliHz_ = 0;
    std::string lastReset_;
    // True until a load has reached the chip, and again after a failed one.
    bool fresh_ = true;
    bool clk0On_ = true;
};

// Decode reads the register writes of a recording of the I2C bus, keeps
// the registers they leave, says what each write sets and, given fo, what
// CLK0 then makes.
class Si5351Decoder : public ChipDecoder {
public:
    explicit Si5351Decoder(const DecodeReference& reference) {
        // fo is in MHz. A missing or out-of-range value leaves foHz_ at 0, which turns off all
        // that needs a reference: the VCO, CLK0's frequency and fs.
        if (reference.fo && std::isfinite(*reference.fo) && *reference.fo > 0 && *reference.fo < 1e6)
            foHz_ = static_cast<uint64_t>(std::llround(*reference.fo * 1e6));
        fiMilliHz_ = std::isfinite(reference.fi) && std::fabs(reference.fi) < 1e6
                         ? std::llround(static_cast<long double>(reference.fi) * 1e9L)
                         : 0;
    }
    void prepare(ChipModel&) const override {}
    // The Si5351's words are no latched words.
    DecodedWord word(const ChipModel&, const LatchedWord&) override { return {}; }

    DecodedWord registerWrite(const I2cRegisterWrite& w) override {
        // The bytes are stored before the meaning is worked out, since meaningOf reads them back
        // from regs_. Bytes that would run past register 255 are dropped.
        for (size_t i = 0; i < w.bytes.size() && w.reg + i < regs_.size(); ++i) regs_[w.reg + i] = w.bytes[i];
        DecodedWord out;
        SerialWord word = si5351Write(w.reg, w.bytes);
        const std::string registers = si5351WordText(word);
        const std::string meaning = meaningOf(w.reg, w.bytes.size());
        out.record.integer("write", static_cast<long long>(w.write))
            .text("address", hex2(w.address))
            .integer("register", w.reg)
            .text("bytes", registers.substr(registers.find(':') + 2))
            .text("meaning", meaning);
        out.text = "write " + std::to_string(w.write) + ": " + registers + ": " + meaning;
        if (w.address != kI2cDefaultAddress) out.text += " (at address " + hex2(w.address) + ")";
        if (foHz_ != 0) {
            const std::string made = clk0Text();
            out.record.text("clk0", made);
            if (const std::optional<int64_t> f = clk0MilliHz()) {
                out.record.text("clk0_mhz", si5351MhzText(*f)).text("fs_mhz", si5351MhzText(*f - fiMilliHz_));
            }
            // The record has CLK0's state for each write, but the text line repeats it just when
            // it differs from the one before.
            if (made != lastClk0_) out.text += "; CLK0 " + made;
            lastClk0_ = made;
        }
        out.text += "\n";
        if (!w.problem.empty()) out.warnings.push_back(w.problem);
        return out;
    }

private:
    static std::string hex2(unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
        return b;
    }
    std::optional<uint8_t> reg(size_t r) const { return regs_[r]; }
    bool known(int first, int count) const {
        for (int i = 0; i < count; ++i)
            if (!regs_[static_cast<size_t>(first + i)]) return false;
        return true;
    }

    // A block's divider as the exact ratio num / den (P1 x P3 + P2 + 512 x
    // P3) / (128 x P3), its text a + b / c, R's code and DIVBY4.
    struct Block {
        // 128 bits because clk0MilliHz multiplies the reference, one block's num and the other's
        // den, which can pass 64 bits. A num of 0 marks a block without a usable divider, and
        // callers must test it before dividing.
        u128 num = 0, den = 1;
        std::string text;
        int rCode = 0;
        bool divideBy4 = false;
    };
    std::optional<Block> block(int first) const {
        // The lambda below reads the optionals unchecked, so all eight registers must have been
        // written.
        if (!known(first, 8)) return std::nullopt;
        auto at = [&](int i) -> uint32_t { return *regs_[static_cast<size_t>(first + i)]; };
        // P3 and P2 have 20 bits each and share the sixth register: its high four bits top P3, its
        // low four top P2. P1 has 18 bits, with its top two in the third register.
        const uint32_t p3 = at(0) << 8 | at(1) | (at(5) >> 4) << 16;
        const uint32_t p1 = (at(2) & 3) << 16 | at(3) << 8 | at(4);
        const uint32_t p2 = (at(5) & 15) << 16 | at(6) << 8 | at(7);
        Block b;
        b.rCode = static_cast<int>((at(2) >> 4) & 7);
        b.divideBy4 = (at(2) & 0x0C) == 0x0C;
        // In this mode the ratio is 4 whatever P1, P2 and P3 hold, so they are not looked at.
        if (b.divideBy4) {
            b.num = 4;
            b.text = "4";
            return b;
        }
        // A P3 of 0 would make the denominator 0. den stays 1 and num becomes 0, which callers
        // take as no result.
        if (p3 == 0) {
            b.text = "P3 = 0 (no divider)";
            b.num = 0;
            return b;
        }
        // A divider of 36 is stored as P1 4096, P2 0, P3 1, which gives 4608 / 128 = 36 again.
        b.num = static_cast<u128>(p1) * p3 + p2 + 512u * static_cast<u128>(p3);
        b.den = 128u * static_cast<u128>(p3);
        const uint32_t t = p1 + 512;
        // Undoes the encoding, where P1 + 512 is 128 x a plus the whole part of 128 x b / c, and
        // P2 is the remainder. For 35 + 1/3 the registers hold 4010, 2 and 3: t is 4522, its
        // remainder 42, bc is 2 + 3 x 42 = 128, so b is 1.
        const uint64_t bc = static_cast<uint64_t>(p2) + static_cast<uint64_t>(p3) * (t % 128);
        // When b is not whole or not below c, the registers don't come from such a fraction, and
        // the raw P values are shown instead.
        if (bc % 128 == 0 && bc / 128 < p3) {
            Si5351Divider d{t / 128, static_cast<uint32_t>(bc / 128), p3};
            if (d.b == 0) d.c = 1;
            b.text = si5351DividerText(d);
        } else {
            b.text = "P1 " + std::to_string(p1) + ", P2 " + std::to_string(p2) + ", P3 " + std::to_string(p3);
        }
        return b;
    }

    std::string blockText(int first, bool pll) const {
        const std::optional<Block> b = block(first);
        if (!b) return "(the rest of its 8 registers not written yet)";
        std::string out = b->text;
        // A PLL multiplies the reference and has no R divider, so its text ends with the VCO, if
        // the reference is known.
        if (pll) {
            if (b->den != 0 && b->num != 0 && foHz_ != 0) {
                if (const std::optional<uint64_t> ref = refMilliHz(first == 26 ? 0 : 1))
                    out += " (VCO " + si5351MhzText(static_cast<int64_t>(roundRatio(*ref * b->num, b->den))) + " MHz)";
            }
            return out;
        }
        if (b->divideBy4) out += " (divide-by-4)";
        return out + ", R " + std::to_string(1 << b->rCode);
    }

    // The PLL's reference in mHz: the crystal, or CLKIN over its divider.
    std::optional<uint64_t> refMilliHz(int pll) const {
        if (foHz_ == 0) return std::nullopt;
        // An unwritten register 15 counts as 0, the crystal for both PLLs. With 0x44 PLLA runs
        // from CLKIN divided by 2, so an fo of 10 MHz gives 5000000000 mHz.
        const uint8_t source = reg(15).value_or(0);
        const bool clkin = (source & (pll == 0 ? 0x04 : 0x08)) != 0;
        return foHz_ * 1000 / (clkin ? (1u << (source >> 6)) : 1u);
    }

    static std::string clockControl(int n, uint8_t v) {
        // In the registers of CLK6 and CLK7 bit 0x40 also gives the integer mode of PLLA and PLLB,
        // so it is told even when the output is powered down.
        if (n >= 6 && (v & 0x80) != 0)
            return "CLK" + std::to_string(n) + " powered down, " + (n == 6 ? "PLLA" : "PLLB") +
                   ((v & 0x40) != 0 ? " integer" : " fractional");
        if ((v & 0x80) != 0) return "CLK" + std::to_string(n) + " powered down";
        static const char* const kSources[] = {"the crystal", "CLKIN", "MS0", "its own multisynth"};
        // As an example, 0x0F for CLK0 reads as on PLLA, MS0 fractional, from its own multisynth,
        // 8 mA.
        std::string out = "CLK" + std::to_string(n) + " on " + ((v & 0x20) != 0 ? "PLLB" : "PLLA") + ", MS" +
                          std::to_string(n) + ((v & 0x40) != 0 ? " integer" : " fractional") + ", from " +
                          kSources[(v >> 2) & 3] + ", " + std::to_string(2 * ((v & 3) + 1)) + " mA";
        if ((v & 0x10) != 0) out += ", inverted";
        if (n >= 6) out += std::string(", ") + (n == 6 ? "PLLA" : "PLLB") + ((v & 0x40) != 0 ? " integer" : " fractional");
        return out;
    }

    // What the registers reg .. reg + n - 1 set, part by part.
    std::string meaningOf(size_t first, size_t n) const {
        std::vector<std::string> parts;
        const size_t last = std::min<size_t>(first + n, regs_.size()) - 1;
        for (size_t r = first; r <= last; ++r) {
            // Read unchecked: registerWrite has just stored the bytes of this range.
            const uint8_t v = *regs_[r];
            if (r == 3) {
                std::string on;
                for (int c = 0; c < 8; ++c)
                    if ((v & (1 << c)) == 0) on += (on.empty() ? "CLK" : ", CLK") + std::to_string(c);
                parts.push_back(on.empty() ? "outputs: all off" : "outputs: " + on + " on");
            } else if (r == 15) {
                std::string t = std::string("PLLA from ") + ((v & 4) != 0 ? "CLKIN" : "the crystal") + ", PLLB from " +
                                ((v & 8) != 0 ? "CLKIN" : "the crystal");
                if ((v & 0x0C) != 0) t += ", CLKIN / " + std::to_string(1 << (v >> 6));
                parts.push_back(t);
            } else if (r >= 16 && r <= 23) {
                parts.push_back(clockControl(static_cast<int>(r - 16), v));
            } else if (r == 24 || r == 25) {
                parts.push_back(std::string(r == 24 ? "CLK0-3" : "CLK4-7") + " disabled states " + hex2(v));
            } else if (r >= 26 && r <= 41) {
                const int blockFirst = r < 34 ? 26 : 34;
                // A block is described once, at its last register or where the write ends, from
                // all the registers kept so far. A write of 26 to 33 gives one part, not eight,
                // and r then moves to the block's end.
                if (r == static_cast<size_t>(blockFirst + 7) || r == last) {
                    parts.push_back(std::string(blockFirst == 26 ? "PLLA " : "PLLB ") + blockText(blockFirst, true));
                    r = static_cast<size_t>(blockFirst + 7);
                }
            } else if (r >= 42 && r <= 89) {
                // Six multisynths of eight registers each: register 50 belongs to MS1, whose block
                // starts at 50.
                const int ms = static_cast<int>((r - 42) / 8);
                const int blockFirst = 42 + 8 * ms;
                if (r == static_cast<size_t>(blockFirst + 7) || r == last) {
                    parts.push_back("MS" + std::to_string(ms) + " " + blockText(blockFirst, false));
                    r = static_cast<size_t>(blockFirst + 7);
                }
            } else if (r == 149) {
                parts.push_back((v & 0x80) != 0 ? "spread spectrum on" : "spread spectrum off");
            } else if (r >= 162 && r <= 164) {
                parts.push_back("VCXO register " + std::to_string(r) + " = " + hex2(v));
            } else if (r >= 165 && r <= 170) {
                parts.push_back("CLK" + std::to_string(r - 165) + " phase offset " + std::to_string(v & 0x7F));
            } else if (r == 177) {
                // Masked to the two reset bits, because resetText knows no other combination.
                const std::string which = resetText(v & 0xA0);
                parts.push_back(which.empty() ? std::string("no PLL reset") : "reset " + which);
            } else if (r == 183) {
                static const char* const kLoads[] = {"no crystal load (external clock)", "crystal load 6 pF",
                                                     "crystal load 8 pF", "crystal load 10 pF"};
                parts.push_back(kLoads[v >> 6]);
            } else {
                parts.push_back("register " + std::to_string(r) + " = " + hex2(v));
            }
        }
        std::string out;
        for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
        return out;
    }

    // What CLK0 makes with the registers as they are, in mHz: none while
    // its PLL or multisynth is not all written (or it is off).
    std::optional<int64_t> clk0MilliHz() const {
        const std::optional<uint8_t> control = reg(16);
        // A frequency is worked out just for an output that is powered up and fed by its own
        // multisynth, source code 3.
        if (!control || (*control & 0x80) != 0 || ((*control >> 2) & 3) != 3) return std::nullopt;
        // Register 3 not yet written counts as all outputs off.
        if ((reg(3).value_or(0xFF) & 1) != 0) return std::nullopt;
        const int pll = (*control & 0x20) != 0 ? 1 : 0;
        const std::optional<Block> p = block(pll == 0 ? 26 : 34);
        const std::optional<Block> ms = block(42);
        const std::optional<uint64_t> ref = refMilliHz(pll);
        if (!p || !ms || !ref || p->num == 0 || ms->num == 0) return std::nullopt;
        // The reference times the PLL's ratio, divided by the multisynth's and by R, in whole
        // numbers with one rounding at the end. 27 MHz x 32 / 36 gives 24 MHz, or 12 MHz with R
        // code 1.
        const u128 num = static_cast<u128>(*ref) * p->num * ms->den;
        const u128 den = p->den * ms->num * (1u << ms->rCode);
        return static_cast<int64_t>(roundRatio(num, den));
    }

    std::string clk0Text() const {
        if (const std::optional<int64_t> f = clk0MilliHz()) return "makes " + si5351MhzText(*f) + " MHz";
        const std::optional<uint8_t> control = reg(16);
        // Tells registers still missing from an output that makes nothing: the control register,
        // MS0 and the PLL it selects must all have been written before CLK0 is called off.
        if (!control || !known(42, 8) || !known((*control & 0x20) != 0 ? 34 : 26, 8)) return "not configured yet";
        return "off";
    }

    // One place for each 8-bit register address; an empty one has not been seen written, which is
    // not the same as zero.
    std::array<std::optional<uint8_t>, 256> regs_{};
    uint64_t foHz_ = 0;
    long long fiMilliHz_ = 0;
    std::string lastClk0_;
};

const std::vector<ChipListing>& chips() {
    // Built once, on the first call, and kept for the program's life, so the reference returned
    // stays valid.
    static const std::vector<ChipListing> table = [] {
        std::vector<ChipListing> t;
        for (const Si5351Chip& c : si5351Chips()) t.push_back(si5351Listing(c));
        return t;
    }();
    return table;
}

std::shared_ptr<const ChipConfig> configure(const ChipListing& listing, std::span<const ChipKeyValue> keys,
                                            std::string& error) {
    // The name is looked up without a check, so the listing must be one that chips() gave. The
    // configuration and the driver keep a reference to this chip, not a copy.
    const Si5351Chip& chip = *si5351ChipNamed(listing.name);
    const Si5351OptionsResult parsed = parseSi5351Keys(chip, keys, keyOfAnyChip);
    if (!parsed) {
        error = parsed.error;
        return nullptr;
    }
    return std::make_shared<Si5351Config>(chip, *parsed.options);
}

// The screen rows the driver draws: 14 from showOutput, the others from numbersOf. A row added
// there belongs here too.
constexpr int kRows[] = {14, 15, 20, 21, 22, 23};

}  // namespace

// A const at namespace scope is private to its file in C++ unless declared extern first; without
// this line other files could not link to the family.
extern const ChipFamily kSi5351Family;
const ChipFamily kSi5351Family{
    .name = "si5351",
    .chips = chips,
    .configure = configure,
    .makeDriver = [](const ChipConfig& config, const ChipParts& parts) -> std::unique_ptr<ChipDriver> {
        return std::make_unique<Si5351Driver>(configOf(config).chip, configOf(config).options, parts);
    },
    .makeDecoder = [](const ChipConfig&, const DecodeReference& reference) -> std::unique_ptr<ChipDecoder> {
        // The configuration is not used: decoding needs the recorded registers and the reference
        // values alone.
        return std::make_unique<Si5351Decoder>(reference);
    },
    .wiring = [](const ChipConfig& config) {
        const Si5351Config& c = configOf(config);
        std::string text =
            "Si5351 breakout on I2C (--port=i2c:/dev/i2c-N): SDA -> SDA, SCL -> SCL, 3.3 V -> VIN, GND -> GND; "
            "the chip answers at address 0x60. CLK0 makes fs + fi";
        // With quadrature CLK1 shares CLK0's PLL, so the text leaves just CLK2 on the other one.
        const bool quadrature = c.options.clk1.kind == Si5351Output::Kind::quadrature;
        text += std::string(" on ") + pllText(c.options.pll) +
                (quadrature ? ", CLK1 the same on it 90 degrees after CLK0, CLK2 on the other PLL."
                            : ", CLK1 and CLK2 on the other PLL.");
        if (c.options.clkin) text += " The reference goes to CLKIN.";
        return text;
    },
    .bus = ChipBus::I2c,
    .rows = kRows,
};

}  // namespace rl
