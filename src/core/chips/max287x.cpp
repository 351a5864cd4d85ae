/*
 * Turns settings and key options into the six register words of a MAX2870 or MAX2871, orders those
 * words for sending, and decodes words back into fields and frequencies. Keys are parsed into
 * options first; the computation then either refuses with a text or fills one set holding both the
 * numbers and the registers. Frequencies stay whole Hz or exact fractions throughout, so limits
 * are compared by cross-multiplying and nothing drifts through floating point. The order functions
 * only name register indices, which are paired with register contents at the end. Decoding checks
 * the same limits and cross-field rules, but collects warnings instead of refusing.
 */
#include "core/chips/max287x.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/chips/exact_hz.h"

namespace rl {

namespace {

// The keys: the MAX2870 takes all but the last, mute until lock, which only
// the MAX2871 has. The doubler's largest input is stated by no source (one
// driver keeps it at 30 MHz, another at 105 MHz): the smaller is the default.
constexpr ChipKey kKeys[] = {
    {"spacing", "HZ", "10k", "the channel step at RFOUTA"},
    {"fb", "vco|divided", "vco", "what N counts: the VCO, or the divided output (at most /16 in the loop)"},
    {"intn", "on|off", "on", "a channel with F = 0 in integer-N mode (INT, LDF, CPL 00); off keeps it fractional"},
    {"doubler", "0|1", "0", "the reference doubler before R (R2 DB25)"},
    {"rdiv2", "0|1", "0", "the divide-by-2 after R (R2 DB24)"},
    {"dblmax", "HZ", "30M", "the largest reference the doubler is given", true},
    {"cp", "0..15", "7", "charge-pump current code: 1.63 V / RSET x (code + 1), 0.32 mA steps at 5.1 kOhm"},
    {"cpl", "10|20|30", "10", "charge-pump linearity in fractional-N, percent (R1 DB30:29)"},
    {"ldp", "10|6", "10", "lock-detect precision, ns (R2 DB7)"},
    {"pd", "pos|neg", "pos", "phase-detector polarity: pos for a passive or non-inverting loop filter"},
    {"muxout", "dld|tristate|high|low|rdiv|ndiv|ald", "dld", "what the MUX pin shows (MUX[3:0])"},
    {"ld", "dld|ald|low|high", "dld", "what the LD pin shows (R5 DB23:22)"},
    {"noise", "low-noise|low-spur1|low-spur2", "low-noise", "sigma-delta noise mode (R2 DB30:29)"},
    {"outa", "on|off", "on", "RFOUTA (R4 DB5)"},
    {"output", "on|off", "on", "the output switch: off mutes RFOUTA and RFOUTB (R4 DB5, DB8)"},
    {"power", "-4|-1|2|5", "5", "RFOUTA power, dBm"},
    {"outb", "off|divided|vco", "off", "RFOUTB: off, the same as RFOUTA, or the VCO"},
    {"powerb", "-4|-1|2|5", "-4", "RFOUTB power, dBm"},
    {"f01", "0|1", "0", "the chip takes integer-N itself when F = 0 (R5 DB24)"},
    {"mute", "0|1", "0", "outputs muted until lock detect (R4 DB10 MTLD)"},
};
// The MAX2870's keys are a view of this same array without its last entry, so mute has to stay
// last: a key added after it would be hidden from the MAX2870 while mute would become open to it.
constexpr std::span<const ChipKey> kMax2871Keys{kKeys};
constexpr std::span<const ChipKey> kMax2870Keys = kMax2871Keys.first(std::size(kKeys) - 1);

// The MUX[3:0] code of each muxout= word, in the key's order.
constexpr int kMuxCodes[] = {6, 0, 1, 2, 3, 4, 5};
// The R5 DB23:22 code of each ld= word.
constexpr int kLdCodes[] = {1, 2, 0, 3};
// Code 1 is skipped because it is reserved, as kSdn shows: low-spur1 is 2 and low-spur2 is 3.
constexpr int kNoiseCodes[] = {0, 2, 3};

constexpr Settings kDefaults{433.92, 0.0, 25.0, 1, 0.1f, 1.0f, 632, 1};

// The second member is the max2871 flag, on which the computation and the decoder base every
// difference between the two chips.
const Max287xChip kChips[] = {
    {"max2870", false, kDefaults, kMax2870Keys},
    {"max2871", true, kDefaults, kMax2871Keys},
};

constexpr uint64_t kOutMinHz = 23437500;  // 3 GHz / 128
constexpr uint64_t kOutMaxHz = 6000000000;
constexpr uint64_t kVcoMinHz = 3000000000;
constexpr uint64_t kVcoMaxHz = 6000000000;
constexpr uint64_t kFoMinHz = 10000000, kFoMaxHz = 200000000;
// fPFD has two upper limits because the higher one holds in integer-N only. Which one applies is
// known only after F has been computed, so the computation tests them at two separate places.
constexpr uint64_t kPfdFracMaxHz = 50000000, kPfdIntMaxHz = 105000000, kPfdMinHz = 125000;
constexpr uint64_t kLockDetectSpeedHz = 32000000;  // LDS above it
// Together with the 10-bit BS field this sets the real ceiling on fPFD: 1023 x 50 kHz = 51.15 MHz.
constexpr uint64_t kBandSelectClockHz = 50000;
constexpr uint64_t kClockDividerHz = 100000;
constexpr uint32_t kPhase = 1;

// The limits kOutMinHz and kOutMaxHz written out for the messages; a change to either constant has
// to be repeated here.
const std::string kRangeText = "23.4375-6000 MHz";


}  // namespace

std::span<const Max287xChip> max287xChips() { return kChips; }

// The match is exact, letter case included. The pointer leads into the static table, so it stays
// valid for the whole run; an unknown name gives nullptr.
const Max287xChip* max287xChipNamed(std::string_view name) {
    for (const Max287xChip& chip : kChips)
        if (name == chip.name) return &chip;
    return nullptr;
}

ChipListing max287xListing(const Max287xChip& c) {
    std::vector<std::string> ranges{
        "RFOUTA 23.4375 MHz to 6000 MHz (VCO 3000 to 6000 MHz, output divider 1..128)",
        "R 1..1023, fPFD up to 50 MHz (integer-N 51.15 MHz, the band select's limit), M 2..4095; N 19..4091 "
        "fractional, 16..65535 integer-N",
    };
    return {c.name, upperName(c.name),
            std::string("fractional / integer-N with an integrated VCO, six 32-bit registers R0..R5") +
                (c.max2871 ? "" : "; R1 DB31 CPOC"),
            ranges, c.keys, c.defaults};
}

// ---------------------------------------------------------------------------
// Keys

Max287xOptionsResult parseMax287xKeys(const Max287xChip& chip, std::span<const ChipKeyValue> keys,
                                      KeyOfAnyChip keyOfAnyChip) {
    // Keys that are not given keep the defaults of Max287xOptions. The first key that fails ends
    // the parsing, and no partly filled options are returned.
    Max287xOptions o;
    auto fail = [&](const std::string& text) {
        return Max287xOptionsResult{std::nullopt, std::string("--chip=") + chip.name + ": " + text};
    };
    std::vector<std::string_view> seen;
    for (const ChipKeyValue& kv : keys) {
        std::string error;
        // The keys taken so far are carried in seen from one round to the next. A null result
        // means the key was refused, with the reason in error.
        const ChipKey* key = takeChipKey(chip.name, chip.keys, kv, keyOfAnyChip, seen, error);
        if (key == nullptr) return fail(error);
        const std::string_view name = key->name;
        const std::string bad = valueNotTakenText(kv.name, kv.value, key->values);
        if (name == "spacing" || name == "dblmax") {
            // Zero is refused along with unreadable text: a spacing of 0 would leave no channel
            // grid to round to. The two keys differ only in their upper limit, the highest output
            // for spacing and the highest reference for dblmax.
            const auto hz = parseHz(kv.value);
            const uint64_t most = name == "spacing" ? kOutMaxHz : kFoMaxHz;
            if (!hz || *hz == 0 || *hz > most)
                return fail(valueNotTakenText(kv.name, kv.value,
                                              std::string("whole Hz up to ") + (name == "spacing" ? "6000M" : "200M") +
                                                  " (as 10k or 12.5k)"));
            (name == "spacing" ? o.spacingHz : o.doublerMaxHz) = *hz;
        } else if (name == "cp") {
            const std::string& v = kv.value;
            // all_of is true for an empty string, so emptiness is tested separately below. The
            // limit of two characters keeps std::stoi within int; "15" passes, while "16" and
            // "007" are refused.
            const bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (v.empty() || v.size() > 2 || !digits || std::stoi(v) > 15) return fail(bad);
            o.cp = std::stoi(v);
        } else {
            // The position of the word in the key's value list is what gets stored or mapped, so
            // the order of words in kKeys is part of the logic. For cpl, "20" is index 1 and
            // becomes code 2; for power, "2" is index 2 and is itself the APWR code. On|off lists
            // have "on" at 0, whereas 0|1 lists have it at 1. Reordering a list silently changes
            // what its words do.
            const int i = wordIndex(key->values, kv.value);
            if (i < 0) return fail(bad);
            if (name == "fb") o.feedbackVco = i == 0;
            else if (name == "intn") o.integerN = i == 0;
            else if (name == "doubler") o.doubler = i == 1;
            else if (name == "rdiv2") o.rdiv2 = i == 1;
            else if (name == "cpl") o.cpl = i + 1;
            else if (name == "ldp") o.ldp6ns = i == 1;
            else if (name == "pd") o.pdPositive = i == 0;
            else if (name == "muxout") o.mux = kMuxCodes[i];
            else if (name == "ld") o.ldPin = kLdCodes[i];
            else if (name == "noise") o.noise = kNoiseCodes[i];
            else if (name == "outa") o.outA = i == 0;
            else if (name == "output") o.outputOn = i == 0;
            else if (name == "power") o.powerA = i;
            else if (name == "outb") o.outB = static_cast<Max287xOutB>(i);
            else if (name == "powerb") o.powerB = i;
            else if (name == "f01") o.f01 = i == 1;
            else if (name == "mute") o.mute = i == 1;
        }
    }
    return {o, {}};
}

// ---------------------------------------------------------------------------
// The computation

Max287xResult computeMax287x(const Max287xChip& chip, const Settings& s, const Max287xOptions& o) {
    // Every refusal returns an empty set and a text that starts with the chip's name, so a caller
    // never sees registers from a failed computation.
    auto refuse = [&](std::string text) { return Max287xResult{std::nullopt, std::string(chip.name) + ": " + text}; };
    Max287xSet set;

    // An unusable value becomes -1, which the range test just below refuses, so one message covers
    // both cases.
    const i128 fo = usableValue(s.fo) ? roundExact(s.fo, 0.0, 1000000, 1) : -1;
    if (fo < static_cast<i128>(kFoMinHz) || fo > static_cast<i128>(kFoMaxHz))
        return refuse("fo must be 10 to 200 MHz (the REFIN range)");
    set.foHz = static_cast<uint64_t>(fo);
    // This also keeps the fPFD denominator below from being zero.
    if (s.R < 1 || s.R > 1023) return refuse("R must be 1 to 1023");
    set.R = s.R;
    if (o.spacingHz == 0) return refuse("the spacing must be at least 1 Hz");
    if (o.doubler && set.foHz > o.doublerMaxHz)
        return refuse("the reference doubler takes at most " + hzAsMhz(o.doublerMaxHz) + " (dblmax): fo " +
                      hzAsMhz(set.foHz) + " needs doubler=0");

    // fPFD is kept as numerator over denominator, so that a case like 25 MHz / 3 is still exact.
    // Limits are tested as numerator against limit x denominator; with fo at most 200 MHz and R at
    // most 1023, these products stay far inside 64 bits.
    const uint64_t pfdNum = set.foHz * (o.doubler ? 2 : 1);
    const uint64_t pfdDen = static_cast<uint64_t>(set.R) * (o.rdiv2 ? 2 : 1);
    const std::string pfdText = "fPFD " + ratioMhzText(pfdNum, pfdDen);
    if (pfdNum > kPfdIntMaxHz * pfdDen) return refuse(pfdText + " is above 105 MHz: raise R");
    if (pfdNum < kPfdMinHz * pfdDen) return refuse(pfdText + " is below 0.125 MHz: lower R");
    // Only the values stored in the set are reduced. The code below goes on with the unreduced
    // pair, which stands for the same ratio.
    const uint64_t pfdGcd = std::gcd(pfdNum, pfdDen);
    set.pfdNumerator = pfdNum / pfdGcd;
    set.pfdDenominator = pfdDen / pfdGcd;

    // The channel nearest fs + fi.
    if (!usableValue(s.fs) || !usableValue(s.fi)) return refuse("fs + fi is outside " + kRangeText);
    // roundExact counts whole spacings and the product turns them back into Hz. At 433.92 MHz, a
    // 10 kHz spacing gives 43392 steps and hits the frequency exactly, while 25 kHz gives 17357
    // steps, or 433.925 MHz.
    const i128 made = roundExact(s.fs, s.fi, 1000000, o.spacingHz) * static_cast<i128>(o.spacingHz);
    if (made < static_cast<i128>(kOutMinHz) || made > static_cast<i128>(kOutMaxHz))
        return refuse("the channel " + hzAsMhz(made) + " is outside " + kRangeText);
    set.madeHz = static_cast<uint64_t>(made);
    // The request is rounded to 1 mHz without the spacing, so the difference shows what the
    // channel grid cost: +5000000 mHz in the 25 kHz case above.
    set.askedMilliHz = static_cast<int64_t>(roundExact(s.fs, s.fi, 1000000000, 1));
    set.differenceMilliHz = static_cast<int64_t>(made * 1000) - set.askedMilliHz;

    // The smallest output divider that puts the VCO at 3 GHz or above; the
    // output range keeps it within /128 and at most 6 GHz.
    set.vcoHz = set.madeHz;
    // 433.92 MHz is doubled three times to 3471.36 MHz, which gives divider 8. A value below 3 GHz
    // is still below 6 GHz after doubling, so the loop cannot overshoot the VCO's upper limit.
    while (set.vcoHz < kVcoMinHz) {
        set.vcoHz *= 2;
        set.divider *= 2;
    }
    set.feedbackVco = o.feedbackVco;
    // With divided feedback the loop sees at most VCO / 16, even when the output divider is 32, 64
    // or 128. N + F / M has to be worked out for this divider and not for the output's.
    set.loopDivider = o.feedbackVco ? 1 : std::min(set.divider, 16);

    // N + F / M = VCO / (fPFD x the divider in the loop), in lowest terms.
    uint64_t n = set.vcoHz * pfdDen, d = pfdNum * static_cast<uint64_t>(set.loopDivider);
    // Reducing first gives the smallest M that makes the channel exactly. With fo 25 MHz, R 1 and
    // VCO feedback, 3471.36 MHz reduces to 86784 / 625, so N = 138, F = 534 and M = 625.
    const uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    // M has 12 bits, and a channel that needs more is refused, not approximated. 433.920001 MHz at
    // the same 25 MHz would need M 3125000.
    if (d > 4095)
        return refuse("the channel needs M " + std::to_string(d) + " (at most 4095): change the spacing or R");
    // The clamp only protects the narrowing to 32 bits; the range tests below use n / d itself.
    set.N = static_cast<uint32_t>(std::min<uint64_t>(n / d, 0xFFFFFFFFu));
    set.F = static_cast<uint32_t>(n % d);
    // A whole ratio reduces to d = 1, but M may not be below 2. As F is 0 in that case, writing 2
    // leaves the frequency as it is.
    set.M = d < 2 ? 2 : static_cast<uint32_t>(d);
    // Needs both F = 0 and the option. With intn=off, a whole ratio stays fractional-N and is held
    // to that mode's tighter N and fPFD limits.
    set.integerN = set.F == 0 && o.integerN;
    const std::string mode = set.integerN ? "integer-N" : "fractional-N";
    if (!set.integerN && pfdNum > kPfdFracMaxHz * pfdDen)
        return refuse(pfdText + " is above 50 MHz in fractional-N: raise R");
    const uint64_t nMin = set.integerN ? 16 : 19, nMax = set.integerN ? 65535 : 4091;
    const std::string nText = "N " + std::to_string(n / d);
    if (n / d < nMin) return refuse(nText + " is below " + std::to_string(nMin) + " in " + mode + ": raise R");
    if (n / d > nMax) return refuse(nText + " is above " + std::to_string(nMax) + " in " + mode + ": lower R");

    // The band-select clock at most 50 kHz; the VCO-selection timer at
    // about 100 kHz.
    const uint64_t bandDen = kBandSelectClockHz * pfdDen;
    // Rounded up, because a rounded-down divider would leave the clock above 50 kHz. 25 MHz gives
    // 500; the lowest permitted fPFD, 125 kHz, gives 2.5 and so 3, which means BS is never 0.
    const uint64_t band = (pfdNum + bandDen - 1) / bandDen;
    if (band > 1023) return refuse("band select needs fPFD <= 51.15 MHz: raise R");
    set.bandSelect = static_cast<int>(band);
    const uint64_t clockDen = kClockDividerHz * pfdDen;
    // Rounded up as well: 25 MHz gives 250. After the band-select test the result is at most 512,
    // well within the 12 bits of CDIV.
    set.clockDivider = static_cast<int>((pfdNum + clockDen - 1) / clockDen);

    // This one flag drives INT in R0, CPOC and CPL in R1 and LDF in R2. They have to agree, and
    // decodeMax287xSet warns when they do not.
    const uint32_t intN = set.integerN ? 1 : 0;
    const uint32_t mux = static_cast<uint32_t>(o.mux);
    const uint32_t bs = static_cast<uint32_t>(set.bandSelect);
    Max287xRegisters& r = set.registers;
    // The range tests above are what keep the fields apart: N fits its 16 bits and F, being below
    // M, its 12. The shifts mask nothing, so a larger value would spill into the neighbouring
    // field. The low three bits of each word are the register's address.
    r[0] = intN << 31 | set.N << 15 | set.F << 3 | 0u;
    // DB31 is CPOC on the MAX2870 alone and stays 0 on the MAX2871, where the decoder reports it
    // as a reserved bit. CPL is forced to 00 in integer-N whatever the cpl option says.
    r[1] = (chip.max2871 ? 0u : intN) << 31 /* CPOC */ | (set.integerN ? 0u : static_cast<uint32_t>(o.cpl)) << 29 |
           kPhase << 15 | set.M << 3 | 1u;
    // Only the low three bits of the MUX code fit here; the fourth goes to R5 DB18, so a change of
    // muxout can touch both registers.
    r[2] = (pfdNum > kLockDetectSpeedHz * pfdDen ? 1u : 0u) << 31 | static_cast<uint32_t>(o.noise) << 29 |
           (mux & 7u) << 26 | (o.doubler ? 1u : 0u) << 25 | (o.rdiv2 ? 1u : 0u) << 24 |
           static_cast<uint32_t>(set.R) << 14 | 1u << 13 /* REG4DB */ | static_cast<uint32_t>(o.cp) << 9 |
           intN << 8 /* LDF */ | (o.ldp6ns ? 1u : 0u) << 7 | (o.pdPositive ? 1u : 0u) << 6 | 2u;
    r[3] = static_cast<uint32_t>(set.clockDivider) << 3 | 3u;
    // The leading 3 puts 011 into DB31:29, the pattern the decoder expects. BS is split over two
    // fields: 500 is 0x1F4, so 1 goes to DB25:24 and 0xF4 to DB19:12. DIVA takes the power of two,
    // so divider 8 is code 3.
    r[4] = 3u << 29 | (bs >> 8) << 24 | (o.feedbackVco ? 1u : 0u) << 23 |
           static_cast<uint32_t>(log2Of(set.divider)) << 20 | (bs & 0xFFu) << 12 |
           (chip.max2871 && o.mute ? 1u : 0u) << 10 | max287xOutputBits(o) | 4u;
    r[5] = (o.f01 ? 1u : 0u) << 24 | static_cast<uint32_t>(o.ldPin) << 22 | (mux >> 3) << 18 | 5u;
    return {set, {}};
}

// ---------------------------------------------------------------------------
// Words

uint32_t max287xOutputBits(const Max287xOptions& o) {
    // The output switch overrides both enable bits but leaves the power codes and the RFOUTB
    // source in place, so switching back on restores the same outputs.
    const bool b = o.outB != Max287xOutB::off && o.outputOn;
    return (o.outB == Max287xOutB::vco ? 1u : 0u) << 9 | (b ? 1u : 0u) << 8 | static_cast<uint32_t>(o.powerB) << 6 |
           (o.outA && o.outputOn ? 1u : 0u) << 5 | static_cast<uint32_t>(o.powerA) << 3;
}

// Changes the outputs without a new computation; the divider, feedback and band-select fields of
// R4 keep their values. kMax287xOutputMask has to cover DB9:3, every bit max287xOutputBits can
// set, or old bits would be ORed into the new ones. The registers are a copy, so the caller's own
// set is unchanged.
Max287xRegisters max287xWithOutput(Max287xRegisters registers, const Max287xOptions& options) {
    registers[4] = (registers[4] & ~kMax287xOutputMask) | max287xOutputBits(options);
    return registers;
}

// Lists just the registers that differ, from R5 down to R0; equal sets give an empty order. R0 is
// left out when it has not changed, which is the difference from max287xChangeOrder.
std::vector<Max287xLoadWord> max287xChangedOrder(const Max287xRegisters& previous, const Max287xRegisters& next) {
    std::vector<Max287xLoadWord> order;
    for (int i = 5; i >= 0; --i)
        if (previous[static_cast<size_t>(i)] != next[static_cast<size_t>(i)]) order.push_back({i, {}});
    return order;
}

// The index must be 0 to 5 and is not checked. The last member is true for R0 alone.
ChipWord max287xWord(const Max287xRegisters& registers, int index) {
    static const char* const kNames[] = {"R0", "R1", "R2", "R3", "R4", "R5"};
    return ChipWord{registers[static_cast<size_t>(index)], 32, kNames[index], index == 0};
}

// Yields twelve words: R5, a pause, R4 down to R0, a second pause, then R5 down to R0 again. The
// pass number moves the starting register, 4 in the first pass and 5 in the second, and the pause
// belongs to the first word of each pass.
std::vector<Max287xLoadWord> max287xPowerUpOrder() {
    std::vector<Max287xLoadWord> order{{5, {}}};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 4 + pass; i >= 0; --i)
            order.push_back({i, i == 4 + pass ? kMax287xPowerUpPause : std::chrono::milliseconds{0}});
    }
    return order;
}

std::vector<Max287xLoadWord> max287xFullOrder() {
    std::vector<Max287xLoadWord> order;
    for (int i = 5; i >= 0; --i) order.push_back({i, {}});
    return order;
}

// R5 to R1 are sent only where they differ, but R0 is always sent and always last, even when
// nothing has changed. The order is therefore never empty.
std::vector<Max287xLoadWord> max287xChangeOrder(const Max287xRegisters& previous, const Max287xRegisters& next) {
    std::vector<Max287xLoadWord> order;
    for (int i = 5; i >= 1; --i)
        if (previous[static_cast<size_t>(i)] != next[static_cast<size_t>(i)]) order.push_back({i, {}});
    order.push_back({0, {}});
    return order;
}

// The registers are looked up only here, so one order can serve any register set. The pause comes
// from the order entry because the register word itself carries none.
std::vector<SerialWord> max287xSerialWords(const Max287xRegisters& registers,
                                           const std::vector<Max287xLoadWord>& order) {
    std::vector<SerialWord> out;
    for (const Max287xLoadWord& w : order) {
        SerialWord s = max287xWord(registers, w.index).serial();
        s.pauseBefore = w.pauseBefore;
        out.push_back(s);
    }
    return out;
}

std::string max287xOrderText(const std::vector<Max287xLoadWord>& order) {
    std::string out;
    for (const Max287xLoadWord& w : order) {
        // The separator depends on whether out is still empty, so a pause and its register become
        // two items of the list, as in "R5, pause N ms, R4", with no comma in front.
        if (w.pauseBefore.count() != 0) out += (out.empty() ? "" : ", ") + std::string("pause ") +
                                               std::to_string(w.pauseBefore.count()) + " ms";
        out += (out.empty() ? "" : ", ") + std::string("R") + std::to_string(w.index);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

// Limits a table row to one chip. Bits of a row that does not apply stay unknown to the decoder
// and are reported as reserved when set.
enum class Only : uint8_t { both, max2870, max2871 };

// One bit field of a register, with hi and lo both inclusive. The decoder indexes meanings with
// the raw field value, so such an array needs an entry for every code: 2 for one bit, 4 for two, 8
// for three. The text in bits is for display and has to be kept in step with hi and lo.
struct FieldLayout {
    int reg;
    const char* name;
    const char* bits;
    int hi, lo;
    const char* const* meanings;  // one per value, or nullptr
    Only only = Only::both;
};

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kMode[] = {"frac-N", "int-N"};
constexpr const char* kCpl[] = {"off", "10 %", "20 %", "30 %"};
constexpr const char* kCpt[] = {"normal", "long reset", "force source", "force sink"};
constexpr const char* kLds[] = {"fPFD up to 32 MHz", "fPFD above 32 MHz"};
// The exact word "reserved" is more than a label here and in the tables below: the decoder
// compares against it to raise a warning.
constexpr const char* kSdn[] = {"low noise", "reserved", "low spur 1", "low spur 2"};
constexpr const char* kLdp[] = {"10 ns", "6 ns"};
constexpr const char* kPdp[] = {"negative", "positive"};
constexpr const char* kVasShdn[] = {"autoselect on", "autoselect off"};
constexpr const char* kCdm[] = {"none", "fast-lock", "phase adjust", "reserved"};
constexpr const char* kFb[] = {"divided", "fundamental"};
constexpr const char* kDiva[] = {"/1", "/2", "/4", "/8", "/16", "/32", "/64", "/128"};
constexpr const char* kBdiv[] = {"as RFOUTA", "VCO fundamental"};
constexpr const char* kPower[] = {"-4 dBm", "-1 dBm", "+2 dBm", "+5 dBm"};
constexpr const char* kLd[] = {"low", "digital lock detect", "analog lock detect", "high"};
constexpr const char* kVasDly[] = {"00", "reserved", "reserved", "11"};
constexpr const char* kAdcm[] = {"off",   "temperature", "reserved", "reserved",
                                 "VTUNE", "reserved",    "reserved", "reserved"};

constexpr FieldLayout kFieldLayouts[] = {
    {0, "FRAC", "DB14:3", 14, 3, nullptr},
    {0, "N", "DB30:15", 30, 15, nullptr},
    {0, "INT", "DB31", 31, 31, kMode},
    {1, "M", "DB14:3", 14, 3, nullptr},
    {1, "P", "DB26:15", 26, 15, nullptr},
    {1, "CPT", "DB28:27", 28, 27, kCpt},
    {1, "CPL", "DB30:29", 30, 29, kCpl},
    {1, "CPOC", "DB31", 31, 31, kOffOn, Only::max2870},
    {2, "RST", "DB3", 3, 3, kOffOn},
    {2, "TRI", "DB4", 4, 4, kOffOn},
    {2, "SHDN", "DB5", 5, 5, kOffOn},
    {2, "PDP", "DB6", 6, 6, kPdp},
    {2, "LDP", "DB7", 7, 7, kLdp},
    {2, "LDF", "DB8", 8, 8, kMode},
    {2, "CP", "DB12:9", 12, 9, nullptr},
    {2, "REG4DB", "DB13", 13, 13, kOffOn},
    {2, "R", "DB23:14", 23, 14, nullptr},
    {2, "RDIV2", "DB24", 24, 24, kOffOn},
    {2, "DBR", "DB25", 25, 25, kOffOn},
    {2, "MUX[2:0]", "DB28:26", 28, 26, nullptr},
    {2, "SDN", "DB30:29", 30, 29, kSdn},
    {2, "LDS", "DB31", 31, 31, kLds},
    {3, "CDIV", "DB14:3", 14, 3, nullptr},
    {3, "CDM", "DB16:15", 16, 15, kCdm},
    {3, "MUTEDEL", "DB17", 17, 17, kOffOn, Only::max2871},
    {3, "CSM", "DB18", 18, 18, kOffOn, Only::max2871},
    {3, "VAS_TEMP", "DB24", 24, 24, kOffOn},
    {3, "VAS_SHDN", "DB25", 25, 25, kVasShdn},
    {3, "VCO", "DB31:26", 31, 26, nullptr},
    {4, "APWR", "DB4:3", 4, 3, kPower},
    {4, "RFA_EN", "DB5", 5, 5, kOffOn},
    {4, "BPWR", "DB7:6", 7, 6, kPower},
    {4, "RFB_EN", "DB8", 8, 8, kOffOn},
    {4, "BDIV", "DB9", 9, 9, kBdiv},
    {4, "MTLD", "DB10", 10, 10, kOffOn, Only::max2871},
    {4, "SDVCO", "DB11", 11, 11, kOffOn, Only::max2871},
    {4, "BS[7:0]", "DB19:12", 19, 12, nullptr},
    {4, "DIVA", "DB22:20", 22, 20, kDiva},
    {4, "FB", "DB23", 23, 23, kFb},
    {4, "BS[9:8]", "DB25:24", 25, 24, nullptr},
    {4, "SDREF", "DB26", 26, 26, kOffOn, Only::max2871},
    {4, "SDDIV", "DB27", 27, 27, kOffOn, Only::max2871},
    {4, "SDLDO", "DB28", 28, 28, kOffOn, Only::max2871},
    {4, "DB31:29", "DB31:29", 31, 29, nullptr},
    {5, "ADCM", "DB5:3", 5, 3, kAdcm, Only::max2871},
    {5, "ADCS", "DB6", 6, 6, kOffOn, Only::max2871},
    {5, "MUX[3]", "DB18", 18, 18, nullptr},
    {5, "LD", "DB23:22", 23, 22, kLd},
    {5, "F01", "DB24", 24, 24, kOffOn},
    {5, "SDPLL", "DB25", 25, 25, kOffOn, Only::max2871},
    {5, "VAS_DLY", "DB30:29", 30, 29, kVasDly, Only::max2871},
};


}  // namespace

// The register is chosen by the word's own address bits, not by the caller. Addresses 6 and 7
// return early with a warning and no fields.
Max287xDecodedWord decodeMax287xWord(const Max287xChip& chip, uint32_t word) {
    Max287xDecodedWord out;
    const int reg = static_cast<int>(word & 7u);
    if (reg > 5) {
        out.warnings.push_back(reg == 6 ? std::string("address 6 is the read-back request, not a register written")
                                        : std::string("address 7 names no register"));
        return out;
    }
    out.index = reg;
    const std::string tag = "R" + std::to_string(reg) + ": ";
    // Gathers the bits accounted for, starting with the three address bits; whatever is set
    // outside it at the end is reported as reserved.
    uint32_t known = 7u;
    for (const FieldLayout& f : kFieldLayouts) {
        if (f.reg != reg || (f.only == Only::max2870 && chip.max2871) || (f.only == Only::max2871 && !chip.max2871))
            continue;
        const uint32_t v = bitsOf(word, f.hi, f.lo);
        // A field at 14..3 gives (2 << 11) - 1 = 0xFFF, shifted to 0x7FF8. Starting from 2 and not
        // 1 means the shift count is the width less one.
        known |= ((2u << (f.hi - f.lo)) - 1u) << f.lo;
        std::string meaning = f.meanings != nullptr ? f.meanings[v] : "";
        // In hundredths of a mA: code 7 gives 8 x 32 = 256, shown as 2.56.
        if (std::string_view(f.name) == "CP") meaning = decimalText((v + 1) * 32, 2) + " mA at RSET 5.1 kOhm";
        if (meaning == "reserved") out.warnings.push_back(tag + f.name + " code " + std::to_string(v) + " is reserved");
        out.fields.push_back({f.name, f.bits, v, meaning});
    }
    if ((word & ~known) != 0) out.warnings.push_back(tag + "reserved bits " + hexText(word & ~known) + " are set");
    // The result of findField is dereferenced directly, so the name must be a field that this
    // register has on both chips. That is why each test below checks reg before calling value.
    const auto value = [&](std::string_view name) { return findField(out, name)->value; };
    auto warn = [&](const std::string& text) { out.warnings.push_back(tag + text); };
    if (reg == 2 && value("R") == 0) warn("R is 0 (1..1023)");
    if (reg == 4 && value("DB31:29") != 3) warn("DB31:29 is " + std::to_string(value("DB31:29")) + ", not 011");
    // Zero in one half is normal, for instance BS 256 has 0 in its low eight bits, so both halves
    // have to be 0.
    if (reg == 4 && value("BS[9:8]") == 0 && value("BS[7:0]") == 0) warn("BS is 0 (1..1023)");
    if (reg == 3 && value("CDIV") == 0) warn("CDIV is 0 (1..4095)");
    return out;
}

// The pointer leads into decoded.fields and is valid only as long as that object lives unchanged;
// nullptr when the register has no such field on this chip.
const Max287xField* findField(const Max287xDecodedWord& decoded, std::string_view name) {
    for (const Max287xField& f : decoded.fields)
        if (name == f.name) return &f;
    return nullptr;
}

// Each word is first checked alone, then the fields are compared across registers, and last the
// frequencies are worked out from foHz. Fields are read by position in the array, so a word with a
// wrong address is reported but still read as the register its place stands for.
Max287xDecodedSet decodeMax287xSet(const Max287xChip& chip, const Max287xRegisters& r, uint64_t foHz) {
    Max287xDecodedSet out;
    for (int i = 0; i < 6; ++i) {
        const Max287xDecodedWord w = decodeMax287xWord(chip, r[static_cast<size_t>(i)]);
        if (w.index != i)
            out.warnings.push_back("R" + std::to_string(i) + ": the address bits say " +
                                   std::to_string(r[static_cast<size_t>(i)] & 7u));
        out.warnings.insert(out.warnings.end(), w.warnings.begin(), w.warnings.end());
    }
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };
    out.integerN = bitsOf(r[0], 31, 31) != 0;
    out.N = bitsOf(r[0], 30, 15);
    out.F = bitsOf(r[0], 14, 3);
    out.M = bitsOf(r[1], 14, 3);
    const uint32_t cpl = bitsOf(r[1], 30, 29);
    out.R = static_cast<int>(bitsOf(r[2], 23, 14));
    out.rdiv2 = bitsOf(r[2], 24, 24) != 0;
    out.doubler = bitsOf(r[2], 25, 25) != 0;
    const bool ldf = bitsOf(r[2], 8, 8) != 0;
    const bool lds = bitsOf(r[2], 31, 31) != 0;
    out.clockDivider = static_cast<int>(bitsOf(r[3], 14, 3));
    out.divider = 1 << bitsOf(r[4], 22, 20);
    out.feedbackVco = bitsOf(r[4], 23, 23) != 0;
    out.bandSelect = static_cast<int>(bitsOf(r[4], 25, 24) << 8 | bitsOf(r[4], 19, 12));
    const std::string mode = out.integerN ? "integer-N" : "fractional-N";

    if (out.integerN != ldf) warn(std::string("LDF is ") + (ldf ? "integer-N" : "fractional-N") + " in " + mode);
    if (out.integerN && cpl != 0) warn("CPL is not 00 in integer-N");
    if (!out.integerN && cpl == 0) warn("CPL is 00 in fractional-N");
    if (!chip.max2871 && (bitsOf(r[1], 31, 31) != 0) != out.integerN)
        warn(std::string("CPOC is ") + (out.integerN ? "off" : "on") + " in " + mode);
    const uint32_t nMin = out.integerN ? 16 : 19, nMax = out.integerN ? 65535 : 4091;
    if (out.N < nMin || out.N > nMax) warn(outsideRangeText("N", out.N, nMin, nMax) + " in " + mode);
    if (!out.integerN && out.M < 2) warn("M " + std::to_string(out.M) + " is below 2");
    // F is compared only with a usable M, so an M of 0 or 1 raises one warning and not two.
    if (!out.integerN && out.M >= 2 && out.F >= out.M)
        warn("FRAC " + std::to_string(out.F) + " is not below M " + std::to_string(out.M));

    // Any of these zeros would leave no meaningful frequency or a zero denominator. The fields and
    // warnings gathered so far are returned, and the frequency results keep their initial values.
    if (out.R == 0 || foHz == 0 || (!out.integerN && out.M == 0)) return out;
    const uint64_t pfdNum = foHz * (out.doubler ? 2 : 1);
    const uint64_t pfdDen = static_cast<uint64_t>(out.R) * (out.rdiv2 ? 2 : 1);
    const uint64_t pg = std::gcd(pfdNum, pfdDen);
    out.pfdNumerator = pfdNum / pg;
    out.pfdDenominator = pfdDen / pg;
    // VCO = fPFD x (N + F / M) x the divider in the loop; RFOUTA = VCO / DIVA.
    const uint64_t loop = out.feedbackVco ? 1 : static_cast<uint64_t>(std::min(out.divider, 16));
    // In integer-N the modulus counts as 1 and F as 0, so values left over in those fields do not
    // affect the result.
    const u128 mod = out.integerN ? 1 : out.M;
    const u128 ratio = static_cast<u128>(out.N) * mod + (out.integerN ? 0 : out.F);
    // 128 bits are needed because the milli-Hz results multiply this by 1000: a 400 MHz fPFD
    // numerator with the largest N, M and a loop divider of 16 would then pass the 64-bit range.
    const u128 vcoNum = static_cast<u128>(pfdNum) * ratio * loop;
    const u128 vcoDen = static_cast<u128>(pfdDen) * mod;
    const u128 den = vcoDen * static_cast<u128>(out.divider);
    // Euclid's algorithm on the 128-bit pair. With 25 MHz, N 138, F 534, M 625 and divider 8,
    // 2169600000000 / 5000 reduces to 433920000 / 1. If N and F are both 0, the divisor is den
    // itself and the result 0 / 1.
    u128 a = vcoNum, b = den;
    while (b != 0) {
        const u128 t = a % b;
        a = b;
        b = t;
    }
    if (a == 0) a = 1;
    out.madeNumerator = static_cast<uint64_t>(vcoNum / a);
    out.madeDenominator = static_cast<uint64_t>(den / a);
    // Rounding happens only here, from the exact ratio; the limit tests below use the fractions
    // and not these rounded values.
    out.madeMilliHz = static_cast<int64_t>(roundRatio(vcoNum * 1000, den));
    out.vcoMilliHz = static_cast<int64_t>(roundRatio(vcoNum * 1000, vcoDen));

    if (pfdNum > (out.integerN ? kPfdIntMaxHz : kPfdFracMaxHz) * pfdDen)
        warn("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above " + (out.integerN ? "105" : "50") + " MHz in " + mode);
    if (lds != (pfdNum > kLockDetectSpeedHz * pfdDen))
        warn(std::string("LDS is ") + (lds ? "1" : "0") + " at fPFD " + ratioMhzText(pfdNum, pfdDen));
    // BS 0 is left out since decodeMax287xWord has already reported it.
    if (out.bandSelect != 0 && pfdNum > kBandSelectClockHz * static_cast<uint64_t>(out.bandSelect) * pfdDen)
        warn("the band-select clock fPFD / BS is above 50 kHz");
    // Cross-multiplied, so a VCO at exactly 3000 or 6000 MHz raises no warning.
    if (vcoNum < static_cast<u128>(kVcoMinHz) * vcoDen || vcoNum > static_cast<u128>(kVcoMaxHz) * vcoDen)
        warn("the VCO at " + decimalText(out.vcoMilliHz, 9) + " MHz is outside 3000-6000 MHz");
    if (vcoNum < static_cast<u128>(kOutMinHz) * den || vcoNum > static_cast<u128>(kOutMaxHz) * den)
        warn("RFOUTA is outside the " + std::string(chip.name) + "'s " + kRangeText);
    return out;
}

}  // namespace rl
