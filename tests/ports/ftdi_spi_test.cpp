// The ftdi-spi port against the test double of libftdi1, whose MPSSE model
// (tests/fakes) decodes every write command by command into the levels of
// ADBUS0..7 and the words a chip on them latched.
#ifdef RAVELOCK_HAVE_FTDI

#include "ports/ftdi_spi.h"

#include <gtest/gtest.h>
#include <ftdi.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/chip_family.h"
#include "core/chip_model.h"
#include "core/memory_port.h"
#include "fakes/fake_hw.h"
#include "ports/backends.h"
#include "ports/port_test_support.h"

namespace rl {
namespace {

using fakehw::FtdiDevice;

class FtdiSpiPortTest : public ::testing::Test {
protected:
    void SetUp() override { fakehw::resetFtdi(); }
    void TearDown() override {
        EXPECT_EQ(fakehw::liveFtdiContexts(), 0) << "a libftdi context was left behind";
        EXPECT_EQ(fakehw::liveUsbHandles(), 0) << "a libusb handle was left open";
        fakehw::resetFtdi();
    }
};

struct ChipKind {
    const char* name;
    unsigned product, bcdDevice;
};
constexpr ChipKind kFt232h{"FT232H", 0x6014, 0x900};
constexpr ChipKind kFt2232h{"FT2232H", 0x6010, 0x700};
constexpr ChipKind kFt4232h{"FT4232H", 0x6011, 0x800};
constexpr ChipKind kFt2232d{"FT2232D", 0x6010, 0x500};

FtdiDevice& addAdapter(const ChipKind& kind) {
    FtdiDevice& d = fakehw::addFtdiDevice();
    d.product = kind.product;
    d.bcdDevice = kind.bcdDevice;
    d.description = std::string("Single RS232-HS ") + kind.name;
    d.serial = "FT1A2B3C";
    return d;
}

PortOptions options(std::string pins, std::optional<LockPin> lock = {}, std::string chipTitle = {},
                    unsigned long chipMaxClockHz = 0) {
    PortOptions o;
    o.pins = std::move(pins);
    o.lock = std::move(lock);
    o.chipTitle = std::move(chipTitle);
    o.chipMaxClockHz = chipMaxClockHz;
    return o;
}

ChipChoice chipNamed(const std::string& name) {
    std::string why;
    ChipChoice c = chooseChip(parseChipArgument(name), why);
    EXPECT_EQ(why, "") << name;
    return c;
}

// A word as the chip model keeps it: its bits first to last.
std::string bitsOf(const fakehw::MpsseWord& w) {
    std::string s;
    for (int i = w.bits - 1; i >= 0; --i) s += (i < 64 && (w.value >> i & 1)) ? '1' : '0';
    return s;
}

// The words a chip latches from the line levels of the same update: what
// every lines port (parallel port, ftdi, gpio) makes the chip take.
std::vector<std::string> wordsOverLines(const ChipChoice& chip, Settings s) {
    MemoryPort memory;
    LineState lines;
    UpdateDisplay none;
    auto driver = makeChipDriver(chip, {s, lines, memory, none});
    driver->fullUpdate(s, nullptr);
    driver->fullUpdate(s, nullptr);
    ChipModel model;
    for (uint8_t b : memory.bytes) model.writeByte(b);
    std::vector<std::string> out;
    for (const LatchedWord& w : model.words()) out.push_back(w.bits);
    return out;
}

// Every chip's first load and a full update after it: one write each, and
// the chip on the MPSSE latches the very words it latches from the line
// levels, bit for bit and of the same length, with nothing the MPSSE would
// refuse and no command cut short.
TEST_F(FtdiSpiPortTest, EveryChipLatchesTheWordsOfTheLinesInOneWritePerUpdate) {
    for (const ChipListing& listing : chipListings()) {
        const ChipFamily* family = nullptr;
        ASSERT_NE(findChip(listing.name, &family), nullptr) << listing.name;
        // a chip on I2C is refused before this port opens
        if (family->bus == ChipBus::I2c) continue;
        fakehw::resetFtdi();
        FtdiDevice& dev = addAdapter(kFt232h);
        const ChipChoice chip = chipNamed(listing.name);
        Settings s = listing.defaults;
        auto port = openPort("ftdi-spi");
        LineState lines;
        UpdateDisplay none;
        auto driver = makeChipDriver(chip, {s, lines, *port, none});
        EXPECT_TRUE(driver->fullUpdate(s, nullptr)) << listing.name << ": " << port->status();
        EXPECT_EQ(dev.writes.size(), 1u) << listing.name;
        EXPECT_TRUE(driver->fullUpdate(s, nullptr)) << listing.name << ": " << port->status();
        EXPECT_EQ(dev.writes.size(), 2u) << listing.name;
        EXPECT_EQ(port->status(), "") << listing.name;
        EXPECT_EQ(dev.bitmode, BITMODE_MPSSE) << listing.name;
        const fakehw::Mpsse& m = dev.mpsse;
        EXPECT_EQ(m.errors, std::vector<std::string>{}) << listing.name;
        EXPECT_TRUE(m.partial.empty()) << listing.name;
        std::vector<std::string> got;
        for (const fakehw::MpsseWord& w : m.words) got.push_back(bitsOf(w));
        EXPECT_EQ(got, wordsOverLines(chip, listing.defaults)) << listing.name;
        EXPECT_GE(got.size(), 2u) << listing.name;
    }
}

// The clock setup in front of the first update's words, for the default
// speed and given ones: SCK is the fastest the divisor gives that is not
// above the speed, on the H chips from 60 MHz (divide-by-5, three-phase and
// adaptive clocking off), on the FT2232D from 12 MHz (which has none of
// those commands); then loopback off, the divisor, and the pins at rest.
TEST_F(FtdiSpiPortTest, TheClockIsSetForTheSpeedOnEachChip) {
    const struct {
        ChipKind kind;
        std::string device;
        double clockHz;
        std::vector<std::string> setup;
    } cases[] = {
        {kFt232h, "ftdi-spi", 1'000'000, {"8a", "8d", "97", "85", "86 1d 00", "80 08 1b"}},
        {kFt232h, "ftdi-spi,speed=7000000", 6'000'000, {"8a", "8d", "97", "85", "86 04 00", "80 08 1b"}},
        {kFt232h, "ftdi-spi,speed=30000000", 30'000'000, {"8a", "8d", "97", "85", "86 00 00", "80 08 1b"}},
        // 458 Hz: the divisor 65502 gives 457.99 Hz.
        {kFt2232h, "ftdi-spi:@B,speed=458", 30e6 / 65503, {"8a", "8d", "97", "85", "86 de ff", "80 08 1b"}},
        {kFt4232h, "ftdi-spi@B,speed=2500000", 2'500'000, {"8a", "8d", "97", "85", "86 0b 00", "80 08 1b"}},
        {kFt2232d, "ftdi-spi", 1'000'000, {"85", "86 05 00", "80 08 1b"}},
        {kFt2232d, "ftdi-spi,speed=6000000", 6'000'000, {"85", "86 00 00", "80 08 1b"}},
        {kFt2232d, "ftdi-spi,speed=100", 100, {"85", "86 5f ea", "80 08 1b"}},
    };
    for (const auto& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = addAdapter(c.kind);
        auto port = openPort(c.device);
        test::Loader().full(*port);
        ASSERT_EQ(port->status(), "") << c.device << " on an " << c.kind.name;
        ASSERT_EQ(dev.writes.size(), 1u) << c.device;
        const fakehw::Mpsse& m = dev.mpsse;
        EXPECT_EQ(m.errors, std::vector<std::string>{}) << c.device << " on an " << c.kind.name;
        ASSERT_GE(m.commands.size(), c.setup.size());
        EXPECT_EQ(std::vector<std::string>(m.commands.begin(), m.commands.begin() + static_cast<long>(c.setup.size())),
                  c.setup)
            << c.device << " on an " << c.kind.name;
        EXPECT_DOUBLE_EQ(m.clockHz(), c.clockHz) << c.device << " on an " << c.kind.name;
        // The rising edges of SCK are one period apart.
        std::vector<double> rises;
        for (size_t i = 1; i < m.levels.size(); ++i) {
            if (!(m.levels[i - 1].pins & 1) && (m.levels[i].pins & 1)) rises.push_back(m.levels[i].ns);
        }
        ASSERT_EQ(rises.size(), 16u + 19u) << c.device;
        EXPECT_NEAR(rises[1] - rises[0], 1e9 / c.clockHz, 1e-3) << c.device;
        // The setup goes out once: the next update is its words alone.
        const size_t before = m.commands.size();
        test::Loader().full(*port);
        ASSERT_EQ(dev.writes.size(), 2u);
        EXPECT_EQ(m.commands[before].substr(0, 2), "80") << c.device;
        EXPECT_EQ(m.words.size(), 4u) << c.device;
    }
}

// The MB1501's words (16 and 19 bits) clocked in exactly: the 19-bit word's
// first three bits as a bits command, its other two bytes as bytes; CS low
// around each, rising after it; the trigger (GPIOL0 by default, GPIOL2 with
// --pins) high with the divider word, at its start and from its latch on,
// low while it is clocked in.
TEST_F(FtdiSpiPortTest, AWordIsItsBitsBetweenTheEdgesOfTheChipSelect) {
    for (const auto& [pins, trigger] : {std::pair<std::string, uint8_t>{"", 0x10}, {"trigg=GPIOL2", 0x40},
                                        {"data=AD1,clock=D0,enable=AD3,trigg=ad7", 0x80}}) {
        fakehw::resetFtdi();
        FtdiDevice& dev = addAdapter(kFt232h);
        auto port = openPort("ftdi-spi", PortOptions{pins, {}, 0});
        test::Loader().full(*port);
        ASSERT_EQ(port->status(), "") << pins;
        const fakehw::Mpsse& m = dev.mpsse;
        const std::string dir = trigger == 0x10 ? "1b" : trigger == 0x40 ? "4b" : "8b";
        // R = 1024: the reference word 0x0801; N = 312, A = 64: the divider word 0x13880.
        const std::string t = trigger == 0x10 ? "18" : trigger == 0x40 ? "48" : "88";
        const std::vector<std::string> words(m.commands.begin() + 6, m.commands.end());
        EXPECT_EQ(words, (std::vector<std::string>{"80 08 " + dir, "80 00 " + dir, "11 01 00 08 01", "80 0a " + dir,
                                                   "80 " + t.substr(0, 1) + "a " + dir, "80 02 " + dir, "13 02 20",
                                                   "11 01 00 38 80", "80 " + t + " " + dir}))
            << pins;
        ASSERT_EQ(m.words.size(), 2u);
        EXPECT_EQ(bitsOf(m.words[0]), "0000100000000001");
        EXPECT_EQ(bitsOf(m.words[1]), "0010011100010000000");
        EXPECT_EQ(m.errors, std::vector<std::string>{}) << pins;
        // The trigger line over time: high at the divider word's start, low
        // while its bits go in, high from the CS edge on.
        std::vector<int> trig;
        for (const fakehw::MpsseLevels& l : m.levels) {
            const int level = (l.pins & trigger) ? 1 : 0;
            if (trig.empty() || trig.back() != level) trig.push_back(level);
        }
        EXPECT_EQ(trig, (std::vector<int>{0, 1, 0, 1})) << pins;
        EXPECT_NE(m.levels.back().pins & 0x08, 0) << "CS is high after the update";
        EXPECT_EQ(m.levels.back().pins & 0x01, 0) << "SCK idles low";
    }
}

TEST_F(FtdiSpiPortTest, ArgumentsAndPinsItRefuses) {
    addAdapter(kFt4232h);
    const struct {
        std::string device;
        PortOptions options;
        std::string message;
    } cases[] = {
        {"ftdi-spi:@C", {}, "interface C of an FT4232H has no MPSSE (only A and B have one): use @A or @B, or "
                            "--port=ftdi with @C for bit-bang"},
        {"ftdi-spi:i:0x0403:0x6011@D,speed=1000000", {},
         "interface D of an FT4232H has no MPSSE (only A and B have one): use @A or @B, or --port=ftdi with @D for "
         "bit-bang"},
        {"ftdi-spi,speed=fast", {}, "ftdi-spi speed 'fast' is not a clock in Hz, as in speed=1000000"},
        {"ftdi-spi,speed=0", {}, "ftdi-spi speed '0' is not a clock in Hz, as in speed=1000000"},
        {"ftdi-spi,mode=1", {}, "ftdi-spi option 'mode=1' is unknown (the option is speed=HZ)"},
        {"ftdi-spi,speed=1000,speed=2000", {}, "ftdi-spi gives speed= twice"},
        {"ftdi-spi,speed=40000000", {}, "ftdi-spi speed=40000000 is above the 30 MHz an MPSSE clocks at most"},
        {"ftdi-spi:x:1", {}, "ftdi device 'x:1' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL "
                             "(ravelock ports lists the adapters with their device strings)"},
        // The chip's fastest clock, as the program passes it when it opens the port.
        {"ftdi-spi,speed=25000000", options("", {}, "ADF4351", 20'000'000),
         "ftdi-spi speed=25000000 is above the 20 MHz clock the ADF4351 takes: give speed=20000000 or less"},
        {"ftdi-spi", options("trigg=D3"),
         "unknown ftdi-spi pin 'D3' for the trigg line (use GPIOL0..GPIOL3, also named AD4..AD7)"},
        {"ftdi-spi", options("data=AD2,trigg=GPIOL1"),
         "ftdi-spi has the data line on AD1, the MPSSE's data out, not 'AD2': --pins takes trigg=GPIOL0..GPIOL3 for "
         "ftdi-spi"},
        {"ftdi-spi", options("trigg=GPIOL1,trigg=GPIOL2"), "--pins gives the trigg line twice"},
        {"ftdi-spi", options("", LockPin{"GPIOL0"}),
         "ftdi-spi pin GPIOL0 (AD4) is the trigger line; --lock needs another of GPIOL0..GPIOL3"},
        {"ftdi-spi", options("", LockPin{"AD2"}),
         "unknown ftdi-spi pin 'AD2' for --lock (use GPIOL0..GPIOL3, also named AD4..AD7)"},
    };
    for (const auto& c : cases) {
        try {
            openPort(c.device, c.options);
            ADD_FAILURE() << c.device << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.device;
        }
        // A pin is refused before anything opens, as the program checks it.
        if (!c.options.pins.empty() || c.options.lock) {
            EXPECT_EQ(checkPortDevice(c.device, c.options), c.message) << c.device;
        }
    }
    EXPECT_TRUE(fakehw::ftdiCalls().empty()) << "nothing was opened";
    // --rate is the bit-bang port's.
    EXPECT_THROW(openPort("ftdi-spi", PortOptions{"", {}, 1000}), std::invalid_argument);
    // Below the chip's fastest clock, speed= is taken, and without it the
    // default is kept under that clock too.
    auto taken = openPort("ftdi-spi,speed=20000000", options("", {}, "ADF4351", 20'000'000));
    EXPECT_EQ(dynamic_cast<FtdiSpiPort&>(*taken).speed(), 20'000'000u);
    auto slow = openPort("ftdi-spi", options("", {}, "SLOW", 400'000));
    EXPECT_EQ(dynamic_cast<FtdiSpiPort&>(*slow).speed(), 400'000u);
}

// Each failure on the way to the adapter, once: a clear status, nothing
// written, nothing left open, and the next update gets through once the
// cause is gone.
TEST_F(FtdiSpiPortTest, EachFailureIsAClearStatus) {
    struct Case {
        const char* what;
        ChipKind kind;
        std::string device;
        std::function<void(FtdiDevice&)> arrange;
        std::string status;
        std::function<void(FtdiDevice&)> mend;
    } cases[] = {
        {"not connected", kFt232h, "ftdi-spi", [](FtdiDevice& d) { fakehw::unplug(d); },
         "no FTDI adapter is connected: plug one in (ravelock ports lists what is connected)",
         [](FtdiDevice& d) { fakehw::replug(d); }},
        {"not found", kFt232h, "ftdi-spi:s:0x0403:0x6014:FT1A2B3C", [](FtdiDevice& d) { d.serial = "OTHER"; },
         "no FTDI adapter is connected as s:0x0403:0x6014:FT1A2B3C: check the cable (ravelock ports lists the "
         "adapters)",
         [](FtdiDevice& d) { d.serial = "FT1A2B3C"; }},
        {"no permission", kFt232h, "ftdi-spi", [](FtdiDevice& d) { d.permitted = false; },
         "cannot open the FTDI FT232H at d:001/020 (no permission, or it is gone): add your user to group plugdev "
         "(sudo usermod -aG plugdev $USER; the udev rule of the Debian package gives that group the adapters), log "
         "in again and replug the adapter",
         [](FtdiDevice& d) { d.permitted = true; }},
        {"busy", kFt2232h, "ftdi-spi@B", [](FtdiDevice& d) { d.busy = true; },
         "cannot claim interface B of the FTDI FT2232H at d:001/020: another program has it (unable to claim usb "
         "device. Make sure the default FTDI driver is not in use)",
         [](FtdiDevice& d) { d.busy = false; }},
        {"no MPSSE", {"FT232R", 0x6001, 0x600}, "ftdi-spi", [](FtdiDevice&) {},
         "FTDI Single RS232-HS FT232R (FT1A2B3C) is an FT232R, which has no MPSSE: use --port=ftdi (bit-bang) with "
         "it, or an FT232H, FT2232H, FT4232H or FT2232D",
         nullptr},
        {"FT2232D too fast", kFt2232d, "ftdi-spi,speed=8000000", [](FtdiDevice&) {},
         "FTDI Single RS232-HS FT2232D (FT1A2B3C) is an FT2232D, whose MPSSE clocks at 6 MHz at most: give "
         "speed=6000000 or less",
         nullptr},
        {"H chip too slow", kFt232h, "ftdi-spi,speed=457", [](FtdiDevice&) {},
         "FTDI Single RS232-HS FT232H (FT1A2B3C) is an FT232H, whose MPSSE clocks at 458 Hz at least: give "
         "speed=458 or more",
         nullptr},
        {"MPSSE mode refused", kFt232h, "ftdi-spi",
         [](FtdiDevice&) { fakehw::failNextFtdi("ftdi_set_bitmode", -1, "unable to configure bitbang mode"); },
         "cannot put FTDI Single RS232-HS FT232H (FT1A2B3C) in MPSSE mode: unable to configure bitbang mode",
         [](FtdiDevice&) {}},
        {"write failed", kFt232h, "ftdi-spi",
         [](FtdiDevice&) { fakehw::failNextFtdi("ftdi_write_data", -1, "usb bulk write failed"); },
         "FTDI Single RS232-HS FT232H (FT1A2B3C) lost: plug it in again (a write of 41 bytes failed: usb bulk write "
         "failed)",
         [](FtdiDevice&) {}},
    };
    for (const Case& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = addAdapter(c.kind);
        c.arrange(dev);
        auto port = openPort(c.device);
        test::Loader loader;
        loader.full(*port);
        EXPECT_EQ(port->status(), c.status) << c.what;
        EXPECT_TRUE(dev.writes.empty() || std::string(c.what) == "write failed") << c.what;
        EXPECT_TRUE(dev.mpsse.words.empty()) << c.what;
        EXPECT_FALSE(dev.open()) << c.what;
        if (!c.mend) {
            // It lasts: the next update says so again.
            loader.full(*port);
            EXPECT_EQ(port->status(), c.status) << c.what;
            EXPECT_TRUE(dev.writes.empty()) << c.what;
            continue;
        }
        // Mended, the next update is the whole setup and both words in one write.
        c.mend(dev);
        const size_t before = dev.writes.size();
        loader.full(*port);
        EXPECT_EQ(port->status(), "") << c.what;
        EXPECT_EQ(dev.writes.size(), before + 1) << c.what;
        EXPECT_EQ(dev.mpsse.words.size(), 2u) << c.what;
        EXPECT_EQ(dev.mpsse.errors, std::vector<std::string>{}) << c.what;
        port.reset();
        EXPECT_FALSE(dev.open()) << c.what;
    }
}

// Unplugged and back at another address: found again by its serial, put in
// MPSSE mode afresh, its clock set again in front of the next words.
TEST_F(FtdiSpiPortTest, AReplugSetsTheMpsseUpAgain) {
    FtdiDevice& dev = addAdapter(kFt232h);
    auto port = openPort("ftdi-spi:d:001/020");
    test::Loader loader;
    loader.full(*port);
    ASSERT_EQ(port->status(), "");
    fakehw::unplug(dev);
    loader.divider(*port);
    EXPECT_EQ(port->status(), "FTDI Single RS232-HS FT232H (FT1A2B3C) lost: plug it in again (a write of 17 bytes "
                              "failed: usb bulk write failed)");
    fakehw::replug(dev);
    loader.divider(*port);
    EXPECT_EQ(port->status(), "");
    ASSERT_EQ(dev.writes.size(), 2u);
    EXPECT_EQ(dev.opens, 2);
    const fakehw::Mpsse& m = dev.mpsse;
    EXPECT_EQ(m.errors, std::vector<std::string>{});
    EXPECT_EQ(m.words.size(), 3u);
    EXPECT_EQ(bitsOf(m.words[2]), "0010011100010000000");
    EXPECT_DOUBLE_EQ(m.clockHz(), 1e6);
}

TEST_F(FtdiSpiPortTest, LockReadBackOnAGpiolPin) {
    const struct {
        const char* lock;
        unsigned char pins;  // what the inputs read
        LockResult result;
    } cases[] = {
        {"GPIOL1", 0x20, LockResult::Locked},
        {"AD5", 0x00, LockResult::NotLocked},
        {"gpiol3:low", 0x7F, LockResult::Locked},
    };
    for (const auto& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = addAdapter(kFt232h);
        dev.inputs = [&c](int) { return c.pins; };
        const LockPin lock = parseLockPin(c.lock);
        auto port = openPort("ftdi-spi", PortOptions{"", lock, 0});
        test::Loader().full(*port);
        ASSERT_EQ(port->status(), "") << c.lock;
        const LockReading r = test::waitForLock(*port, lock.lowMeansLocked);
        EXPECT_EQ(r.result, c.result) << c.lock;
        EXPECT_EQ(r.error, "") << c.lock;
        // The lock pin stays an input: the outputs are SCK, MOSI, CS and the trigger.
        EXPECT_EQ(dev.mpsse.lowDirections, 0x1B) << c.lock;
    }
}

// Line levels and I2C register writes are not what it carries: it says so,
// and writes nothing.
TEST_F(FtdiSpiPortTest, WhatItDoesNotCarryIsTold) {
    FtdiDevice& dev = addAdapter(kFt232h);
    auto port = openPort("ftdi-spi");
    LineState lines;
    loadWord(0, {{16, 2049.0f}}, lines, *port, 0);
    EXPECT_EQ(port->status(), "the ftdi-spi port clocks out whole words, not line levels");
    SerialWord i2c;
    i2c.i2cRegister = 177;
    i2c.i2cBytes = {0xAC};
    port->writeWord(i2c);
    port->endUpdate();
    EXPECT_EQ(port->status(), "the ftdi-spi port carries SPI, not I2C: a chip on I2C needs --port=i2c:/dev/i2c-N");
    EXPECT_TRUE(dev.writes.empty());
}

// The double's MPSSE catches what a real one would do otherwise: data put
// out on the rising edge (the chip's sampling edge), an H chip's command on
// the FT2232D, clocking before the divisor is set or with adaptive clocking
// on, and a command it does not know.
TEST(MpsseDoubleTest, CatchesWhatTheRealMpsseWouldDoOtherwise) {
    const std::vector<unsigned char> rest = {0x85, 0x86, 0x1D, 0x00, 0x80, 0x08, 0x0B, 0x80, 0x00, 0x0B};
    auto with = [&](std::vector<unsigned char> front, std::vector<unsigned char> clock) {
        std::vector<unsigned char> w = std::move(front);
        w.insert(w.end(), rest.begin(), rest.end());
        w.insert(w.end(), clock.begin(), clock.end());
        w.insert(w.end(), {0x80, 0x08, 0x0B});
        return w;
    };
    const std::vector<unsigned char> good = {0x11, 0x00, 0x00, 0xA5};
    const struct {
        const char* what;
        bool hChip;
        std::vector<unsigned char> write;
        std::string error;  // the start of the first; empty: none
    } cases[] = {
        {"mode 0 on an H chip", true, with({0x8A, 0x8D, 0x97}, good), ""},
        {"data on the rising edge", true, with({0x8A, 0x8D, 0x97}, {0x10, 0x00, 0x00, 0xA5}),
         "MOSI changed together with the rising edge of SCK"},
        {"an H chip's command on the FT2232D", false, with({0x8A}, good), "0x8a is no command of the FT2232D"},
        {"adaptive clocking on", true, with({0x8A, 0x96}, good), "data clocked with adaptive clocking on"},
        {"no divisor", true, {0x80, 0x08, 0x0B, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0xA5, 0x80, 0x08, 0x0B},
         "data clocked before the clock divisor was set (0x86)"},
        {"an unknown command", true, with({0x8A, 0xAB}, good), "unknown MPSSE command 0xab"},
    };
    for (const auto& c : cases) {
        const fakehw::Mpsse m = fakehw::decodeMpsse({c.write}, c.hChip);
        if (c.error.empty()) {
            EXPECT_EQ(m.errors, std::vector<std::string>{}) << c.what;
            ASSERT_EQ(m.words.size(), 1u) << c.what;
            EXPECT_EQ(m.words[0].value, 0xA5u);
            EXPECT_EQ(m.words[0].bits, 8);
        } else {
            ASSERT_FALSE(m.errors.empty()) << c.what;
            EXPECT_EQ(m.errors[0].substr(0, c.error.size()), c.error) << c.what;
        }
    }
    // A command split over two writes is taken whole.
    const std::vector<unsigned char> whole = with({0x8A, 0x8D, 0x97}, good);
    const std::vector<unsigned char> first(whole.begin(), whole.end() - 5), second(whole.end() - 5, whole.end());
    const fakehw::Mpsse split = fakehw::decodeMpsse({first, second}, true);
    EXPECT_EQ(split.errors, std::vector<std::string>{});
    ASSERT_EQ(split.words.size(), 1u);
    EXPECT_EQ(split.words[0].value, 0xA5u);
}

}  // namespace
}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
