/*
 * Turns wanted output frequencies into PLL ratios, divider settings and register bytes, then into
 * the I2C writes that load them. The options from parseSi5351Keys feed computeSi5351, which fills
 * a Si5351Set or returns a refusal as text. The set before is passed in so that CLK0's divider can
 * be kept while its PLL ratio moves, which in the plain case needs no PLL reset.
 * si5351PowerUpWords and si5351FullWords load a whole set; si5351ChangeWords sends the difference
 * between two. Frequencies are carried as integer mHz, and the products for ratios are formed in
 * 128 bits.
 */
#include "core/chips/si5351.h"

#include <algorithm>
#include <cstdio>

#include "core/chips/exact_hz.h"

namespace rl {

namespace {

// The keys: the C takes one more, what feeds the PLLs.
constexpr ChipKey kKeys[] = {
    {"load", "6|8|10", "8", "the crystal's load capacitance, pF (reg 183)"},
    {"drive", "2|4|6|8", "8", "the outputs' drive strength, mA"},
    {"pll", "a|b", "a", "the PLL CLK0 uses; CLK1 and CLK2 use the other"},
    {"clk1", "off|quadrature|HZ", "off",
     "CLK1: off, a frequency of its own (whole Hz, as 10M), or quadrature: CLK0's frequency 90 degrees after it"},
    {"clk2", "off|HZ", "off", "CLK2: off, or a frequency of its own (whole Hz)"},
    {"reset", "band|always", "band",
     "when a change resets CLK0's PLL: when its output divider changes, or after every change"},
    {"spacing", "HZ", "1", "the channel step, the unit of the shift c"},
    {"ref", "xtal|clkin", "xtal", "what feeds the PLLs: the crystal, or CLKIN (divided by 1, 2, 4 or 8 into 10..40 MHz)"},
};
constexpr std::span<const ChipKey> kClkinKeys{kKeys};
// Cutting the last entry removes "ref", so that key has to stay at the end of kKeys.
constexpr std::span<const ChipKey> kXtalKeys = kClkinKeys.first(std::size(kKeys) - 1);

constexpr Settings kDefaults{14.074, 0.0, 25.0, 1, 0.1f, 1.0f, 632, 1};

const Si5351Chip kChips[] = {
    {"si5351a", false, false, kDefaults, kXtalKeys},
    {"si5351b", false, true, kDefaults, kXtalKeys},
    {"si5351c", true, false, kDefaults, kClkinKeys},
};

// Frequencies in mHz.
constexpr int64_t kMilli = 1000;
constexpr int64_t kOutMinMilliHz = 8000 * kMilli;        // 8 kHz
constexpr int64_t kOutMaxMilliHz = 160000000 * kMilli;   // 160 MHz
constexpr int64_t kMsMinMilliHz = 500000 * kMilli;       // below it the R divider
// Exactly 150 MHz still takes an ordinary divider, 900 / 150 = 6, because the tests ask for a
// frequency above this limit.
constexpr int64_t kDivideBy4MilliHz = 150000000 * kMilli;  // above it MS = 4 in the divide-by-4 mode
constexpr int64_t kVcoMinMilliHz = 600000000 * kMilli;
constexpr int64_t kVcoMaxMilliHz = 900000000 * kMilli;
constexpr uint64_t kRefMinHz = 10000000, kRefMaxHz = 40000000;
constexpr uint32_t kQuadratureMaxMs = 126;  // the phase register's 7 bits hold at most 127

// A block's first register.
constexpr int kPllBlock[] = {26, 34};
constexpr int kMsBlock[] = {42, 50, 58};
constexpr int kPhaseRegister = 165;
constexpr int kResetRegister = 177;
constexpr int kLoadRegister = 183;
constexpr int kEnableRegister = 3;

// num / den as a + b / c with c at most the chip's denominator, the
// fraction the best approximation (one that rounds up to a whole carries).
Si5351Divider dividerOf(u128 num, u128 den) {
    Si5351Divider d;
    d.a = static_cast<uint32_t>(num / den);
    // Only the remainder is approximated, so the fraction lies in 0..1 and the whole part stays
    // exact.
    const Fraction f = bestRational(num % den, den, kSi5351MaxDenominator);
    if (f.p == 0) return d;
    // A remainder such as 0.9999999 is nearer to 1/1 than to 1048574/1048575; it is carried into
    // a, which keeps b below c.
    if (f.p == f.q) {
        ++d.a;
        return d;
    }
    d.b = static_cast<uint32_t>(f.p);
    d.c = static_cast<uint32_t>(f.q);
    return d;
}

// The smallest R = 2^k (k <= 7) that brings f x R to at least 500 kHz.
int rCodeFor(int64_t milliHz) {
    // For 8 kHz, 8000 << 5 is 256 kHz and 8000 << 6 is 512 kHz, so k = 6. As 8 kHz is the lowest
    // output accepted, code 7 is not reached from there.
    int k = 0;
    while (k < 7 && (milliHz << k) < kMsMinMilliHz) ++k;
    return k;
}

// The output divider of a band: MS (even), R and divide-by-4.
struct Band {
    uint32_t ms = 0;
    int rCode = 0;
    bool divideBy4 = false;
    // All three members are compared, so computeSi5351 treats a change of R or of the mode as a
    // changed divider too.
    bool operator==(const Band&) const = default;
};

// From a fresh start: the largest even MS (at most maxMs) with f x R x MS
// <= 900 MHz; none when that leaves the VCO below 600 MHz.
std::optional<Band> freshBand(int64_t milliHz, uint32_t maxMs) {
    Band b;
    b.rCode = rCodeFor(milliHz);
    const int64_t fr = milliHz << b.rCode;
    // No VCO check is needed on this path: 4 times a frequency above 150 and up to 160 MHz lies
    // between 600 and 640 MHz.
    if (fr > kDivideBy4MilliHz) {
        b.ms = 4;
        b.divideBy4 = true;
        return b;
    }
    // Clearing the low bit rounds down to even: for 14.074 MHz, 900 / 14.074 = 63.9 gives MS = 62
    // and a VCO of 872.588 MHz. maxMs must be even as well, since it can be the result.
    b.ms = std::min<uint32_t>(static_cast<uint32_t>(kVcoMaxMilliHz / fr) & ~1u, maxMs);
    // A small maxMs can fail here: with 126, 1 MHz reaches only 126 MHz. With 1800 it cannot fail,
    // because the even MS is less than 2 below 900 / f, which leaves the VCO at 900 - 2 x 150 =
    // 600 MHz or more.
    if (static_cast<i128>(fr) * b.ms < kVcoMinMilliHz) return std::nullopt;
    return b;
}

// The band kept from before when f still fits it: the same R and mode, and
// f x R x MS within 600..900 MHz.
std::optional<Band> keptBand(int64_t milliHz, const Band& before) {
    const int rCode = rCodeFor(milliHz);
    const int64_t fr = milliHz << rCode;
    const bool divideBy4 = fr > kDivideBy4MilliHz;
    if (rCode != before.rCode || divideBy4 != before.divideBy4) return std::nullopt;
    // Keeping MS = 62 works from about 9.68 to 14.52 MHz (600 / 62 to 900 / 62); within that span
    // a new frequency moves only the PLL ratio.
    const i128 vco = static_cast<i128>(fr) * before.ms;
    if (vco < kVcoMinMilliHz || vco > kVcoMaxMilliHz) return std::nullopt;
    return before;
}

// Meant for CLK0, whose divider is whole, so that a alone is its MS.
Band bandOf(const Si5351Clock& c) { return {c.ms.a, c.rCode, c.divideBy4}; }

// The reference of the PLLs as a ratio: foHz / divider Hz.
struct Reference {
    uint64_t foHz;
    int divider;
};

// The PLL ratio that makes f x R x MS from the reference.
Si5351PllSet pllFor(const Reference& ref, int64_t milliHz, const Band& band) {
    Si5351PllSet p;
    // The ratio is the VCO over the PLL's reference. For 14.074 MHz with MS = 62 and a 25 MHz
    // crystal it is 872.588 / 25 = 34.90352, that is 34 + 5647/6250.
    const u128 num = static_cast<u128>(milliHz) * (1u << band.rCode) * band.ms * static_cast<u128>(ref.divider);
    const u128 den = static_cast<u128>(ref.foHz) * kMilli;
    p.ratio = dividerOf(num, den);
    p.integer = p.ratio.b == 0;
    // The VCO is worked out again from the rounded ratio, not from the wanted frequency, so that
    // the later range check sees what the chip will really run at.
    const u128 vcoNum = static_cast<u128>(ref.foHz) * kMilli * (static_cast<u128>(p.ratio.a) * p.ratio.c + p.ratio.b);
    p.vcoMilliHz = static_cast<int64_t>(roundRatio(vcoNum, static_cast<u128>(ref.divider) * p.ratio.c));
    return p;
}

// What the PLL and a divider ms (a + b / c) x R make, in mHz.
int64_t madeMilliHz(const Reference& ref, const Si5351Divider& pll, const Si5351Divider& ms, int rCode) {
    // The whole chain is one fraction, so rounding to mHz happens once, at the end. With both c
    // values near 1048575 the product goes far beyond 64 bits, hence u128.
    const u128 num = static_cast<u128>(ref.foHz) * kMilli * (static_cast<u128>(pll.a) * pll.c + pll.b) * ms.c;
    const u128 den = static_cast<u128>(ref.divider) * pll.c * (static_cast<u128>(ms.a) * ms.c + ms.b) * (1u << rCode);
    return static_cast<int64_t>(roundRatio(num, den));
}

bool vcoInRange(const Si5351PllSet& p) {
    return p.vcoMilliHz >= kVcoMinMilliHz && p.vcoMilliHz <= kVcoMaxMilliHz;
}

std::string mhzOfMilli(int64_t milliHz) { return decimalText(milliHz, 9) + " MHz"; }

const char* pllName(Si5351Pll p) { return p == Si5351Pll::A ? "PLLA" : "PLLB"; }
int indexOf(Si5351Pll p) { return p == Si5351Pll::A ? 0 : 1; }

// CLKn with an even integer divider on a PLL of its own, tuned for it.
std::optional<std::string> clockOnOwnPll(const Reference& ref, int64_t milliHz, const Band& band, Si5351Pll pll,
                                         Si5351Set& set, int n) {
    Si5351Clock& c = set.clocks[static_cast<size_t>(n)];
    Si5351PllSet& p = set.plls[static_cast<size_t>(indexOf(pll))];
    p = pllFor(ref, milliHz, band);
    // The band was checked with the exact frequency; the rounded ratio can still step over an edge
    // of the range. On a refusal the set is left half filled, and computeSi5351 drops it.
    if (!vcoInRange(p))
        return std::string("the nearest ratio of ") + pllName(pll) + " puts the VCO at " + mhzOfMilli(p.vcoMilliHz) +
               ", outside 600..900 MHz";
    c.used = true;
    c.pll = pll;
    // c is 1, not 0, because si5351Pack divides by it.
    c.ms = Si5351Divider{band.ms, 0, 1};
    c.msInteger = true;
    c.divideBy4 = band.divideBy4;
    c.rCode = band.rCode;
    c.askedMilliHz = milliHz;
    c.madeMilliHz = madeMilliHz(ref, p.ratio, c.ms, c.rCode);
    c.differenceMilliHz = c.madeMilliHz - milliHz;
    return std::nullopt;
}

void putBlock(Si5351Image& image, int first, const std::array<uint8_t, 8>& block) {
    // Assigning also marks the eight registers as present, which is what makes si5351Runs write
    // them.
    for (size_t i = 0; i < 8; ++i) image[static_cast<size_t>(first) + i] = block[i];
}

// 2, 4, 6 and 8 mA give the codes 0, 1, 2 and 3.
uint8_t idrvCode(int ma) { return static_cast<uint8_t>(ma / 2 - 1); }

// The configuration's registers 15 .. 170.
void fillImage(const Si5351Chip& chip, const Si5351Options& o, Si5351Set& set) {
    Si5351Image& img = set.image;
    static constexpr uint8_t kDividerCodes[] = {0, 0, 1, 1, 2, 2, 2, 2, 3};
    // The index is the divider itself: 1, 2, 4 and 8 give the codes 0, 1, 2 and 3, and the entries
    // between them only fill the table. 0x0C makes CLKIN the source of both PLLs.
    img[15] = o.clkin ? static_cast<uint8_t>(kDividerCodes[set.clkinDivider] << 6 | 0x0C) : uint8_t{0};
    for (int n = 0; n < 3; ++n) {
        const Si5351Clock& c = set.clocks[static_cast<size_t>(n)];
        // 0x40 is the integer mode, 0x20 selects PLLB, and the low two bits are the drive: CLK0 on
        // PLLA with a whole divider at 8 mA gives 0x4F. An unused output gets 0x80, which powers
        // it down.
        img[16 + static_cast<size_t>(n)] =
            c.used ? static_cast<uint8_t>((c.msInteger ? 0x40 : 0) | (c.pll == Si5351Pll::B ? 0x20 : 0) | 0x0C |
                                          idrvCode(o.driveMa))
                   : uint8_t{0x80};
    }
    for (size_t r = 19; r <= 21; ++r) img[r] = 0x80;
    // Registers 22 and 23 are the controls of CLK6 and CLK7, powered down by 0x80, but their bit
    // 0x40 is the integer mode of PLLA and PLLB.
    img[22] = static_cast<uint8_t>(0x80 | (set.plls[0].integer ? 0x40 : 0));
    img[23] = static_cast<uint8_t>(0x80 | (set.plls[1].integer ? 0x40 : 0));
    img[24] = 0;
    img[25] = 0;
    // Both PLL blocks are written, even for a PLL without an output, so each ratio must be filled
    // in before this call.
    for (int p = 0; p < 2; ++p) putBlock(img, kPllBlock[p], si5351Block(set.plls[static_cast<size_t>(p)].ratio));
    for (int n = 0; n < 3; ++n) {
        const Si5351Clock& c = set.clocks[static_cast<size_t>(n)];
        // The divider block of an unused output stays absent from the image, so nothing is sent
        // for it.
        if (c.used) putBlock(img, kMsBlock[n], si5351Block(c.ms, c.rCode, c.divideBy4));
    }
    img[149] = 0;  // spread spectrum off
    if (chip.vcxo)
        for (size_t r = 162; r <= 164; ++r) img[r] = 0;  // no VCXO pull
    for (int n = 0; n < 3; ++n) {
        const Si5351Clock& c = set.clocks[static_cast<size_t>(n)];
        // A phase of 0 is written too; otherwise a CLK1 that leaves quadrature for its own
        // frequency would keep its old offset.
        if (c.used) img[static_cast<size_t>(kPhaseRegister + n)] = c.phase;
    }
}

uint8_t resetBitOf(int pll) { return pll == 0 ? 0x20 : 0x80; }

// The reset bits of every PLL an output uses.
uint8_t usedPllBits(const Si5351Set& set) {
    uint8_t bits = 0;
    for (const Si5351Clock& c : set.clocks)
        if (c.used) bits = static_cast<uint8_t>(bits | resetBitOf(indexOf(c.pll)));
    return bits;
}

}  // namespace

std::span<const Si5351Chip> si5351Chips() { return kChips; }

// The match is exact, lower case included. The pointer leads into the static table and stays
// valid; an unknown name gives nullptr.
const Si5351Chip* si5351ChipNamed(std::string_view name) {
    for (const Si5351Chip& chip : kChips)
        if (name == chip.name) return &chip;
    return nullptr;
}

ChipListing si5351Listing(const Si5351Chip& c) {
    std::vector<std::string> ranges{
        "CLK0 8 kHz to 160 MHz (fs + fi), CLK1 and CLK2 the same; PLLs 600 to 900 MHz, a + b/c 15..90, c up to "
        "1048575",
        std::string("fo: the crystal, 25 or 27 MHz") + (c.clkin ? ", or CLKIN 10 to 320 MHz (divided into 10..40 MHz)" : ""),
    };
    std::string kind = "clock generator on I2C (address 0x60), two PLLs, a multisynth and R divider per output";
    if (c.clkin) kind += "; CLKIN";
    if (c.vcxo) kind += "; the VCXO on PLLB (left without pull)";
    // "Si5351A", as the maker writes it.
    std::string title = std::string("Si") + (c.name + 2);
    // Raises the last letter by its distance from 'a', so each name in kChips must end in a
    // lower-case letter.
    title.back() = static_cast<char>(title.back() - 'a' + 'A');
    return {c.name, title, kind, ranges, c.keys, c.defaults, 0};
}

// Expands num / den as a continued fraction until it ends or the denominator would pass the limit.
// den must not be 0, and maxDenominator must be at least 1 so that the first pass leaves q1 = 1
// before anything divides by it. Both numbers must be small enough for their products with p and q
// to fit 128 bits. A num of 0 gives 0/1.
Fraction bestRational(u128 num, u128 den, uint64_t maxDenominator) {
    // Convergents p0/q0, p1/q1 of the continued fraction of num / den.
    u128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    u128 n = num, d = den;
    while (d != 0) {
        const u128 a = n / d;
        const u128 q2 = q0 + a * q1;
        // Leaving before the update keeps p1/q1 as the last convergent that fits the limit.
        if (q2 > maxDenominator) break;
        const u128 p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const u128 r = n - a * d;
        n = d;
        d = r;
    }
    if (d == 0) return {p1, q1};  // exact
    // The semiconvergent with the largest denominator allowed, against the
    // last convergent: whichever is closer.
    const u128 k = (maxDenominator - q0) / q1;
    // For 3.14159 with a limit of 100, the convergents are 3/1 and 22/7, and the next denominator
    // would be 106. So k = (100 - 1) / 7 = 14 gives 311/99, which is closer than 22/7 and is
    // returned.
    const u128 sp = p0 + k * p1, sq = q0 + k * q1;
    // |sp/sq - x| against |p1/q1 - x|, x = num / den, cross-multiplied.
    auto distance = [&](u128 p, u128 q) {  // |p den - num q| (over q den)
        // The larger product comes first because an unsigned difference below zero would wrap.
        const u128 l = p * den, r = num * q;
        return l > r ? l - r : r - l;
    };
    // Both distances still lack their division by q, so the test below multiplies crosswise
    // instead; a tie keeps the convergent.
    const u128 ds = distance(sp, sq), dc = distance(p1, q1);
    // ds / sq against dc / q1.
    if (dc * sq <= ds * q1) return {p1, q1};
    return {sp, sq};
}

Si5351Packed si5351Pack(const Si5351Divider& d) {
    Si5351Packed p;
    // f is the whole part of 128 b / c, and p2 keeps its remainder. For 34 + 5647/6250, f = 115,
    // p1 = 4352 + 115 - 512 = 3955, p2 = 722816 - 718750 = 4066 and p3 = 6250.
    const uint64_t f = 128ull * d.b / d.c;
    // a must be at least 4, or the subtraction of 512 wraps round.
    p.p1 = static_cast<uint32_t>(128ull * d.a + f - 512);
    p.p2 = static_cast<uint32_t>(128ull * d.b - static_cast<uint64_t>(d.c) * f);
    p.p3 = d.c;
    return p;
}

std::array<uint8_t, 8> si5351Block(const Si5351Divider& d, int rCode, bool divideBy4) {
    // In the divide-by-4 mode the divider's value is not packed; the fixed set 0, 0, 1 goes with
    // the two mode bits 0x0C below.
    const Si5351Packed p = divideBy4 ? Si5351Packed{0, 0, 1} : si5351Pack(d);
    // The third byte shares the top two bits of p1 with the mode bits and the R code, and the
    // sixth shares the top four bits of p3 and of p2. The order of the bytes is the order of the
    // registers.
    return {static_cast<uint8_t>(p.p3 >> 8),
            static_cast<uint8_t>(p.p3),
            static_cast<uint8_t>((p.p1 >> 16 & 3u) | (divideBy4 ? 0x0Cu : 0u) | static_cast<uint32_t>(rCode) << 4),
            static_cast<uint8_t>(p.p1 >> 8),
            static_cast<uint8_t>(p.p1),
            static_cast<uint8_t>((p.p3 >> 16 & 0xFu) << 4 | (p.p2 >> 16 & 0xFu)),
            static_cast<uint8_t>(p.p2 >> 8),
            static_cast<uint8_t>(p.p2)};
}

// ---------------------------------------------------------------------------
// Keys

namespace {

// "off", or whole Hz within 8 kHz .. 160 MHz.
std::optional<Si5351Output> outputOf(const std::string& value, bool quadrature) {
    if (value == "off") return Si5351Output{};
    // The flag is set for clk1 alone, as clk2 has no quadrature form.
    if (quadrature && value == "quadrature") return Si5351Output{Si5351Output::Kind::quadrature, 0};
    const auto hz = parseHz(value);
    if (!hz || static_cast<int64_t>(*hz) * kMilli < kOutMinMilliHz || static_cast<int64_t>(*hz) * kMilli > kOutMaxMilliHz)
        return std::nullopt;
    return Si5351Output{Si5351Output::Kind::frequency, *hz};
}

}  // namespace

// Keys are taken in the order given, and the first one that fails ends the parsing with a message
// and no options. A key that is not given leaves its option at the default.
Si5351OptionsResult parseSi5351Keys(const Si5351Chip& chip, std::span<const ChipKeyValue> keys,
                                    KeyOfAnyChip keyOfAnyChip) {
    Si5351Options o;
    auto fail = [&](const std::string& text) {
        return Si5351OptionsResult{std::nullopt, std::string("--chip=") + chip.name + ": " + text};
    };
    std::vector<std::string_view> seen;
    for (const ChipKeyValue& kv : keys) {
        std::string error;
        const ChipKey* key = takeChipKey(chip.name, chip.keys, kv, keyOfAnyChip, seen, error);
        if (key == nullptr) return fail(error);
        const std::string_view name = key->name;
        if (name == "clk1" || name == "clk2") {
            const auto out = outputOf(kv.value, name == "clk1");
            if (!out)
                return fail(valueNotTakenText(kv.name, kv.value,
                                              std::string(name == "clk1" ? "off, quadrature" : "off") +
                                                  " or whole Hz from 8k to 160M (as 10M or 7.074m)"));
            (name == "clk1" ? o.clk1 : o.clk2) = *out;
        } else if (name == "spacing") {
            const auto hz = parseHz(kv.value);
            if (!hz || *hz == 0 || *hz > 160000000)
                return fail(valueNotTakenText(kv.name, kv.value, "whole Hz from 1 to 160M (as 10 or 1k)"));
            o.spacingHz = *hz;
        } else {
            // The position of the word in the key's list becomes the setting: "8" is at index 1 of
            // "6|8|10", so the load is 6 + 2 x 1 = 8 pF. Reordering the words in kKeys would
            // change what they set.
            const int i = wordIndex(key->values, kv.value);
            if (i < 0) return fail(valueNotTakenText(kv.name, kv.value, key->values));
            if (name == "load") o.loadPf = 6 + 2 * i;
            else if (name == "drive") o.driveMa = 2 + 2 * i;
            else if (name == "pll") o.pll = i == 0 ? Si5351Pll::A : Si5351Pll::B;
            else if (name == "reset") o.reset = i == 0 ? Si5351Reset::band : Si5351Reset::always;
            else if (name == "ref") o.clkin = i == 1;
        }
    }
    return {o, {}};
}

// ---------------------------------------------------------------------------
// The computation

Si5351Result computeSi5351(const Si5351Chip& chip, const Settings& s, const Si5351Options& o,
                           const Si5351Set* previous) {
    auto refuse = [&](std::string text) { return Si5351Result{std::nullopt, std::string(chip.name) + ": " + text}; };
    Si5351Set set;

    // MHz become whole Hz here. An unusable fo becomes -1, which the range checks of both branches
    // refuse.
    const i128 fo = usableValue(s.fo) ? roundExact(s.fo, 0.0, 1000000, 1) : -1;
    if (o.clkin) {
        if (fo < static_cast<i128>(kRefMinHz) || fo > static_cast<i128>(8 * kRefMaxHz))
            return refuse("fo (CLKIN) must be 10 to 320 MHz: the PLLs take 10 to 40 MHz, CLKIN divided by 1, 2, 4 or 8");
        // Halved only from above 40 MHz: never below 20 MHz then.
        while (fo > static_cast<i128>(kRefMaxHz) * set.clkinDivider) set.clkinDivider *= 2;
    } else if (fo < static_cast<i128>(kRefMinHz) || fo > static_cast<i128>(kRefMaxHz)) {
        return refuse("fo must be the crystal's 25 or 27 MHz (the PLLs take 10 to 40 MHz)");
    }
    set.foHz = static_cast<uint64_t>(fo);
    // Built after the divider is settled: 100 MHz at CLKIN is above 40 and 80 but not 160, so the
    // divider is 4 and the PLLs get 25 MHz.
    const Reference ref{set.foHz, set.clkinDivider};

    if (!usableValue(s.fs) || !usableValue(s.fi)) return refuse("fs + fi must be 8 kHz to 160 MHz (CLK0's range)");
    const i128 asked = roundExact(s.fs, s.fi, 1000000000, 1);
    if (asked < kOutMinMilliHz || asked > kOutMaxMilliHz)
        return refuse("fs + fi must be 8 kHz to 160 MHz (CLK0's range)");
    // The range check has to come first: it bounds the value to 1.6 x 10^11, so the narrowing
    // loses nothing.
    const int64_t f = static_cast<int64_t>(asked);

    // CLK0 has its PLL to itself, apart from CLK1 in quadrature, so tuning it does not move an
    // output that runs on the other PLL.
    const Si5351Pll own = o.pll, other = o.pll == Si5351Pll::A ? Si5351Pll::B : Si5351Pll::A;
    set.quadrature = o.clk1.kind == Si5351Output::Kind::quadrature;
    // Quadrature must match as well: without it MS may be up to 1800, and such a band, if kept,
    // would not fit the phase register.
    const bool samePlan = previous != nullptr && previous->quadrature == set.quadrature &&
                          previous->clocks[0].used && previous->clocks[0].pll == own;

    // CLK0: the band kept from before, or chosen afresh.
    std::optional<Band> band;
    if (samePlan) band = keptBand(f, bandOf(previous->clocks[0]));
    if (set.quadrature) {
        if (f > kDivideBy4MilliHz)
            return refuse("quadrature needs fs + fi of at most 150 MHz: the phase offset needs the fractional "
                          "multisynth mode, which the divide-by-4 mode above 150 MHz does not have");
        if (!band) band = freshBand(f, kQuadratureMaxMs);
        if (!band)
            return refuse("quadrature needs fs + fi of at least 4.761904762 MHz: the phase offset of 90 degrees is "
                          "the divider in quarter VCO periods, at most 126, and the VCO at least 600 MHz");
    } else if (!band) {
        // 1800 is 900 MHz / 500 kHz, the largest quotient once R has raised the frequency, so a
        // band comes back for every f that passed the range check.
        band = freshBand(f, 1800);
    }
    if (auto why = clockOnOwnPll(ref, f, *band, own, set, 0)) return refuse(*why);
    if (set.quadrature) {
        Si5351Clock& c0 = set.clocks[0];
        c0.msInteger = false;  // a phase offset needs the fractional mode
        Si5351Clock& c1 = set.clocks[1];
        // Copied once CLK0 is complete, so that both share the PLL, MS and R and differ in the
        // phase alone.
        c1 = c0;
        // The phase counts quarter VCO periods. R is 1 at these frequencies, so one output period
        // is MS VCO periods and 90 degrees is MS quarters: MS = 62 gives 62.
        c1.phase = static_cast<uint8_t>(band->ms);
    }

    // CLK1 and CLK2 of their own on the other PLL: the PLL tuned for the
    // first of them, CLK2 then with a fractional divider if CLK1 has it.
    bool otherTuned = false;
    for (int n = 1; n <= 2; ++n) {
        const Si5351Output& out = n == 1 ? o.clk1 : o.clk2;
        // In quadrature CLK1 is skipped here, which leaves the other PLL free for CLK2.
        if (out.kind != Si5351Output::Kind::frequency) continue;
        const int64_t fn = static_cast<int64_t>(out.hz) * kMilli;
        const std::string label = "clk" + std::to_string(n) + " " + hzAsMhz(static_cast<i128>(out.hz));
        if (!otherTuned) {
            // Chosen afresh on each computation; the previous set is not consulted for these
            // outputs. With 1800 as the limit the band is always there to use.
            const std::optional<Band> b = freshBand(fn, 1800);
            if (auto why = clockOnOwnPll(ref, fn, *b, other, set, n)) return refuse(label + ": " + *why);
            otherTuned = true;
            continue;
        }
        // Only CLK2 gets this far, after CLK1 has tuned the PLL, which is why clocks[2] is named
        // outright below.
        const int rCode = rCodeFor(fn);
        const int64_t fr = fn << rCode;
        const Si5351PllSet& p = set.plls[static_cast<size_t>(indexOf(other))];
        const std::string from = std::string(" from ") + pllName(other) + " at " + mhzOfMilli(p.vcoMilliHz);
        // Divide-by-4 would need the VCO at exactly 4 times this frequency, but it is already set
        // for CLK1.
        if (fr > kDivideBy4MilliHz)
            return refuse(label + " is above 150 MHz and needs a PLL of its own" +
                          ": leave clk1 off, or make it the one above 150 MHz");
        // MS = fVCO / (f x R).
        const u128 num = static_cast<u128>(ref.foHz) * kMilli * (static_cast<u128>(p.ratio.a) * p.ratio.c + p.ratio.b);
        const u128 den = static_cast<u128>(ref.divider) * p.ratio.c * static_cast<u128>(fr);
        const Si5351Divider ms = dividerOf(num, den);
        // 6, 8, and every value from 8 + 1/c to 2048 (4 only in the
        // divide-by-4 mode, not here).
        const bool valid = (ms.b == 0 && (ms.a == 6 || (ms.a >= 8 && ms.a <= 2048))) ||
                           (ms.b != 0 && ms.a >= 8 && ms.a < 2048);
        if (!valid)
            return refuse(label + " needs a divider of " + si5351DividerText(ms) + from +
                          ": the multisynth takes 6, 8, or 8 to 2048 (CLK2 up to 112.5 MHz beside CLK1)");
        Si5351Clock& c = set.clocks[2];
        c.used = true;
        c.pll = other;
        c.ms = ms;
        // A whole but odd divider, such as 9, stays in the fractional mode.
        c.msInteger = ms.b == 0 && ms.a % 2 == 0;
        c.rCode = rCode;
        c.askedMilliHz = fn;
        c.madeMilliHz = madeMilliHz(ref, p.ratio, ms, rCode);
        c.differenceMilliHz = c.madeMilliHz - fn;
    }
    // A PLL no output uses: a valid integer ratio, the VCO at most 900 MHz.
    for (int p = 0; p < 2; ++p) {
        bool used = false;
        for (const Si5351Clock& c : set.clocks) used = used || (c.used && indexOf(c.pll) == p);
        if (used) continue;
        Si5351PllSet& idle = set.plls[static_cast<size_t>(p)];
        // Rounding down keeps the VCO from passing 900 MHz: a 25 MHz reference gives 36, and 27
        // MHz gives 33, or 891 MHz.
        idle.ratio = Si5351Divider{static_cast<uint32_t>(900000000ull * static_cast<uint64_t>(ref.divider) / ref.foHz), 0, 1};
        idle.integer = true;
        idle.vcoMilliHz = static_cast<int64_t>(roundRatio(static_cast<u128>(ref.foHz) * kMilli * idle.ratio.a,
                                                          static_cast<u128>(ref.divider)));
    }

    // Comes after the clocks and both PLLs are settled, since it copies them as they stand.
    fillImage(chip, o, set);
    // 6, 8 and 10 pF give the codes 1, 2 and 3 in the top two bits: 8 pF makes 0x92.
    set.loadCapacitance = static_cast<uint8_t>(((o.loadPf - 4) / 2) << 6 | 0x12);
    set.outputEnable = si5351OutputEnable(true, set.clocks[1].used, set.clocks[2].used);

    // The reset this set needs after the one before it.
    const uint8_t ownBit = resetBitOf(indexOf(own));
    // The order of the cases matters: quadrature is tested before the divider because it asks for
    // a reset at every change, even when MS stays the same. With the divider kept and reset=band,
    // no case applies.
    if (previous == nullptr) {
        set.resetBits = usedPllBits(set);
        set.resetWhy = "the first configuration";
    } else if (set.quadrature) {
        set.resetBits = ownBit;
        set.resetWhy = "quadrature: the phase offset takes effect with a reset";
    } else if (!samePlan || !(bandOf(previous->clocks[0]) == *band)) {
        set.resetBits = ownBit;
        set.resetWhy = "the output divider changed";
        if (samePlan) {
            const Si5351Clock& was = previous->clocks[0];
            // From 14.074 to 14.6 MHz, MS = 62 would put the VCO at 905.2 MHz, so 60 is chosen and
            // the text ends in "(MS 62 to 60)".
            set.resetWhy += " (MS " + std::to_string(was.ms.a) + (was.rCode ? " R " + std::to_string(1 << was.rCode) : "") +
                            " to " + std::to_string(band->ms) + (band->rCode ? " R " + std::to_string(1 << band->rCode) : "") +
                            ")";
        }
    } else if (o.reset == Si5351Reset::always) {
        set.resetBits = ownBit;
        set.resetWhy = "reset=always";
    }
    return {set, {}};
}

// ---------------------------------------------------------------------------
// Words

uint8_t si5351OutputEnable(bool clk0, bool clk1, bool clk2) {
    // A 0 bit switches an output on: CLK0 alone gives 0xFE, CLK0 with CLK1 gives 0xFC.
    return static_cast<uint8_t>(0xFF & ~((clk0 ? 1 : 0) | (clk1 ? 2 : 0) | (clk2 ? 4 : 0)));
}

// reg is where the first byte goes; the bytes after it go to the registers that follow.
SerialWord si5351Write(uint8_t reg, std::vector<uint8_t> bytes) {
    SerialWord w;
    w.i2cRegister = reg;
    w.i2cBytes = std::move(bytes);
    return w;
}

std::vector<SerialWord> si5351Runs(const Si5351Image& image) {
    std::vector<SerialWord> out;
    // Neighbouring registers that are present go out in one write, and a gap starts a new one.
    // With CLK0 alone on a chip without the VCXO, the runs are 15-49, 149 and 165.
    for (size_t r = 0; r < image.size();) {
        if (!image[r]) {
            ++r;
            continue;
        }
        SerialWord w = si5351Write(static_cast<uint8_t>(r), {});
        while (r < image.size() && image[r]) w.i2cBytes.push_back(*image[r++]);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<SerialWord> si5351FullWords(const Si5351Set& set) {
    std::vector<SerialWord> out{si5351Write(kLoadRegister, {set.loadCapacitance})};
    for (SerialWord& w : si5351Runs(set.image)) out.push_back(std::move(w));
    // Resets every PLL in use rather than set.resetBits, which may name CLK0's alone. It follows
    // the image so that the PLLs restart with the new ratios, and the output enable comes last.
    out.push_back(si5351Write(kResetRegister, {usedPllBits(set)}));
    out.push_back(si5351Write(kEnableRegister, {set.outputEnable}));
    return out;
}

std::vector<SerialWord> si5351PowerUpWords(const Si5351Set& set) {
    // All outputs are disabled and the eight clock controls, 16 to 23, are powered down before the
    // first ratio is written.
    std::vector<SerialWord> out{si5351Write(kEnableRegister, {0xFF}),
                                si5351Write(16, std::vector<uint8_t>(8, 0x80))};
    for (SerialWord& w : si5351FullWords(set)) out.push_back(std::move(w));
    return out;
}

std::vector<SerialWord> si5351ChangeWords(const Si5351Set& previous, const Si5351Set& set) {
    Si5351Image changed{};
    bool any = false;
    auto mark = [&](size_t r) {
        changed[r] = set.image[r];
        any = true;
    };
    // A register missing from the new image is not sent, even if the old one had it: an output
    // switched off gets its control byte 0x80 while its divider block stays as it was.
    for (size_t r = 0; r < set.image.size(); ++r)
        if (set.image[r] != previous.image[r] && set.image[r]) mark(r);
    // A block that changes is written whole: its values take effect with
    // its last register.
    for (const int first : {kPllBlock[0], kPllBlock[1], kMsBlock[0], kMsBlock[1], kMsBlock[2]}) {
        bool touched = false;
        for (int i = 0; i < 8; ++i) touched = touched || changed[static_cast<size_t>(first + i)].has_value();
        if (touched)
            for (int i = 0; i < 8; ++i) mark(static_cast<size_t>(first + i));
    }
    // When the two images are equal, CLK0's PLL block is sent again, so the list always holds at
    // least one write.
    if (!any) {
        const int first = kPllBlock[indexOf(set.clocks[0].pll)];
        for (int i = 0; i < 8; ++i) mark(static_cast<size_t>(first + i));
    }
    std::vector<SerialWord> out;
    if (set.loadCapacitance != previous.loadCapacitance) out.push_back(si5351Write(kLoadRegister, {set.loadCapacitance}));
    for (SerialWord& w : si5351Runs(changed)) out.push_back(std::move(w));
    // Placed after the runs so that the reset acts on the new values; the enable follows, so an
    // output switched on already has its divider.
    if (set.resetBits != 0) out.push_back(si5351Write(kResetRegister, {set.resetBits}));
    if (set.outputEnable != previous.outputEnable) out.push_back(si5351Write(kEnableRegister, {set.outputEnable}));
    return out;
}

std::string si5351WordText(const SerialWord& word) {
    std::string out = std::to_string(word.i2cRegister);
    // Eight bytes from register 26 read "26-33:" and then the bytes; a single byte shows its
    // register alone.
    if (word.i2cBytes.size() > 1) out += "-" + std::to_string(word.i2cRegister + word.i2cBytes.size() - 1);
    out += ":";
    if (!word.i2cBytes.empty()) out += " " + hexBytesText(word.i2cBytes);
    return out;
}

Si5351Status si5351Status(uint8_t reg0, bool pllA, bool pllB, bool clkinUsed) {
    Si5351Status s;
    s.revision = reg0 & 3;
    auto add = [&](const std::string& why) { s.why += (s.why.empty() ? "" : "; ") + why; };
    // While this bit is set the lock and signal bits are not looked at, so this is the one reason
    // given.
    if ((reg0 & 0x80) != 0) {
        add("the chip is still initialising (SYS_INIT)");
    } else {
        // A PLL counts only if the caller says so, which keeps an idle one from being reported as
        // unlocked.
        if (pllA && (reg0 & 0x20) != 0) add("PLLA is not locked (LOL_A)");
        if (pllB && (reg0 & 0x40) != 0) add("PLLB is not locked (LOL_B)");
        if (clkinUsed && (reg0 & 0x10) != 0) add("no signal at CLKIN (LOS)");
    }
    s.locked = s.why.empty();
    return s;
}

std::string si5351DividerText(const Si5351Divider& d) {
    std::string out = std::to_string(d.a);
    if (d.b != 0) out += " + " + std::to_string(d.b) + "/" + std::to_string(d.c);
    return out;
}

std::string si5351MhzText(int64_t milliHz) {
    const bool negative = milliHz < 0;
    // The sign is printed apart from the magnitude, since a value such as -5 has a whole part of 0
    // and would lose it: it shows as -0.000000005.
    const uint64_t v = static_cast<uint64_t>(negative ? -milliHz : milliHz);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%09llu", negative ? "-" : "", static_cast<unsigned long long>(v / 1000000000),
                  static_cast<unsigned long long>(v % 1000000000));
    return text;
}

}  // namespace rl
