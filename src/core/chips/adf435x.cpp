/*
 * Turns settings and --chip keys into the six register words of an ADF4350 or ADF4351, picks the
 * words to send, and reads words back into fields and frequencies. parseAdf435xKeys gives the
 * options, computeAdf435x finds the channel in whole-number ratios and packs the registers, and
 * the load and hop functions order the words from R5 down to R0. Decoding goes the other way from
 * its own field table, so a change of bit layout has to be made both there and in the packing.
 * What differs between the two chips comes from the rows of kChips.
 */
#include "core/chips/adf435x.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/chips/chip_table.h"
#include "core/chips/exact_hz.h"

namespace rl {

namespace {

// The keys both chips take. The charge-pump default is code 7, 2.5 mA, as
// the Linux driver writes without a device tree (the 0.3125 mA per code
// assumes the evaluation board's RSET, which no source states). The R5
// DB20:19 value 11 is what ADI's own driver and evaluation words write; the
// datasheet sentence behind it was not seen, hence a key.
constexpr ChipKey kKeys[] = {
    {"spacing", "HZ", "10k", "the channel step at the RF output"},
    {"doubler", "0|1", "0", "the reference doubler before R (R2 DB25)"},
    {"rdiv2", "0|1", "0", "the divide-by-2 after R (R2 DB24)"},
    {"cp", "0..15", "7", "charge-pump current code: (code + 1) x 0.3125 mA"},
    {"ldp", "10|6", "10", "lock-detect precision, ns (R2 DB7)"},
    {"muxout", "dld|tristate|high|low|rdiv|ndiv|ald", "dld", "what the MUXOUT pin shows (R2 DB28:26)"},
    {"output", "on|off", "on", "the output switch: off mutes the RF output and AUX (R4 DB5, DB8)"},
    {"power", "-4|-1|2|5", "5", "RF output power, dBm"},
    {"aux", "off|divided|vco", "off", "the auxiliary output: off, the divided output or the VCO"},
    {"auxpower", "-4|-1|2|5", "-4", "auxiliary output power, dBm"},
    {"noise", "low-noise|low-spur", "low-noise", "noise mode (R2 DB30:29)"},
    {"r5res", "0|3", "3", "R5 DB20:19", true},
};
// The ADF4351's keys: those and the highest fPFD of an integer channel,
// which no source here confirms (32 MHz, the fractional maximum, changes
// nothing).
constexpr auto kAdf4351Keys = [] {
    // Sized from kKeys, so a key added there reaches both chips. The extra entry must stay the
    // last one, as back() fills it.
    std::array<ChipKey, std::size(kKeys) + 1> keys{};
    std::copy(std::begin(kKeys), std::end(kKeys), keys.begin());
    keys.back() = {"pfdmax_int", "HZ", "32M", "the highest fPFD of an integer channel (FRAC = 0)", true};
    return keys;
}();

// The R2 DB28:26 code of each muxout= word, in the key's order.
constexpr int kMuxoutCodes[] = {6, 0, 1, 2, 3, 4, 5};

constexpr Settings kDefaults{433.92, 0.0, 25.0, 1, 0.1f, 1.0f, 632, 1};

const Adf435xChip kChips[] = {
    {"adf4350", 137500000, 4400000000, 16, 3000000000, false, kDefaults, kKeys},
    {"adf4351", 35000000, 4400000000, 64, 3600000000, true, kDefaults, kAdf4351Keys},
};

// The VCO's top is twice this, 4.4 GHz. The range is one octave, so doubling a lower output
// frequency cannot jump over it.
constexpr uint64_t kVcoMinHz = 2200000000;
constexpr uint64_t kPfdMaxHz = 32000000;
constexpr uint64_t kPfdIntMaxKeyHz = 250000000;  // pfdmax_int at most: fo's maximum
constexpr uint64_t kDoublerRefMaxHz = 30000000;  // REFIN with the doubler on, both datasheets
constexpr uint64_t kBandSelectClockHz = 125000;
constexpr uint64_t kBandSelectHighClockHz = 500000;  // the ADF4351's high mode
constexpr uint64_t kFoMaxHz = 250000000;
constexpr int kClockDivider = 150;
constexpr int kPhase = 1;

// The fastest serial clock: 20 MHz, the limit the kernel's device-tree
// binding of both chips gives for spi-max-frequency.
constexpr unsigned long kAdf435xMaxClockHz = 20000000;

std::string rangeText(const Adf435xChip& chip) {
    return decimalText(chip.rfMinHz, 6) + "-" + decimalText(chip.rfMaxHz, 6) + " MHz";
}

}  // namespace

// The 2200 to 4400, 32, 250 and 30 MHz in these texts are written out and not taken from the
// constants above, so a changed limit has to be changed here too.
ChipListing adf435xListing(const Adf435xChip& c) {
    std::vector<std::string> ranges;
    ranges.push_back("RF out " + mhzText(static_cast<double>(c.rfMinHz) / 1e6) + " to " +
                     mhzText(static_cast<double>(c.rfMaxHz) / 1e6) + " (VCO 2200 to 4400 MHz, RF divider 1.." +
                     std::to_string(c.rfDividerMax) + ")");
    ranges.push_back(std::string("R 1..1023, fPFD up to 32 MHz") +
                     (c.adf4351Bits ? " (an integer channel up to pfdmax_int)" : "") +
                     ", MOD 2..4095; prescaler 4/5 up to a VCO of " +
                     mhzText(static_cast<double>(c.prescaler45MaxHz) / 1e6) + ", 8/9 above");
    ranges.push_back("fo up to 250 MHz, up to 30 MHz with the doubler on");
    return {c.name, upperName(c.name), "fractional-N with an integrated VCO, six 32-bit registers R0..R5", ranges, c.keys,
            c.defaults, kAdf435xMaxClockHz};
}

std::span<const Adf435xChip> adf435xChips() { return kChips; }

// Lowers the asked name but not the table's, so names in kChips must be in lower case. The pointer
// leads into that static table and stays valid; nullptr means no such chip.
const Adf435xChip* adf435xChipNamed(std::string_view name) {
    for (const Adf435xChip& chip : kChips) {
        const std::string_view n = chip.name;
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
            }))
            return &chip;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Keys



Adf435xOptionsResult parseAdf435xKeys(const Adf435xChip& chip, std::span<const ChipKeyValue> keys,
                                      KeyOfAnyChip keyOfAnyChip) {
    // A key that is not given leaves its member as Adf435xOptions constructs it. The default texts
    // in the key table are not read here, so the two have to agree.
    Adf435xOptions o;
    auto fail = [&](const std::string& text) {
        return Adf435xOptionsResult{std::nullopt, std::string("--chip=") + chip.name + ": " + text};
    };
    std::vector<std::string_view> seen;
    for (const ChipKeyValue& kv : keys) {
        std::string error;
        const ChipKey* key = takeChipKey(chip.name, chip.keys, kv, keyOfAnyChip, seen, error);
        if (key == nullptr) return fail(error);
        const std::string_view name = key->name;
        const std::string bad = valueNotTakenText(kv.name, kv.value, key->values);
        if (name == "spacing") {
            const auto hz = parseHz(kv.value);
            // Zero is refused because computeAdf435x rounds the channel to multiples of the
            // spacing. The frequency keys word their own message, as the table's "HZ" would tell
            // the user too little.
            if (!hz || *hz == 0 || *hz > 4400000000u)
                return fail(valueNotTakenText(kv.name, kv.value, "whole Hz up to 4400M (as 10k or 12.5k)"));
            o.spacingHz = *hz;
        } else if (name == "pfdmax_int") {
            const auto hz = parseHz(kv.value);
            // Starting at 32 MHz means that this key can raise the limit for integer channels but
            // not lower it.
            if (!hz || *hz < kPfdMaxHz || *hz > kPfdIntMaxKeyHz)
                return fail(valueNotTakenText(kv.name, kv.value, "whole Hz from 32M to 250M (as 50M)"));
            o.pfdIntMaxHz = *hz;
        } else if (name == "cp") {
            const std::string& v = kv.value;
            const bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            // The order matters: stoi is reached with one or two digits, so it can neither throw
            // nor overflow. "07" passes as 7.
            if (v.empty() || v.size() > 2 || !digits || std::stoi(v) > 15)
                return fail(bad);
            o.cp = std::stoi(v);
        } else {
            // From here on the position of the word in the key's values is the meaning, so
            // reordering a list in kKeys changes what is written. For power, "-4|-1|2|5" makes 5
            // dBm code 3, which goes into R4 as it is; the aux words must follow the order of
            // Adf435xAux.
            const int i = wordIndex(key->values, kv.value);
            if (i < 0) return fail(bad);
            // A new word key needs a branch in this chain: without one it would be accepted and
            // have no effect.
            if (name == "doubler") o.doubler = i == 1;
            else if (name == "rdiv2") o.rdiv2 = i == 1;
            else if (name == "ldp") o.ldp6ns = i == 1;
            else if (name == "muxout") o.muxout = kMuxoutCodes[i];
            else if (name == "output") o.rfOn = i == 0;
            else if (name == "power") o.power = i;
            else if (name == "aux") o.aux = static_cast<Adf435xAux>(i);
            else if (name == "auxpower") o.auxPower = i;
            else if (name == "noise") o.lowSpur = i == 1;
            else if (name == "r5res") o.r5Reserved = i == 1 ? 3 : 0;
        }
    }
    return {o, {}};
}

// ---------------------------------------------------------------------------
// The computation

Adf435xResult computeAdf435x(const Adf435xChip& chip, const Settings& s, const Adf435xOptions& o) {
    // A refusal carries no set, so the caller does not get a half-filled one.
    auto refuse = [&](std::string text) { return Adf435xResult{std::nullopt, std::string(chip.name) + ": " + text}; };
    Adf435xSet set;

    // MHz to whole Hz: 25.0 becomes 25000000. An unusable value becomes -1, so that the one range
    // check below refuses it as well.
    const i128 fo = usableValue(s.fo) ? roundExact(s.fo, 0.0, 1000000, 1) : -1;
    if (fo < 1 || fo > static_cast<i128>(kFoMaxHz)) return refuse("fo must be 1 Hz to 250 MHz");
    set.foHz = static_cast<uint64_t>(fo);
    if (s.R < 1 || s.R > 1023) return refuse("R must be 1 to 1023");
    set.R = s.R;
    if (o.spacingHz == 0) return refuse("the spacing must be at least 1 Hz");

    if (o.doubler && set.foHz > kDoublerRefMaxHz)
        return refuse("fo " + hzAsMhz(static_cast<i128>(set.foHz)) + " is above the doubler's 30 MHz: set doubler=0");
    // fPFD stays a fraction, since fo / R need not be whole: 25 MHz with R = 3 has no exact value
    // in Hz. The limits below are compared by multiplying with the denominator, which avoids
    // rounding.
    const uint64_t pfdNum = set.foHz * (o.doubler ? 2 : 1);
    const uint64_t pfdDen = static_cast<uint64_t>(set.R) * (o.rdiv2 ? 2 : 1);
    // Above 32 MHz an integer channel only, up to pfdmax_int.
    const uint64_t pfdIntMax = std::max(kPfdMaxHz, o.pfdIntMaxHz);
    if (pfdNum > pfdIntMax * pfdDen) {
        if (pfdIntMax == kPfdMaxHz) return refuse("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above 32 MHz: raise R");
        return refuse("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above pfdmax_int " + hzAsMhz(static_cast<i128>(pfdIntMax)) +
                      ": raise R");
    }
    // The set gets the fraction in lowest terms, while the steps below go on with pfdNum and
    // pfdDen unreduced.
    const uint64_t pfdGcd = std::gcd(pfdNum, pfdDen);
    set.pfdNumerator = pfdNum / pfdGcd;
    set.pfdDenominator = pfdDen / pfdGcd;

    // The channel nearest fs + fi.
    if (!usableValue(s.fs) || !usableValue(s.fi)) return refuse("fs + fi is outside " + rangeText(chip));
    // The grid of channels starts at 0 Hz, not at the chip's lowest frequency. With a spacing of
    // 10 kHz, 433.924 MHz is 43392.4 steps, which rounds to 43392 and gives 433.92 MHz.
    const i128 made = roundExact(s.fs, s.fi, 1000000, o.spacingHz) * static_cast<i128>(o.spacingHz);
    if (made < static_cast<i128>(chip.rfMinHz) || made > static_cast<i128>(chip.rfMaxHz))
        return refuse("the channel " + hzAsMhz(made) + " is outside " + rangeText(chip));
    set.madeHz = static_cast<uint64_t>(made);
    // Taken after the range check, so the value fits in 64 bits. The difference is made minus
    // asked: 433.92 MHz for an asked 433.924 gives -4000000 mHz.
    set.askedMilliHz = static_cast<int64_t>(roundExact(s.fs, s.fi, 1000000000, 1));
    set.differenceMilliHz = static_cast<int64_t>(made * 1000) - set.askedMilliHz;

    // The smallest RF divider that puts the VCO at 2.2 GHz or above; the
    // output range keeps it within the chip's dividers and below 4.4 GHz.
    set.vcoHz = set.madeHz;
    // 433.92 MHz doubles three times to 3471.36 MHz, hence a divider of 8. The range check above
    // also keeps out a zero, with which this loop would not end.
    while (set.vcoHz < kVcoMinHz) {
        set.vcoHz *= 2;
        set.rfDivider *= 2;
    }
    // 137.5 MHz x 16 is 2200 MHz and 35 MHz x 64 is 2240 MHz, so neither row of kChips gets here.
    // It guards against a row whose lowest frequency and largest divider do not fit together.
    if (set.rfDivider > chip.rfDividerMax)
        return refuse("the channel needs an RF divider above " + std::to_string(chip.rfDividerMax));
    // A VCO exactly at the limit keeps 4/5; decodeAdf435xSet draws the line at the same place. The
    // choice decides the smallest INT allowed below.
    set.prescaler89 = set.vcoHz > chip.prescaler45MaxHz;

    // VCO / fPFD = INT + FRAC / MOD in lowest terms.
    uint64_t n = set.vcoHz * pfdDen, d = pfdNum;
    const uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    // In lowest terms a denominator above 1 means a fractional channel. This can be known only
    // after the reduction, so the check on fPFD above lets such a channel pass up to pfdmax_int
    // and this one stops it at 32 MHz.
    if (d > 1 && pfdNum > kPfdMaxHz * pfdDen)
        return refuse("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above 32 MHz for a fractional channel: raise R");
    if (d > 4095)
        return refuse("the channel needs MOD " + std::to_string(d) + " (at most 4095): change the spacing or R");
    const uint64_t intMin = set.prescaler89 ? 75 : 23;
    if (n / d < intMin)
        return refuse("INT " + std::to_string(n / d) + " is below " + std::to_string(intMin) + " with the " +
                      (set.prescaler89 ? "8/9" : "4/5") + " prescaler: raise R");
    if (n / d > 65535) return refuse("INT " + std::to_string(n / d) + " is above 65535: lower R");
    set.INT = static_cast<uint32_t>(n / d);
    set.FRAC = static_cast<uint32_t>(n % d);
    // An integer channel leaves d = 1, below the smallest MOD the chip takes. With FRAC = 0 the
    // value does not change the frequency, so 2 is written.
    set.MOD = d < 2 ? 2 : static_cast<uint32_t>(d);
    set.integerN = set.FRAC == 0;

    // The band-select clock at most 125 kHz; above 31.875 MHz of fPFD the
    // divider's 255 is not enough, and the ADF4351's high mode (up to
    // 500 kHz) takes ceil(fPFD / 500 kHz): whether high mode allows a
    // divider as large as 255 is not confirmed, and this one is what the
    // 500 kHz needs either way.
    const auto bandFor = [&](uint64_t clockHz) {
        const uint64_t den = clockHz * pfdDen;
        // Rounds up, so the clock does not exceed clockHz: 25 MHz over 125 kHz gives 200.
        return (pfdNum + den - 1) / den;
    };
    uint64_t band = bandFor(kBandSelectClockHz);
    // At an fPFD of 50 MHz the first divider would be 400; high mode brings it to 100. The ADF4350
    // has no such mode and is refused below.
    if (band > 255 && chip.adf4351Bits) {
        band = bandFor(kBandSelectHighClockHz);
        set.bandSelectHigh = true;
    }
    if (band > 255)
        return refuse("fPFD " + ratioMhzText(pfdNum, pfdDen) + " needs a band-select divider above 255: raise R");
    set.bandSelect = static_cast<int>(band);

    const uint32_t intN = set.integerN ? 1 : 0;
    Adf435xRegisters& r = set.registers;
    // In all six words the low three bits are the register's number. The values are not masked, so
    // the range checks above are what keeps a field out of its neighbour. INT 138 and FRAC 534
    // give 0x00450000 | 0x10B0 = 0x004510B0.
    r[0] = set.INT << 15 | set.FRAC << 3 | 0u;
    r[1] = (set.prescaler89 ? 1u : 0u) << 27 | static_cast<uint32_t>(kPhase) << 15 | set.MOD << 3 | 1u;
    // The option codes are shifted in unmasked too, so options built without parseAdf435xKeys must
    // keep to its ranges: a muxout of 8 would land in the noise mode at DB29.
    r[2] = (o.lowSpur ? 3u : 0u) << 29 | static_cast<uint32_t>(o.muxout) << 26 | (o.doubler ? 1u : 0u) << 25 |
           (o.rdiv2 ? 1u : 0u) << 24 | static_cast<uint32_t>(set.R) << 14 | 1u << 13 /* double buffer */ |
           static_cast<uint32_t>(o.cp) << 9 | intN << 8 /* LDF */ | (o.ldp6ns ? 1u : 0u) << 7 |
           1u << 6 /* PD polarity positive */ | 2u;
    // The high mode, ABP and charge-cancel bits stay 0 on the ADF4350, where the decoder counts
    // them as reserved.
    r[3] = (set.bandSelectHigh ? 1u : 0u) << 23 | (chip.adf4351Bits ? intN : 0u) << 22 /* ABP 3 ns */ |
           (chip.adf4351Bits ? intN : 0u) << 21 /* charge cancel */ | static_cast<uint32_t>(kClockDivider) << 3 | 3u;
    // The feedback comes from the VCO ahead of the RF divider, which is why INT and FRAC were
    // computed from vcoHz and not from madeHz. The divider is written as its power of two: 8
    // becomes code 3.
    r[4] = 1u << 23 /* feedback fundamental */ | static_cast<uint32_t>(log2Of(set.rfDivider)) << 20 |
           static_cast<uint32_t>(set.bandSelect) << 12 | 1u << 10 /* mute till lock detect */ |
           adf435xOutputBits(o) | 4u;
    r[5] = 1u << 22 /* LD pin: digital lock detect */ | static_cast<uint32_t>(o.r5Reserved) << 19 | 5u;
    return {set, {}};
}

// ---------------------------------------------------------------------------
// Words

uint32_t adf435xOutputBits(const Adf435xOptions& o) {
    // output=off clears both enable bits but keeps the power codes and the AUX select. With power
    // code 3 and AUX off at code 0 the result is 0x38 when on and 0x18 when muted.
    const bool aux = o.aux != Adf435xAux::off && o.rfOn;
    return (o.aux == Adf435xAux::vco ? 1u : 0u) << 9 | (aux ? 1u : 0u) << 8 | static_cast<uint32_t>(o.auxPower) << 6 |
           (o.rfOn ? 1u : 0u) << 5 | static_cast<uint32_t>(o.power) << 3;
}

Adf435xRegisters adf435xWithOutput(Adf435xRegisters registers, const Adf435xOptions& options) {
    // Changes R4 alone and leaves its divider and band-select bits as they were. The mask has to
    // cover DB9:3, what adf435xOutputBits can set, or old bits would stay mixed with the new ones.
    registers[4] = (registers[4] & ~kAdf435xOutputMask) | adf435xOutputBits(options);
    return registers;
}

// Unlike adf435xHop, this leaves out an R0 that did not change, and equal sets give an empty list.
std::vector<ChipWord> adf435xChanged(const Adf435xRegisters& previous, const Adf435xRegisters& next) {
    std::vector<ChipWord> words;
    for (int i = 5; i >= 0; --i)
        if (previous[static_cast<size_t>(i)] != next[static_cast<size_t>(i)]) words.push_back(adf435xWord(next, i));
    return words;
}

// index must be 0..5, as it is used unchecked on both arrays. R0 is marked as the trigger because
// writing it is what starts the move to a new frequency.
ChipWord adf435xWord(const Adf435xRegisters& registers, int index) {
    static const char* const kNames[] = {"R0", "R1", "R2", "R3", "R4", "R5"};
    return ChipWord{registers[static_cast<size_t>(index)], 32, kNames[index], index == 0};
}

std::vector<ChipWord> adf435xFullLoad(const Adf435xRegisters& registers) {
    std::vector<ChipWord> words;
    // R0 goes last: its write starts the VCO's band selection, which needs the other registers
    // already in place.
    for (int i = 5; i >= 0; --i) words.push_back(adf435xWord(registers, i));
    return words;
}

std::vector<int> adf435xHopOrder(const Adf435xRegisters& previous, const Adf435xRegisters& next) {
    std::vector<int> order;
    for (int i = 5; i >= 1; --i)
        if (previous[static_cast<size_t>(i)] != next[static_cast<size_t>(i)]) order.push_back(i);
    // R0 is sent even when it is unchanged, because the chip holds fields such as MOD and R back
    // until R0 is written. A change of MOD alone gives 1, 0; equal sets give just 0.
    order.push_back(0);
    return order;
}

std::vector<ChipWord> adf435xHop(const Adf435xRegisters& previous, const Adf435xRegisters& next) {
    std::vector<ChipWord> words;
    for (int i : adf435xHopOrder(previous, next)) words.push_back(adf435xWord(next, i));
    return words;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

constexpr const char* kOffOn[] = {"off", "on"};
constexpr const char* kPower[] = {"-4 dBm", "-1 dBm", "+2 dBm", "+5 dBm"};

// hi and lo do the work, and bits is the same range as text for display, so the two must agree.
// meanings is indexed by the field's value without a check and needs an entry for each code: four
// for a two-bit field. The exact text "reserved" makes the decoder warn.
struct FieldLayout {
    int reg;
    const char* name;
    const char* bits;
    int hi, lo;
    const char* const* meanings;  // one per value, or nullptr
    bool adf4351Only = false;
};

constexpr const char* kPrescaler[] = {"4/5", "8/9"};
constexpr const char* kPolarity[] = {"negative", "positive"};
constexpr const char* kLdp[] = {"10 ns", "6 ns"};
constexpr const char* kLdf[] = {"fractional-N", "integer-N"};
constexpr const char* kMuxout[] = {"three-state",      "DVDD",           "DGND", "R-counter output", "N-divider output",
                                   "analog lock detect", "digital lock detect", "reserved"};
constexpr const char* kNoise[] = {"low noise", "reserved", "reserved", "low spur"};
constexpr const char* kClockMode[] = {"off", "fast-lock", "resync", "reserved"};
constexpr const char* kAbp[] = {"6 ns", "3 ns"};
constexpr const char* kLowHigh[] = {"low", "high"};
// Serves both AUX select and feedback, where a set bit stands for the undivided VCO.
constexpr const char* kFeedback[] = {"divided", "fundamental"};
constexpr const char* kRfDivider[] = {"/1", "/2", "/4", "/8", "/16", "/32", "/64", "reserved"};
constexpr const char* kLdPin[] = {"low", "digital lock detect", "low", "high"};

// A bit without a row here is reported as reserved when it is set, and so is an ADF4351 row's bit
// on the ADF4350. The decoder looks some rows up by name, such as "MOD", "R" and "RF divider", so
// renaming one means changing those lookups too.
constexpr FieldLayout kFieldLayouts[] = {
    {0, "FRAC", "DB14:3", 14, 3, nullptr},
    {0, "INT", "DB30:15", 30, 15, nullptr},
    {1, "MOD", "DB14:3", 14, 3, nullptr},
    {1, "PHASE", "DB26:15", 26, 15, nullptr},
    {1, "prescaler", "DB27", 27, 27, kPrescaler},
    {1, "phase adjust", "DB28", 28, 28, kOffOn, true},
    {2, "counter reset", "DB3", 3, 3, kOffOn},
    {2, "CP three-state", "DB4", 4, 4, kOffOn},
    {2, "power-down", "DB5", 5, 5, kOffOn},
    {2, "PD polarity", "DB6", 6, 6, kPolarity},
    {2, "LDP", "DB7", 7, 7, kLdp},
    {2, "LDF", "DB8", 8, 8, kLdf},
    {2, "CP current", "DB12:9", 12, 9, nullptr},
    {2, "double buffer", "DB13", 13, 13, kOffOn},
    {2, "R", "DB23:14", 23, 14, nullptr},
    {2, "RDIV2", "DB24", 24, 24, kOffOn},
    {2, "doubler", "DB25", 25, 25, kOffOn},
    {2, "MUXOUT", "DB28:26", 28, 26, kMuxout},
    {2, "noise mode", "DB30:29", 30, 29, kNoise},
    {3, "clock divider", "DB14:3", 14, 3, nullptr},
    {3, "clock divider mode", "DB16:15", 16, 15, kClockMode},
    {3, "CSR", "DB18", 18, 18, kOffOn},
    {3, "charge cancel", "DB21", 21, 21, kOffOn, true},
    {3, "ABP", "DB22", 22, 22, kAbp, true},
    {3, "band-select clock mode", "DB23", 23, 23, kLowHigh, true},
    {4, "output power", "DB4:3", 4, 3, kPower},
    {4, "RF output", "DB5", 5, 5, kOffOn},
    {4, "AUX power", "DB7:6", 7, 6, kPower},
    {4, "AUX output", "DB8", 8, 8, kOffOn},
    {4, "AUX select", "DB9", 9, 9, kFeedback},
    {4, "MTLD", "DB10", 10, 10, kOffOn},
    {4, "VCO power-down", "DB11", 11, 11, kOffOn},
    {4, "band-select divider", "DB19:12", 19, 12, nullptr},
    {4, "RF divider", "DB22:20", 22, 20, kRfDivider},
    {4, "feedback", "DB23", 23, 23, kFeedback},
    {5, "DB20:19", "DB20:19", 20, 19, nullptr},
    {5, "LD pin", "DB23:22", 23, 22, kLdPin},
};


}  // namespace

Adf435xDecodedWord decodeAdf435xWord(const Adf435xChip& chip, uint32_t word) {
    Adf435xDecodedWord out;
    // The control bits choose the register, so the word needs no index from the caller. Codes 6
    // and 7 return early with a warning and no fields.
    const int reg = static_cast<int>(word & 7u);
    if (reg > 5) {
        out.warnings.push_back("control bits " + std::to_string(reg) + " name no register");
        return out;
    }
    out.index = reg;
    const std::string tag = "R" + std::to_string(reg) + ": ";
    uint32_t known = 7u;
    for (const FieldLayout& f : kFieldLayouts) {
        if (f.reg != reg || (f.adf4351Only && !chip.adf4351Bits)) continue;
        const uint32_t v = bitsOf(word, f.hi, f.lo);
        // Builds the mask of the field: DB14:3 is (2 << 11) - 1 = 0xFFF, moved up by 3 to 0x7FF8.
        // What is left outside known after the loop is a reserved bit.
        known |= ((2u << (f.hi - f.lo)) - 1u) << f.lo;
        std::string meaning = f.meanings != nullptr ? f.meanings[v] : "";
        // Counts in units of 0.0001 mA: code 7 gives 8 x 3125 = 25000, which is 2.5 mA.
        if (std::string_view(f.name) == "CP current") meaning = decimalText((v + 1) * 3125, 4) + " mA";
        if (meaning == "reserved") out.warnings.push_back(tag + f.name + " code " + std::to_string(v) + " is reserved");
        out.fields.push_back({f.name, f.bits, v, meaning});
    }
    if ((word & ~known) != 0)
        out.warnings.push_back(tag + "reserved bits " + hexText(word & ~known) + " are set");
    // Dereferences the result without a check, so the name must have a row for this register. The
    // reg test has to come first in the conditions below.
    const auto value = [&](std::string_view name) { return findField(out, name)->value; };
    auto warn = [&](const std::string& text) { out.warnings.push_back(tag + text); };
    if (reg == 1 && value("MOD") < 2) warn("MOD " + std::to_string(value("MOD")) + " is below 2");
    if (reg == 2 && value("R") == 0) warn("R is 0 (1..1023)");
    if (reg == 4 && value("band-select divider") == 0) warn("the band-select divider is 0 (1..255)");
    // Code 7 is left out because the loop has already warned of it as reserved. Code 5 is /32,
    // which passes on the ADF4351 but not on the ADF4350 with its maximum of 16.
    if (reg == 4 && value("RF divider") < 7 && (1 << value("RF divider")) > chip.rfDividerMax)
        warn(std::string("the RF divider ") + kRfDivider[value("RF divider")] + " is not on the " + chip.name);
    return out;
}

// The pointer leads into decoded.fields, so it is good only while that object lives and its fields
// are not changed.
const Adf435xField* findField(const Adf435xDecodedWord& decoded, std::string_view name) {
    for (const Adf435xField& f : decoded.fields)
        if (name == f.name) return &f;
    return nullptr;
}

Adf435xDecodedSet decodeAdf435xSet(const Adf435xChip& chip, const Adf435xRegisters& r, uint64_t foHz,
                                   uint64_t pfdIntMaxHz) {
    Adf435xDecodedSet out;
    for (int i = 0; i < 6; ++i) {
        const Adf435xDecodedWord w = decodeAdf435xWord(chip, r[static_cast<size_t>(i)]);
        // A mismatch is a warning and no more: the values below are still read by the word's
        // position in r, whatever its control bits say.
        if (w.index != i)
            out.warnings.push_back("R" + std::to_string(i) + ": the control bits say " +
                                   std::to_string(r[static_cast<size_t>(i)] & 7u));
        out.warnings.insert(out.warnings.end(), w.warnings.begin(), w.warnings.end());
    }
    out.FRAC = bitsOf(r[0], 14, 3);
    out.INT = bitsOf(r[0], 30, 15);
    out.MOD = bitsOf(r[1], 14, 3);
    out.prescaler89 = bitsOf(r[1], 27, 27) != 0;
    out.R = static_cast<int>(bitsOf(r[2], 23, 14));
    out.rdiv2 = bitsOf(r[2], 24, 24) != 0;
    out.doubler = bitsOf(r[2], 25, 25) != 0;
    const bool ldf = bitsOf(r[2], 8, 8) != 0;
    const uint32_t dividerCode = bitsOf(r[4], 22, 20);
    out.rfDivider = 1 << dividerCode;
    out.feedbackFundamental = bitsOf(r[4], 23, 23) != 0;
    const uint32_t band = bitsOf(r[4], 19, 12);
    const bool bandHigh = chip.adf4351Bits && bitsOf(r[3], 23, 23) != 0;
    auto warn = [&](std::string text) { out.warnings.push_back(std::move(text)); };

    // Without these values there is no frequency to compute, and a zero R or MOD would make a zero
    // denominator. The caller gets the raw fields and the warnings so far, with the frequencies
    // left unset.
    if (out.R == 0 || out.MOD == 0 || dividerCode == 7 || foHz == 0) return out;
    const uint64_t pfdNum = foHz * (out.doubler ? 2 : 1);
    const uint64_t pfdDen = static_cast<uint64_t>(out.R) * (out.rdiv2 ? 2 : 1);
    const uint64_t pg = std::gcd(pfdNum, pfdDen);
    out.pfdNumerator = pfdNum / pg;
    out.pfdDenominator = pfdDen / pg;
    // RF = fPFD x (INT + FRAC / MOD), divided by the RF divider when N
    // counts the VCO itself.
    const u128 num = static_cast<u128>(pfdNum) * (static_cast<u128>(out.INT) * out.MOD + out.FRAC);
    const u128 den = static_cast<u128>(pfdDen) * out.MOD * (out.feedbackFundamental ? out.rfDivider : 1);
    // Euclid's algorithm by hand, as std::gcd need not accept a 128-bit type. den is not zero
    // here, so a ends at 1 or more, even when INT and FRAC are both 0.
    u128 a = num, b = den;
    while (b != 0) {
        const u128 t = a % b;
        a = b;
        b = t;
    }
    out.madeNumerator = static_cast<uint64_t>(num / a);
    out.madeDenominator = static_cast<uint64_t>(den / a);
    out.madeMilliHz = static_cast<int64_t>(roundRatio(num * 1000, den));
    out.vcoMilliHz = static_cast<int64_t>(roundRatio(num * 1000 * static_cast<u128>(out.rfDivider), den));

    if (out.FRAC >= out.MOD) warn("FRAC " + std::to_string(out.FRAC) + " is not below MOD " + std::to_string(out.MOD));
    const uint32_t intMin = out.prescaler89 ? 75 : 23;
    if (out.INT < intMin)
        warn("INT " + std::to_string(out.INT) + " is below " + std::to_string(intMin) + " with the " +
             (out.prescaler89 ? "8/9" : "4/5") + " prescaler");
    if (out.doubler && foHz > kDoublerRefMaxHz) warn("fo " + hzAsMhz(static_cast<i128>(foHz)) + " is above the doubler's 30 MHz");
    const uint64_t pfdIntMax = std::max(kPfdMaxHz, pfdIntMaxHz);
    // The raised limit needs both FRAC = 0 and LDF set to integer-N; otherwise the 32 MHz limit
    // holds, whatever pfdmax_int says.
    if (out.FRAC == 0 && ldf && pfdIntMax > kPfdMaxHz) {
        if (pfdNum > pfdIntMax * pfdDen)
            warn("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above pfdmax_int " + hzAsMhz(static_cast<i128>(pfdIntMax)));
    } else if (pfdNum > kPfdMaxHz * pfdDen) {
        warn("fPFD " + ratioMhzText(pfdNum, pfdDen) + " is above 32 MHz");
    }
    // Multiplied out as fPFD > clock x divider, with 4 x 125 kHz for the high mode. A divider of 0
    // is skipped, since decodeAdf435xWord has already warned of it.
    if (band != 0 && pfdNum > (bandHigh ? 4 : 1) * kBandSelectClockHz * band * pfdDen)
        warn("the band-select clock is above " + std::string(bandHigh ? "500" : "125") + " kHz");
    const u128 vcoHzNum = num * out.rfDivider;  // VCO = RF x divider = vcoHzNum / den
    // Compares the exact fraction, so both ends of the range pass. Rounding to mHz is for the
    // message alone.
    if (vcoHzNum < static_cast<u128>(kVcoMinHz) * den || vcoHzNum > static_cast<u128>(2 * kVcoMinHz) * den)
        warn("the VCO at " + decimalText(static_cast<i128>(roundRatio(vcoHzNum * 1000, den)), 9) +
             " MHz is outside 2200-4400 MHz");
    if (!out.prescaler89 && vcoHzNum > static_cast<u128>(chip.prescaler45MaxHz) * den)
        warn("the 4/5 prescaler is above " + decimalText(chip.prescaler45MaxHz, 6) + " MHz of VCO on the " + chip.name);
    if (num < static_cast<u128>(chip.rfMinHz) * den || num > static_cast<u128>(chip.rfMaxHz) * den)
        warn("the output is outside the " + std::string(chip.name) + "'s " + rangeText(chip));
    // computeAdf435x sets LDF with every integer channel, so this combination comes from words
    // made elsewhere.
    if (out.FRAC == 0 && !ldf) warn("FRAC is 0 without LDF integer-N");
    return out;
}

}  // namespace rl
