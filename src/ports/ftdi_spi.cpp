// The ftdi-spi backend and its entry. The entry is built always, so that a
// build without libftdi1 still lists the backend; the port only with it.
#include "ports/ftdi_spi.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "ports/backend.h"
#include "ports/pin_map.h"

#ifdef RAVELOCK_HAVE_FTDI
#include <ftdi.h>
#endif

namespace rl {

namespace {

// The MPSSE's commands (FTDI's AN_108).
enum : unsigned char {
    kSetLowByte = 0x80,        // value, direction of ADBUS0..7
    kBytesOutFalling = 0x11,   // length - 1 (two bytes, low first), then the bytes, MSB first
    kBitsOutFalling = 0x13,    // length - 1 (one byte, 0..7), then a byte whose top bits go out, MSB first
    kLoopbackOff = 0x85,
    kClockDivisor = 0x86,      // divisor, low byte then high byte
    kDivideBy5Off = 0x8A,      // H chips: the 60 MHz clock
    kThreePhaseOff = 0x8D,     // H chips
    kAdaptiveOff = 0x97,       // H chips: no waiting for RTCK on GPIOL3
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "1 MHz", "250 kHz", "458 Hz".
std::string hzText(unsigned long hz) {
    if (hz >= 1'000'000 && hz % 1'000'000 == 0) return std::to_string(hz / 1'000'000) + " MHz";
    if (hz >= 1'000 && hz % 1'000 == 0) return std::to_string(hz / 1'000) + " kHz";
    return std::to_string(hz) + " Hz";
}

const char* const kPinsForm = "--pins takes trigg=GPIOL0..GPIOL3 for ftdi-spi";

}  // namespace

std::optional<MpsseClock> mpsseClockFor(bool hChip, unsigned long speed) {
    if (speed == 0) return std::nullopt;
    // SCK = base / (2 x (1 + divisor)): the least divisor whose clock is not above speed.
    const unsigned long half = hChip ? 30'000'000 : 6'000'000;
    const unsigned long ratio = (half + speed - 1) / speed;  // 1 + divisor
    if (ratio > 0x10000) return std::nullopt;
    const unsigned divisor = static_cast<unsigned>(ratio - 1);
    return MpsseClock{divisor, half / (divisor + 1)};
}

std::optional<int> mpssePinBit(const std::string& name) {
    const std::string n = upper(trimmed(name));
    if (n.size() == 6 && n.compare(0, 5, "GPIOL") == 0 && n[5] >= '0' && n[5] <= '3') return 4 + (n[5] - '0');
    if (n.size() == 3 && n.compare(0, 2, "AD") == 0 && n[2] >= '4' && n[2] <= '7') return n[2] - '0';
    if (n.size() == 2 && n[0] == 'D' && n[1] >= '4' && n[1] <= '7') return n[1] - '0';
    return std::nullopt;
}

std::string mpssePinName(int bit) { return "GPIOL" + std::to_string(bit - 4) + " (AD" + std::to_string(bit) + ")"; }

int parseMpssePins(const std::string& text) {
    int trigger = 4;
    if (text.empty()) return trigger;
    bool seenTrigger = false;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = trimmed(text.substr(from, comma - from));
        from = comma + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            throw std::invalid_argument("--pins entry '" + item + "' is not LINE=PIN: " + kPinsForm);
        }
        std::string line = trimmed(item.substr(0, eq));
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string pin = upper(trimmed(item.substr(eq + 1)));
        // The MPSSE's own pins: data out, clock, chip select.
        const struct {
            const char* line;
            int bit;
            const char* role;
        } fixed[] = {{"data", 1, "data out"}, {"clock", 0, "clock"}, {"enable", 3, "chip select"}};
        bool known = false;
        for (const auto& f : fixed) {
            if (line != f.line) continue;
            known = true;
            const std::string ad = "AD" + std::to_string(f.bit), d = "D" + std::to_string(f.bit);
            if (pin != ad && pin != d) {
                throw std::invalid_argument("ftdi-spi has the " + line + " line on " + ad + ", the MPSSE's " + f.role +
                                            ", not '" + trimmed(item.substr(eq + 1)) + "': " + kPinsForm);
            }
        }
        if (known) continue;
        if (line != "trigg") {
            throw std::invalid_argument("--pins names an unknown line '" + line +
                                        "' (the lines are data, clock, enable and trigg)");
        }
        if (seenTrigger) throw std::invalid_argument("--pins gives the trigg line twice");
        const std::optional<int> bit = mpssePinBit(pin);
        if (!bit) {
            throw std::invalid_argument("unknown ftdi-spi pin '" + trimmed(item.substr(eq + 1)) +
                                        "' for the trigg line (use GPIOL0..GPIOL3, also named AD4..AD7)");
        }
        trigger = *bit;
        seenTrigger = true;
    }
    return trigger;
}

int mpsseLockBit(const PortOptions& options, int triggerBit) {
    if (!options.lock) return -1;
    const std::optional<int> bit = mpssePinBit(options.lock->pin);
    if (!bit) {
        throw std::invalid_argument("unknown ftdi-spi pin '" + options.lock->pin +
                                    "' for --lock (use GPIOL0..GPIOL3, also named AD4..AD7)");
    }
    if (*bit == triggerBit) {
        throw std::invalid_argument("ftdi-spi pin " + mpssePinName(*bit) +
                                    " is the trigger line; --lock needs another of GPIOL0..GPIOL3");
    }
    return *bit;
}

#ifdef RAVELOCK_HAVE_FTDI

namespace {

bool hasMpsse(int type) { return type == TYPE_2232C || type == TYPE_2232H || type == TYPE_4232H || type == TYPE_232H; }
bool hChip(int type) { return type == TYPE_2232H || type == TYPE_4232H || type == TYPE_232H; }

}  // namespace

FtdiSpiArgument parseFtdiSpiArgument(const std::string& argument) {
    FtdiSpiArgument out;
    std::string device = argument;
    // The options follow the last ',' that has an '=' after it (a serial may
    // hold a comma).
    for (size_t comma = device.rfind(','); comma != std::string::npos; comma = device.rfind(',')) {
        const std::string option = device.substr(comma + 1);
        const size_t eq = option.find('=');
        if (eq == std::string::npos) break;
        const std::string key = option.substr(0, eq), value = option.substr(eq + 1);
        if (key != "speed") {
            throw std::invalid_argument("ftdi-spi option '" + option + "' is unknown (the option is speed=HZ)");
        }
        if (out.speed != 0) throw std::invalid_argument("ftdi-spi gives speed= twice");
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(value) == 0) {
            throw std::invalid_argument("ftdi-spi speed '" + value + "' is not a clock in Hz, as in speed=1000000");
        }
        out.speed = std::stoul(value);
        device.erase(comma);
    }
    out.device = parseFtdiDevice(device);
    const char i = out.device.interfaceName;
    if (i == 'C' || i == 'D') {
        throw std::invalid_argument(std::string("interface ") + i +
                                    " of an FT4232H has no MPSSE (only A and B have one): use @A or @B, or "
                                    "--port=ftdi with @" + i + " for bit-bang");
    }
    return out;
}

FtdiSpiPort::FtdiSpiPort(const std::string& argument, const PortOptions& options)
    : FtdiSpiPort(parseFtdiSpiArgument(argument), options) {}

FtdiSpiPort::FtdiSpiPort(const FtdiSpiArgument& argument, const PortOptions& options)
    : link_(argument.device), speed_(argument.speed) {
    const std::string chip = options.chipTitle.empty() ? std::string("the chip") : "the " + options.chipTitle;
    if (speed_ > kMpsseFastestHz) {
        throw std::invalid_argument("ftdi-spi speed=" + std::to_string(speed_) + " is above the " +
                                    hzText(kMpsseFastestHz) + " an MPSSE clocks at most");
    }
    if (speed_ != 0 && options.chipMaxClockHz != 0 && speed_ > options.chipMaxClockHz) {
        throw std::invalid_argument("ftdi-spi speed=" + std::to_string(speed_) + " is above the " +
                                    hzText(options.chipMaxClockHz) + " clock " + chip + " takes: give speed=" +
                                    std::to_string(options.chipMaxClockHz) + " or less");
    }
    if (speed_ == 0) {
        speed_ = kMpsseDefaultHz;
        if (options.chipMaxClockHz != 0) speed_ = std::min(speed_, options.chipMaxClockHz);
    }
    const int trigger = parseMpssePins(options.pins);
    triggerBit_ = static_cast<uint8_t>(1u << trigger);
    lockBit_ = mpsseLockBit(options, trigger);
    pending_.reserve(128);
}

FtdiSpiPort::~FtdiSpiPort() {
    if (pendingWords_ > 0) endUpdate();
}

std::string FtdiSpiPort::configure(ftdi_context* ctx, const std::string& name) {
    const int type = ctx->type;
    if (!hasMpsse(type)) {
        return name + " is an " + ftdiChipName(type) +
               ", which has no MPSSE: use --port=ftdi (bit-bang) with it, or an FT232H, FT2232H, FT4232H or FT2232D";
    }
    const std::optional<MpsseClock> clock = mpsseClockFor(hChip(type), speed_);
    const unsigned long fastest = hChip(type) ? kMpsseFastestHz : kMpsseFastestHzFt2232d;
    if (speed_ > fastest) {
        return name + " is an " + ftdiChipName(type) + ", whose MPSSE clocks at " + hzText(fastest) +
               " at most: give speed=" + std::to_string(fastest) + " or less";
    }
    if (!clock) {
        const unsigned long slowest = hChip(type) ? 458 : 92;
        return name + " is an " + ftdiChipName(type) + ", whose MPSSE clocks at " + hzText(slowest) +
               " at least: give speed=" + std::to_string(slowest) + " or more";
    }
    if (ftdi_set_bitmode(ctx, 0, BITMODE_RESET) < 0 || ftdi_set_bitmode(ctx, 0, BITMODE_MPSSE) < 0) {
        return "cannot put " + name + " in MPSSE mode: " + ftdiErrorOf(ctx);
    }
    clockHz_ = clock->hz;
    setup_.clear();
    // The H chips' clock from 60 MHz, on two phases, without waiting for
    // RTCK; the FT2232D has none of these commands (it answers them as bad
    // ones). Then no loopback, the divisor, and the pins at rest: SCK low,
    // CS high, the trigger low, the lock pin an input.
    if (hChip(type)) setup_.insert(setup_.end(), {kDivideBy5Off, kThreePhaseOff, kAdaptiveOff});
    setup_.push_back(kLoopbackOff);
    setup_.insert(setup_.end(), {kClockDivisor, static_cast<unsigned char>(clock->divisor & 0xFF),
                                 static_cast<unsigned char>(clock->divisor >> 8)});
    mosi_ = 0;
    setup_.insert(setup_.end(), {kSetLowByte, kMpsseCs, static_cast<unsigned char>(kMpsseSck | kMpsseMosi | kMpsseCs |
                                                                                    triggerBit_)});
    return {};
}

bool FtdiSpiPort::connect() {
    return link_.connect([this](ftdi_context* ctx, const std::string& name) { return configure(ctx, name); });
}

void FtdiSpiPort::lost(const std::string& what, int rc) { status_.failed(link_.lost(what, rc)); }

void FtdiSpiPort::writeLines(const LineLevels&, uint16_t) {
    status_.failed("the ftdi-spi port clocks out whole words, not line levels");
}

void FtdiSpiPort::writeWord(const SerialWord& word) {
    if (word.isI2c()) {
        status_.failed("the ftdi-spi port carries SPI, not I2C: a chip on I2C needs --port=i2c:/dev/i2c-N");
        return;
    }
    const WordBits bits = wordBits(word);
    if (bits.bits <= 0) return;
    const uint8_t directions = static_cast<uint8_t>(kMpsseSck | kMpsseMosi | kMpsseCs | triggerBit_);
    const uint8_t trig = word.trig ? triggerBit_ : 0;
    auto pins = [&](uint8_t levels) {
        pending_.insert(pending_.end(), {kSetLowByte, levels, directions});
    };
    // As on the latched lines: the trigger at the word's start, low while
    // it is clocked in, and high again from the latch on. The data line
    // keeps its level until the clock command moves it, so that only CS and
    // the trigger change at the latch.
    pins(static_cast<uint8_t>(kMpsseCs | mosi_ | trig));
    pins(mosi_);
    // Exactly the word's bits, as the latched lines clock them: a word that
    // is not whole bytes (the MB1501's 19 bits, the LMX23x6's 21) starts with
    // its leading bits as one bits command (0x13), the rest as whole bytes
    // (0x11). Padding it to bytes with leading zeros would load the same
    // value into these shift registers, but the chip would see more clocks
    // than the word has, and what it latched could no longer be told apart
    // from another length.
    const int lead = bits.bits % 8;
    const int bytes = bits.bits / 8;
    if (lead > 0) {
        const auto top = static_cast<unsigned char>((bits.value >> (8 * bytes)) << (8 - lead));
        pending_.insert(pending_.end(), {kBitsOutFalling, static_cast<unsigned char>(lead - 1), top});
    }
    if (bytes > 0) {
        pending_.insert(pending_.end(), {kBytesOutFalling, static_cast<unsigned char>((bytes - 1) & 0xFF),
                                         static_cast<unsigned char>((bytes - 1) >> 8)});
        for (int i = bytes - 1; i >= 0; --i) pending_.push_back(static_cast<unsigned char>(bits.value >> (8 * i)));
    }
    mosi_ = (bits.value & 1) ? kMpsseMosi : 0;
    pins(static_cast<uint8_t>(kMpsseCs | mosi_ | trig));
    pendingBits_ += static_cast<uint64_t>(bits.bits);
    ++pendingWords_;
}

void FtdiSpiPort::endUpdate() {
    if (pendingWords_ == 0) return;
    const uint64_t bits = pendingBits_;
    const size_t words = pendingWords_;
    pendingBits_ = 0;
    pendingWords_ = 0;
    if (!connect()) {
        status_.failed(link_.error());
        pending_.clear();
        return;
    }
    std::vector<unsigned char> out;
    out.reserve(setup_.size() + pending_.size());
    out.insert(out.end(), setup_.begin(), setup_.end());
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    const int size = static_cast<int>(out.size());
    const int n = ftdi_write_data(link_.context(), out.data(), size);
    if (n != size) {
        lost("a write of " + std::to_string(size) + " bytes", n);
        return;
    }
    setup_.clear();
    // The bits at the clock, and a microsecond a word for its pin commands
    // (the MPSSE takes well under that).
    const auto now = std::chrono::steady_clock::now();
    if (outUntil_ < now) outUntil_ = now;
    outUntil_ += std::chrono::nanoseconds(static_cast<long long>(bits * 1'000'000'000ULL / clockHz_) +
                                          static_cast<long long>(words) * 1000);
    status_.wrote();
}

std::chrono::nanoseconds FtdiSpiPort::drainTime() const {
    const auto left = outUntil_ - std::chrono::steady_clock::now();
    return left > std::chrono::nanoseconds::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                                  : std::chrono::nanoseconds::zero();
}

PinRead FtdiSpiPort::readLockInput() {
    if (lockBit_ < 0) return {false, false, "no --lock pin was given"};
    if (!connect()) return {false, false, link_.error()};
    const PinRead read = link_.readPin(lockBit_);
    if (!read.ok) status_.failed(read.error);
    return read;
}

// ---- The entry ----------------------------------------------------------------

namespace {

std::unique_ptr<Port> openFtdiSpi(const std::string& argument, const PortOptions& o) {
    return std::make_unique<FtdiSpiPort>(argument, o);
}

void checkPins(const PortOptions& o) { mpsseLockBit(o, parseMpssePins(o.pins)); }

}  // namespace

#endif  // RAVELOCK_HAVE_FTDI

extern const PortBackend kFtdiSpiBackend;
constinit const PortBackend kFtdiSpiBackend = {
    .name = "ftdi-spi",
    .argument = "DEVICE",
    .help = "the MPSSE of an FT232H, FT2232H, FT4232H or FT2232D as SPI;\nDEVICE as for ftdi, then @A or @B and "
            ",speed=HZ (default\n1 MHz); AD0 clock, AD1 data, AD3 chip select to LE; the\ntrigger "
            "(--pins=trigg=GPIOLn, default GPIOL0) and --lock on\nGPIOL0..3 (group plugdev)",
    .package = "libftdi1-dev",
    .takesPins = true,
    .takesLock = true,
    .buses = kBusSpi,
#ifdef RAVELOCK_HAVE_FTDI
    .open = openFtdiSpi,
    .checkPins = checkPins,
#else
    .built = false,
#endif
};

}  // namespace rl
