#include "core/chips/integer_n.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/chips/chip_table.h"
#include "core/update_steps.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {

// ---------------------------------------------------------------------------
// Keys.
//
// Defaults:
// - prescaler=auto: the smallest modulus that keeps the prescaler output at
//   most pmax and the counters in range, as the vendors' drivers pick it.
// - pmax: the prescaler output limit is not stated by any source we have.
//   300M on the ADF4106 fits the thresholds its driver uses (8/9 up to
//   2.4 GHz); 165M on the ADF4110 to ADF4113, whose datasheets' figure is
//   recalled as lower (165 MHz at 3 V, 200 MHz at 5 V): the smaller is the
//   safe side, since a larger P only raises the least N. Unconfirmed: check
//   it on the bench.
// - fvmin, the lowest RF input: 500M on the ADF4106 (the range its driver
//   gives, 0.5 to 6 GHz); on the others no source states it, and the
//   default is the datasheets' figure as recalled (ADF4110 and ADF4111
//   80 MHz, ADF4112 and ADF4113 200 MHz, ADF4001 and ADF4002 5 MHz, LMX2306
//   25 MHz, LMX2316 and LMX2326 100 MHz). Unconfirmed: check it on the bench.
// - cp1=7, cp2=7: the largest current (5 mA at 4.7 kOhm), the evaluation
//   board defaults; the N latch selects setting 1 (its CP gain bit is 0).
// - pd=pos, ldp=3 (the bit at 0), muxout=dld so that the lock read-back works.
// - sequence: ADF init, LMX reset (see intNFirstLoad).
constexpr ChipKey kPrescalerKey{"prescaler", "8|16|32|64|auto", "auto",
                                "prescaler modulus P (P/P+1); auto picks the smallest that fits"};
constexpr const char* kPmaxMeaning = "highest prescaler output frequency fv / P that auto allows";
constexpr ChipKey kPmax165Key{"pmax", "HZ", "165M", kPmaxMeaning, true};
constexpr ChipKey kPmax300Key{"pmax", "HZ", "300M", kPmaxMeaning, true};
constexpr const char* kFvminMeaning = "lowest RF input fv the chip takes";
constexpr ChipKey fvminKey(const char* byDefault, bool unconfirmed = true) {
    return ChipKey{"fvmin", "HZ", byDefault, kFvminMeaning, unconfirmed};
}
constexpr ChipKey kCp1Key{"cp1", "0..7", "7", "charge-pump current setting 1 (code)"};
constexpr ChipKey kCp2Key{"cp2", "0..7", "7", "charge-pump current setting 2 (code)"};
constexpr ChipKey kPdKey{"pd", "pos|neg", "pos", "phase-detector polarity"};
constexpr ChipKey kLdpKey{"ldp", "3|5", "3", "lock-detect precision in reference cycles"};
constexpr ChipKey kMuxoutKey{"muxout", "dld|tristate|ndiv|rdiv|ald|sdo|high|low", "dld",
                             "MUXOUT pin: digital lock detect, three-state, N or R divider output, "
                             "open-drain lock detect, serial data out, high, low"};
constexpr ChipKey kFoldKey{"muxout", "dld|tristate|ndiv|rdiv|ald|sdo|high|low", "dld",
                           "FoLD pin: digital lock detect, three-state, N or R divider output, "
                           "open-drain lock detect, serial data out, high, low"};
constexpr ChipKey kAdfSequenceKey{"sequence", "init|reset", "init",
                                  "first load: initialization latch, or the counters held in reset"};
// The initialization word is not described for this family, the counter
// reset is: the reset method is the default, and the power-up order the
// datasheet recommends is unknown.
constexpr ChipKey kLmxSequenceKey{"sequence", "init|reset", "reset",
                                  "first load: initialization word, or the counters held in reset", true};

// Each chip's keys: the same keys, with the chip's own defaults of pmax and
// fvmin.
constexpr std::array<ChipKey, 9> adfPrescaledKeys(const ChipKey& pmax, const ChipKey& fvmin) {
    return {kPrescalerKey, pmax, fvmin, kCp1Key, kCp2Key, kPdKey, kLdpKey, kMuxoutKey, kAdfSequenceKey};
}
constexpr std::array<ChipKey, 7> adfPlainKeys(const ChipKey& fvmin) {
    return {fvmin, kCp1Key, kCp2Key, kPdKey, kLdpKey, kMuxoutKey, kAdfSequenceKey};
}
constexpr std::array<ChipKey, 5> lmxKeys(const ChipKey& fvmin) {
    return {fvmin, kPdKey, kLdpKey, kFoldKey, kLmxSequenceKey};
}
constexpr auto kAdf4110Keys = adfPrescaledKeys(kPmax165Key, fvminKey("80M"));
constexpr auto kAdf4111Keys = adfPrescaledKeys(kPmax165Key, fvminKey("80M"));
constexpr auto kAdf4112Keys = adfPrescaledKeys(kPmax165Key, fvminKey("200M"));
constexpr auto kAdf4113Keys = adfPrescaledKeys(kPmax165Key, fvminKey("200M"));
constexpr auto kAdf4106Keys = adfPrescaledKeys(kPmax300Key, fvminKey("500M", false));
constexpr auto kAdf4001Keys = adfPlainKeys(fvminKey("5M"));
constexpr auto kAdf4002Keys = adfPlainKeys(fvminKey("5M"));
constexpr auto kLmx2306Keys = lmxKeys(fvminKey("25M"));
constexpr auto kLmx2316Keys = lmxKeys(fvminKey("100M"));
constexpr auto kLmx2326Keys = lmxKeys(fvminKey("100M"));

// The MUXOUT / FoLD codes, in the order of the key's words.
constexpr int kMuxCodes[] = {1, 0, 2, 4, 5, 6, 3, 7};

// ---------------------------------------------------------------------------
// The table.
//
// Default settings: a 10 MHz reference, fs in the chip's band, R for a round
// reference (25 kHz below 1.2 GHz, 200 kHz above), c 1, t 0.1 s, twait 1 s,
// lpt 632. Each loads without a warning and makes fs exactly with the
// default keys.
constexpr Settings defaults(double fs, int16_t R) {
    return Settings{.fs = fs, .fi = 0.0, .fo = 10.0, .c = 1, .t = 0.1f, .twait = 1.0f, .lpt = 632, .R = R};
}

// The moduli must ascend, since chooseIntNPrescaler takes the first that fits. Slots past the
// row's count hold 0 and must not be used as a modulus: loops stop at prescalerCount.
constexpr std::array<int, 4> kAdfP{8, 16, 32, 64};
constexpr std::array<int, 4> kNoP{0, 0, 0, 0};
constexpr std::array<int, 4> kP8{8, 0, 0, 0};
constexpr std::array<int, 4> kP32{32, 0, 0, 0};

// The phase detector's maximum (pfd, MHz; 0 where no source gives it):
// ADF4106 and ADF4002 104 MHz, ADF4001 55 MHz.
const IntNChip kChips[] = {
    // name     family            prescalers  #  Abits Amax  B range    R range     RF max  pfd   resync defaults         keys
    {"adf4110", IntNFamily::Adf, kAdfP, 4, 6, 63, 3, 8191, 1, 16383, 550.0, 0, true, defaults(435.0, 400), kAdf4110Keys},
    {"adf4111", IntNFamily::Adf, kAdfP, 4, 6, 63, 3, 8191, 1, 16383, 1200.0, 0, true, defaults(1000.0, 400), kAdf4111Keys},
    {"adf4112", IntNFamily::Adf, kAdfP, 4, 6, 63, 3, 8191, 1, 16383, 3000.0, 0, true, defaults(2000.0, 50), kAdf4112Keys},
    {"adf4113", IntNFamily::Adf, kAdfP, 4, 6, 63, 3, 8191, 1, 16383, 4000.0, 0, true, defaults(3500.0, 50), kAdf4113Keys},
    {"adf4106", IntNFamily::Adf, kAdfP, 4, 6, 63, 3, 8191, 1, 16383, 6000.0, 104.0, false, defaults(5800.0, 50), kAdf4106Keys},
    {"adf4001", IntNFamily::Adf, kNoP, 0, 0, 0, 1, 8191, 1, 16383, 200.0, 55.0, false, defaults(100.0, 400), kAdf4001Keys},
    {"adf4002", IntNFamily::Adf, kNoP, 0, 0, 0, 1, 8191, 1, 16383, 400.0, 104.0, false, defaults(200.0, 400), kAdf4002Keys},
    {"lmx2306", IntNFamily::Lmx, kP8, 1, 5, 7, 3, 8191, 3, 16383, 550.0, 0, false, defaults(435.0, 400), kLmx2306Keys},
    {"lmx2316", IntNFamily::Lmx, kP32, 1, 5, 31, 3, 8191, 3, 16383, 1200.0, 0, false, defaults(1000.0, 400), kLmx2316Keys},
    {"lmx2326", IntNFamily::Lmx, kP32, 1, 5, 31, 3, 8191, 3, 16383, 2800.0, 0, false, defaults(2400.0, 50), kLmx2326Keys},
};

// ---------------------------------------------------------------------------
// Word layouts: each field's name, lowest bit and width. The two control
// bits are not listed; bits no field covers are written 0.
struct Field {
    const char* name;
    int lsb;
    int width;
};

// Fields that no builder sets, such as ABP and test, are listed so that the decoder can name them;
// in built words they stay 0.
constexpr Field kAdfR[] = {{"R", 2, 14}, {"ABP", 16, 2}, {"test", 18, 2}, {"LDP", 20, 1}};
constexpr Field kAdfRResync[] = {{"R", 2, 14},  {"ABP", 16, 2},  {"test", 18, 2},
                                 {"LDP", 20, 1}, {"SYNC", 21, 1}, {"DLY", 22, 1}};
constexpr Field kAdfNAB[] = {{"A", 2, 6}, {"B", 8, 13}, {"CP gain", 21, 1}};
// Bits 2 to 7, which hold A on the prescaled chips, belong to no field here, so the decoder
// reports them as reserved when set.
constexpr Field kAdfNPlain[] = {{"N", 8, 13}, {"CP gain", 21, 1}};
constexpr Field kAdfFunction[] = {{"counter reset", 2, 1}, {"power-down 1", 3, 1},  {"MUXOUT", 4, 3},
                                  {"PD polarity", 7, 1},   {"CP three-state", 8, 1}, {"fastlock", 9, 1},
                                  {"fastlock mode", 10, 1}, {"timer", 11, 4},        {"CP current 1", 15, 3},
                                  {"CP current 2", 18, 3}, {"power-down 2", 21, 1},  {"prescaler", 22, 2}};
// The same as kAdfFunction but without the prescaler field at bits 22 and 23.
constexpr Field kAdfFunctionPlain[] = {{"counter reset", 2, 1}, {"power-down 1", 3, 1},  {"MUXOUT", 4, 3},
                                       {"PD polarity", 7, 1},   {"CP three-state", 8, 1}, {"fastlock", 9, 1},
                                       {"fastlock mode", 10, 1}, {"timer", 11, 4},        {"CP current 1", 15, 3},
                                       {"CP current 2", 18, 3}, {"power-down 2", 21, 1}};
constexpr Field kLmxR[] = {{"R", 2, 14}, {"test", 16, 4}, {"LDP", 20, 1}};
// A is one bit narrower than on the Adf chips, so B starts at bit 7 and not at bit 8.
constexpr Field kLmxN[] = {{"A", 2, 5}, {"B", 7, 13}, {"GO", 20, 1}};
constexpr Field kLmxFunction[] = {{"counter reset", 2, 1},   {"power-down", 3, 1},     {"FoLD", 4, 3},
                                  {"PD polarity", 7, 1},     {"CP three-state", 8, 1}, {"fastlock", 9, 1},
                                  {"fastlock control", 10, 1}, {"timeout enable", 11, 1}, {"timeout", 12, 4},
                                  {"test", 16, 3},           {"power-down mode", 19, 1}};

// The two lowest bits of a word select the latch. Each builder starts its word from one of these
// values.
constexpr uint32_t kControlR = 0, kControlN = 1, kControlFunction = 2, kControlInit = 3;

bool hasPrescaler(const IntNChip& chip) { return chip.prescalerCount > 0; }
// Differs from hasPrescaler for the Lmx chips, which have one fixed modulus: they have A and B
// counters but no prescaler field, no pmax limit and nothing to choose.
bool hasPrescalerChoice(const IntNChip& chip) { return chip.prescalerCount > 1; }

std::span<const Field> layoutOf(const IntNChip& chip, uint32_t control) {
    const bool adf = chip.family == IntNFamily::Adf;
    switch (control & 3u) {
    case kControlR:
        if (!adf) return kLmxR;
        return chip.resync ? std::span<const Field>(kAdfRResync) : std::span<const Field>(kAdfR);
    case kControlN:
        if (!adf) return kLmxN;
        return hasPrescaler(chip) ? std::span<const Field>(kAdfNAB) : std::span<const Field>(kAdfNPlain);
    // Function and initialization words share one layout; they differ in the control bits.
    default:
        if (!adf) return kLmxFunction;
        return hasPrescaler(chip) ? std::span<const Field>(kAdfFunction) : std::span<const Field>(kAdfFunctionPlain);
    }
}

// The width test avoids a shift by 32, which is undefined for a 32-bit value.
uint32_t fieldMask(const Field& f) { return ((f.width >= 32) ? ~0u : ((1u << f.width) - 1u)) << f.lsb; }

// Places value (two's complement, cut to the field's width) into its field.
uint32_t put(uint32_t word, std::span<const Field> layout, std::string_view name, int64_t value) {
    for (const Field& f : layout) {
        // The value is ORed in, so a field can be put just once per word: a second put would not
        // clear the first. An oversized value loses its high bits, so a B of 8192 in 13 bits goes
        // out as 0; warningsOf is what reports it.
        if (name == f.name) return word | ((static_cast<uint32_t>(value) << f.lsb) & fieldMask(f));
    }
    return word;  // a field the layout does not have (a chip without it) stays 0
}

const char* latchName(uint32_t control) {
    switch (control & 3u) {
    case kControlR: return "R";
    case kControlN: return "N";
    case kControlFunction: return "function";
    default: return "init";
    }
}

// ---------------------------------------------------------------------------
// Arithmetic.

// The counters are wider than 16 bits: stored as 32-bit integers, rounded to
// nearest, ties to even; beyond that range "Overflow".
int32_t storeCounter(ext value, const char* where) {
    // NaN compares false with both limits below and would reach the integer cast, which is
    // undefined for it.
    if (std::isnan(value)) throw RuntimeError(msg::kOverflow, where);
    const ext rounded = std::nearbyintl(value);
    // The limits are tested after rounding, so 2147483647.4 is stored and 2147483647.6 throws.
    if (rounded < -2147483648.0L || rounded > 2147483647.0L) throw RuntimeError(msg::kOverflow, where);
    return static_cast<int32_t>(rounded);
}

struct Ratio {
    int32_t B;
    int32_t A;
};

// B = floor(Ntot / P), exact for a power of two; the remainder, exact in
// extended precision, rounded ties to even; a remainder that rounds to P is
// carried into B.
Ratio ratioFor(double Ntot, int P) {
    // Ntot 17500 with P 16 gives B 1093, and 17500 - 17488 leaves A 12. Because of the floor, A is
    // not negative even for a negative Ntot: -4 gives B -1 and A 12, and the fault then shows in
    // B.
    const int32_t B = storeCounter(std::floor(static_cast<ext>(Ntot) / static_cast<ext>(P)),
                                   "dividerUpdate: B = floor(Ntot / P)");
    const int32_t A = storeCounter(static_cast<ext>(Ntot) - static_cast<ext>(B) * static_cast<ext>(P),
                                   "dividerUpdate: A = Ntot - B * P");
    // A fractional Ntot can round up to a whole P: 17503.8 with P 16 gives B 1093 and a remainder
    // of 15.8, which rounds to 16. The carry makes that B 1094 and A 0, the same N with A kept
    // below P.
    if (A == P) return {storeCounter(static_cast<ext>(B) + 1.0L, "dividerUpdate: B = floor(Ntot / P)"), 0};
    return {B, A};
}

// fv is in MHz and the result in Hz, to be compared directly with pmaxHz: 3500 MHz with P 16 gives
// 218750000.
ext prescalerOutputHz(double fv, int P) { return static_cast<ext>(fv) * 1e6L / static_cast<ext>(P); }

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

void addWarning(std::vector<std::string>& to, std::string text) {
    if (!text.empty()) to.push_back(std::move(text));
}

std::vector<std::string> warningsOf(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    std::vector<std::string> w;
    if (hasPrescaler(chip)) {
        addWarning(w, intNBWarning(chip, set.B));
        if (set.A > chip.aMax) w.push_back("A " + std::to_string(set.A) + " outside 0.." + std::to_string(chip.aMax));
        addWarning(w, intNAboveBWarning(set.A, set.B));
    } else if (set.N < chip.bMin || set.N > chip.bMax) {
        w.push_back("N " + std::to_string(set.N) + " outside " + std::to_string(chip.bMin) + ".." +
                    std::to_string(chip.bMax));
    }
    addWarning(w, intNRWarning(chip, set.R));
    if (set.fv > chip.rfMaxMHz) {
        w.push_back("fv " + number(set.fv) + " MHz above the chip's " + number(chip.rfMaxMHz) + " MHz");
    }
    if (static_cast<ext>(set.fv) * 1e6L < static_cast<ext>(options.fvminHz)) {
        w.push_back("fv " + number(set.fv) + " MHz below fvmin " + number(options.fvminHz / 1e6) + " MHz");
    }
    addWarning(w, intNPfdWarning(chip, set.fref));
    if (hasPrescalerChoice(chip) && set.P > 0 && prescalerOutputHz(set.fv, set.P) > options.pmaxHz) {
        w.push_back("fv / P " + number(static_cast<double>(prescalerOutputHz(set.fv, set.P) / 1e6L)) +
                    " MHz above pmax " + number(options.pmaxHz / 1e6) + " MHz");
    }
    return w;
}

// The divider values from set.Ntot with set.P.
void finishDivider(const IntNChip& chip, const IntNOptions& options, const Settings& s, IntNSet& set) {
    if (set.P > 0) {
        const Ratio r = ratioFor(set.Ntot, set.P);
        set.B = r.B;
        set.A = r.A;
        // Widened before the multiplication, because a B that fits 32 bits can exceed them once
        // multiplied by P.
        set.N = static_cast<int64_t>(r.B) * set.P + r.A;
    } else {
        set.B = 0;
        // B and A are cleared so that a chip without a prescaler carries its ratio in N alone.
        set.A = 0;
        set.N = storeCounter(static_cast<ext>(set.Ntot), "dividerUpdate: N = Ntot");
    }
    set.fsact = computeIntNFsact(set.N, set.R, s.fo, s.fi);
    // Assigned and not appended, so warnings of an earlier channel do not pile up in a reused set.
    set.warnings = warningsOf(chip, options, set);
}

// ---------------------------------------------------------------------------
// Key values.

bool isWordOf(std::string_view words, std::string_view value, int* index) {
    int i = 0;
    while (true) {
        const size_t bar = words.find('|');
        if (words.substr(0, bar) == value) {
            if (index) *index = i;
            return true;
        }
        if (bar == std::string_view::npos) return false;
        words.remove_prefix(bar + 1);
        ++i;
    }
}

// values must contain "..", as there is no test for it here. The whole of value has to be a
// number: "3x", a leading plus, an empty text and an overflow are refused. For "0..7" the value 7
// passes and 8 does not.
std::optional<int> integerIn(std::string_view values, std::string_view value) {
    const size_t dots = values.find("..");
    int lo = 0, hi = 0, v = 0;
    std::from_chars(values.data(), values.data() + dots, lo);
    std::from_chars(values.data() + dots + 2, values.data() + values.size(), hi);
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// Digits with an optional fraction and an optional k or M suffix.
std::optional<double> frequencyHz(std::string_view value) {
    double scale = 1.0;
    // The suffix comes off first, so "12.5k" becomes 12.5 x 1000 = 12500 and a lone "k" is left
    // empty and refused. A small m means mega as well, not milli.
    if (!value.empty() && (value.back() == 'k' || value.back() == 'K')) {
        scale = 1e3;
        value.remove_suffix(1);
    } else if (!value.empty() && (value.back() == 'm' || value.back() == 'M')) {
        scale = 1e6;
        value.remove_suffix(1);
    }
    if (value.empty()) return std::nullopt;
    int dots = 0;
    // Admits digits and dots only. This keeps out the minus sign and the words "inf" and "nan",
    // which from_chars would take.
    for (const char c : value) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (dots > 1 || value == ".") return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v, std::chars_format::fixed);
    // Zero is refused too. As a pmax it would put every modulus above the limit.
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || !(v > 0)) return std::nullopt;
    const double hz = v * scale;
    // A finite number can still overflow to infinity when the suffix scales it.
    if (!std::isfinite(hz)) return std::nullopt;
    return hz;
}

// The value checked against the key's values; an error text, or empty.
std::string checkValue(const ChipKey& key, std::string_view value) {
    const std::string_view values = key.values;
    bool ok;
    std::string takes;
    // The form of the key's values text selects the test: "HZ" is a frequency, a text with ".." an
    // integer range, and anything else a list of words. A new key must use one of these three
    // forms.
    if (values == "HZ") {
        ok = frequencyHz(value).has_value();
        takes = "a frequency in Hz (as 300M or 250k)";
    } else if (values.find("..") != std::string_view::npos) {
        ok = integerIn(values, value).has_value();
        takes = std::string(values);
    } else {
        ok = isWordOf(values, value, nullptr);
        takes = std::string(values);
    }
    if (ok) return {};
    return valueNotTakenText(key.name, value, takes);
}

void apply(IntNOptions& o, std::string_view name, std::string_view value) {
    auto integer = [&](const char* values) { return *integerIn(values, value); };
    if (name == "prescaler") {
        o.prescaler = value == "auto" ? 0 : integer("8..64");
    } else if (name == "pmax") {
        o.pmaxHz = *frequencyHz(value);
    } else if (name == "fvmin") {
        o.fvminHz = *frequencyHz(value);
    } else if (name == "cp1") {
        o.cp1 = integer("0..7");
    } else if (name == "cp2") {
        o.cp2 = integer("0..7");
    } else if (name == "pd") {
        o.pdPositive = value == "pos";
    } else if (name == "ldp") {
        o.ldp = integer("3..5");
    } else if (name == "muxout") {
        int i = 0;
        isWordOf(kMuxoutKey.values, value, &i);
        o.muxout = kMuxCodes[i];
    } else if (name == "sequence") {
        o.sequence = value == "reset" ? IntNSequence::Reset : IntNSequence::Init;
    }
}

const ChipKey* keyOf(const IntNChip& chip, std::string_view name) {
    for (const ChipKey& k : chip.keys) {
        if (name == k.name) return &k;
    }
    return nullptr;
}


}  // namespace

// ---------------------------------------------------------------------------

std::string intNRWarning(const IntNChip& chip, int64_t R) {
    return R < chip.rMin || R > chip.rMax ? outsideRangeText("R", R, chip.rMin, chip.rMax) : std::string();
}

std::string intNBWarning(const IntNChip& chip, int64_t B) {
    return B < chip.bMin || B > chip.bMax ? outsideRangeText("B", B, chip.bMin, chip.bMax) : std::string();
}

std::string intNPfdWarning(const IntNChip& chip, double frefKhz) {
    if (chip.pfdMaxMHz <= 0 || !(static_cast<ext>(frefKhz) > static_cast<ext>(chip.pfdMaxMHz) * 1000.0L)) return {};
    return "fref " + number(frefKhz / 1000.0) + " MHz above the phase detector's " + number(chip.pfdMaxMHz) + " MHz";
}

std::string intNAboveBWarning(int64_t A, int64_t B) { return A > B ? aboveText("A", A, "B", B) : std::string(); }

std::span<const IntNChip> intNChips() { return kChips; }

ChipListing intNListing(const IntNChip& c) {
    std::string prescalers;
    for (int i = 0; i < c.prescalerCount; ++i) {
        prescalers += (i > 0 ? ", " : "") + std::to_string(c.prescalers[static_cast<size_t>(i)]) + "/" +
                      std::to_string(c.prescalers[static_cast<size_t>(i)] + 1);
    }
    const char* kind = c.family == IntNFamily::Adf ? "integer-N, 24-bit latches (R, N, function, initialization)"
                                                   : "integer-N, 21-bit registers (R, N, function)";
    std::vector<std::string> ranges;
    if (c.prescalerCount > 0) {
        ranges.push_back("prescaler " + prescalers + "; " + rangeText("R", c.rMin, c.rMax) + ", " +
                         rangeText("B", c.bMin, c.bMax) + ", " + rangeText("A", 0, c.aMax) + ", A <= B");
    } else {
        ranges.push_back("no prescaler; " + rangeText("R", c.rMin, c.rMax) + ", " + rangeText("N", c.bMin, c.bMax));
    }
    ranges.push_back("fv up to " + mhzText(c.rfMaxMHz) +
                     (c.pfdMaxMHz > 0 ? ", fref (phase detector) up to " + mhzText(c.pfdMaxMHz) : std::string()));
    return {c.name, upperName(c.name), kind, ranges, c.keys, c.defaults};
}

const IntNChip* findIntNChip(std::string_view name) {
    for (const IntNChip& chip : kChips) {
        if (name == chip.name) return &chip;
    }
    return nullptr;
}

int intNWordBits(const IntNChip& chip) { return chip.family == IntNFamily::Adf ? 24 : 21; }

IntNParsed parseIntNKeys(const IntNChip& chip, std::span<const ChipKeyValue> given, KeyOfAnyChip keyOfAnyChip) {
    IntNOptions o;
    for (const ChipKey& k : chip.keys) apply(o, k.name, k.byDefault);
    for (size_t i = 0; i < given.size(); ++i) {
        const ChipKeyValue& kv = given[i];
        for (size_t j = 0; j < i; ++j) {
            if (given[j].name == kv.name) return {std::nullopt, keyTwiceText(kv.name)};
        }
        const ChipKey* key = keyOf(chip, kv.name);
        if (!key) return {std::nullopt, keyNotTakenText(chip.name, kv.name, keyOfAnyChip(kv.name), chip.keys)};
        const std::string bad = checkValue(*key, kv.value);
        if (!bad.empty()) return {std::nullopt, bad};
        apply(o, kv.name, kv.value);
    }
    if (!hasPrescalerChoice(chip)) o.prescaler = hasPrescaler(chip) ? chip.prescalers[0] : 0;
    return {o, {}};
}

// Takes the smallest modulus that satisfies both pmax and the counters. At 3500 MHz with Ntot
// 17500, P 8 puts out 437.5 MHz and is passed over; P 16 puts out 218.75 MHz with B 1093 and A 12,
// and is taken.
int chooseIntNPrescaler(const IntNChip& chip, const IntNOptions& options, double fv, double Ntot) {
    if (!hasPrescalerChoice(chip)) return hasPrescaler(chip) ? chip.prescalers[0] : 0;
    int withinPmax = 0;
    for (int i = 0; i < chip.prescalerCount; ++i) {
        const int P = chip.prescalers[i];
        if (prescalerOutputHz(fv, P) > options.pmaxHz) continue;
        if (withinPmax == 0) withinPmax = P;
        const Ratio r = ratioFor(Ntot, P);
        // A modulus slow enough can still fail here: at 1400 MHz with Ntot 140000, P 8 needs B
        // 17500 and P 16 needs B 8750, both above 8191, so P 32 with B 4375 is returned.
        if (r.B >= chip.bMin && r.B <= chip.bMax && r.A <= r.B) return P;
    }
    // Nothing fits entirely. The smallest modulus within pmax is preferred, and if none is within
    // it, the largest of all, which has the lowest output. The caller still gets a modulus, and
    // warningsOf reports what is broken.
    return withinPmax != 0 ? withinPmax : chip.prescalers[chip.prescalerCount - 1];
}

// Applies the conditions of chooseIntNPrescaler to a set already made, as after
// computeIntNDivider, which keeps the old P. aMax needs no test: A stays below P, so it is at most
// 63.
bool intNPrescalerFits(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    if (!hasPrescalerChoice(chip) || set.P <= 0) return true;
    return prescalerOutputHz(set.fv, set.P) <= options.pmaxHz && set.B >= chip.bMin && set.B <= chip.bMax &&
           set.A <= set.B;
}

// The order matters, as each step uses earlier ones: Ntot needs fref and fvkhz, and the choice of
// prescaler needs fv and Ntot.
IntNSet computeIntNSet(const IntNChip& chip, const IntNOptions& options, const Settings& s) {
    IntNSet set;
    set.fref = computeFref(s.fo, s.R);
    set.df = computeDf(s.c, set.fref);
    set.fskhz = computeFskhz(s.fs);
    set.fs2khz = computeFs2khz(set.fskhz, set.df);
    set.R = s.R;
    set.fv = computeFv(s.fs, s.fi);
    set.fvkhz = computeFvkhz(set.fv);
    set.Ntot = computeNtot(set.fvkhz, set.fref);
    if (!hasPrescalerChoice(chip)) {
        set.P = hasPrescaler(chip) ? chip.prescalers[0] : 0;
    } else {
        // A modulus given by key is used even where it does not fit; the warnings tell of it.
        set.P = options.prescaler != 0 ? options.prescaler : chooseIntNPrescaler(chip, options, set.fv, set.Ntot);
    }
    finishDivider(chip, options, s, set);
    return set;
}

// Reworks the set for a new fs or fi while fref, df, R and P stay as they were. After a change of
// fo, R or the prescaler option computeIntNSet has to run again, or the counters would rest on the
// old reference.
void computeIntNDivider(const IntNChip& chip, const IntNOptions& options, const Settings& s, IntNSet& set) {
    set.fv = computeFv(s.fs, s.fi);
    set.fvkhz = computeFvkhz(set.fv);
    set.Ntot = computeNtot(set.fvkhz, set.fref);
    finishDivider(chip, options, s, set);
}

// With N 17500, R 50, fo 10 and fi 0 this gives 350 x 10 - 0 = 3500 MHz. N is the rounded ratio,
// so the result shows what the counters make and not what was asked.
double computeIntNFsact(int64_t ratio, int R, double fo, double fi) {
    return storeDouble(divide(static_cast<ext>(ratio), static_cast<ext>(R), "dividerUpdate: fsact = N / R * fo - fi") *
                               fo -
                           fi,
                       "dividerUpdate: fsact = N / R * fo - fi");
}

ChipWord intNRWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    const auto layout = layoutOf(chip, kControlR);
    uint32_t w = kControlR;
    w = put(w, layout, "R", set.R);
    // The bit is 1 for five reference cycles and 0 for three. R 50 with ldp 3 gives the word 0xC8,
    // that is 50 shifted up by two.
    w = put(w, layout, "LDP", options.ldp == 5 ? 1 : 0);
    return {w, intNWordBits(chip), "R", false};
}

// On an adf4113, B 1093 and A 12 give 0x44500 + 0x30 + 1 = 0x44531. This is the one word whose
// last member is true.
ChipWord intNNWord(const IntNChip& chip, const IntNOptions&, const IntNSet& set) {
    const auto layout = layoutOf(chip, kControlN);
    uint32_t w = kControlN;
    if (hasPrescaler(chip)) {
        w = put(w, layout, "A", set.A);
        w = put(w, layout, "B", set.B);
    } else {
        w = put(w, layout, "N", set.N);
    }
    return {w, intNWordBits(chip), "N", true};
}

namespace {
// Common to the function and initialization words, so that both carry the same settings. Names the
// chip's layout lacks are dropped by put, as the two currents are on the Lmx chips; fields not
// named here, such as power-down and fastlock, stay 0.
uint32_t functionBits(const IntNChip& chip, const IntNOptions& options, const IntNSet& set, uint32_t control,
                      bool counterReset) {
    const auto layout = layoutOf(chip, control);
    uint32_t w = control;
    w = put(w, layout, "counter reset", counterReset ? 1 : 0);
    w = put(w, layout, chip.family == IntNFamily::Adf ? "MUXOUT" : "FoLD", options.muxout);
    w = put(w, layout, "PD polarity", options.pdPositive ? 1 : 0);
    w = put(w, layout, "CP current 1", options.cp1);
    w = put(w, layout, "CP current 2", options.cp2);
    if (hasPrescalerChoice(chip)) {
        // The code is the number of doublings from 8 to P: 8, 16, 32 and 64 give 0, 1, 2 and 3.
        // The limit of 3 keeps it within the two-bit field.
        int code = 0;
        while (code < 3 && (8 << code) < set.P) ++code;
        w = put(w, layout, "prescaler", code);
    }
    return w;
}
}  // namespace

ChipWord intNFunctionWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set, bool counterReset) {
    return {functionBits(chip, options, set, kControlFunction, counterReset), intNWordBits(chip), "function", false};
}

ChipWord intNInitWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    return {functionBits(chip, options, set, kControlInit, false), intNWordBits(chip), "init", false};
}

// Both methods need nothing but the Enable line (the chip-enable pin method
// needs CE, which the port does not drive). ADF: the initialization latch
// is the datasheet's method for a controller without CE, and the one the
// vendors' own host code uses. LMX: the counter reset bit is known on this
// family while what the initialization word does is not, so the counters
// are held in reset while R and N load, as the published driver does.
std::vector<ChipWord> intNFirstLoad(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    if (options.sequence == IntNSequence::Init) {
        return {intNInitWord(chip, options, set), intNFunctionWord(chip, options, set, false),
                intNRWord(chip, options, set), intNNWord(chip, options, set)};
    }
    // The function word goes out twice: first with the reset bit set, so that the counters stand
    // still while R and N load, then with it clear to let them run. Without the last word they
    // would stay in reset.
    return {intNFunctionWord(chip, options, set, true), intNRWord(chip, options, set), intNNWord(chip, options, set),
            intNFunctionWord(chip, options, set, false)};
}

std::vector<ChipWord> intNFullUpdate(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    // N goes last, so the function settings and R are in place when the new ratio arrives. Unlike
    // the first load, this uses neither the initialization word nor the counter reset.
    return {intNFunctionWord(chip, options, set, false), intNRWord(chip, options, set), intNNWord(chip, options, set)};
}

std::vector<ChipWord> intNHop(const IntNChip& chip, const IntNOptions& options, const IntNSet& set) {
    // Enough only while R, P and the options are those last loaded. P is held in the function
    // latch on chips with a choice, so a hop that changes it needs intNFullUpdate: B and A
    // computed for the new P would otherwise divide by the wrong ratio.
    return {intNNWord(chip, options, set)};
}

// Returns nullopt for a field the word does not have, which differs from a field holding 0: the N
// word of an adf4001 has no "A".
std::optional<uint32_t> IntNDecoded::field(std::string_view name) const {
    for (const IntNField& f : fields) {
        if (name == f.name) return f.value;
    }
    return std::nullopt;
}

IntNDecoded decodeIntNWord(const IntNChip& chip, uint32_t value, int bits) {
    IntNDecoded d;
    const int length = intNWordBits(chip);
    // A wrong length leaves latch and fields unfilled, so callers should look at problem first.
    if (bits != length) {
        d.problem = "a word of " + std::to_string(bits) + " bits: the " + chip.name + " takes " +
                    std::to_string(length);
        return d;
    }
    const uint32_t word = value & ((1u << length) - 1u);
    const uint32_t control = word & 3u;
    d.latch = latchName(control);
    // Starts with the control bits, which are no field of the layouts and would otherwise count as
    // reserved.
    uint32_t covered = 3u;
    for (const Field& f : layoutOf(chip, control)) {
        d.fields.push_back({f.name, (word & fieldMask(f)) >> f.lsb});
        covered |= fieldMask(f);
    }
    // Leftover bits are reported in their own positions, not shifted down: bit 2 set in the N word
    // of an adf4001 gives "reserved" with the value 4. The entry is missing when there are none.
    if ((word & ~covered) != 0) d.fields.push_back({"reserved", word & ~covered});
    return d;
}

}  // namespace rl
