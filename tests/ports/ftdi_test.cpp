// The ftdi port against the test double of libftdi1 (tests/fakes).
#ifdef RAVELOCK_HAVE_FTDI

#include "ports/ftdi.h"

#include <gtest/gtest.h>
#include <ftdi.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_hw.h"
#include "ports/backends.h"
#include "ports/ftdi_devices.h"
#include "ports/port_test_support.h"

namespace rl {
namespace {

using fakehw::FtdiDevice;

class FtdiPortTest : public ::testing::Test {
protected:
    void SetUp() override { fakehw::resetFtdi(); }
    void TearDown() override {
        EXPECT_EQ(fakehw::liveFtdiContexts(), 0) << "a libftdi context was left behind";
        EXPECT_EQ(fakehw::liveUsbHandles(), 0) << "a libusb handle was left open";
        fakehw::resetFtdi();
    }
};

bool called(const std::string& function) {
    const auto& calls = fakehw::ftdiCalls();
    return std::find(calls.begin(), calls.end(), function) != calls.end();
}

// The chip model fed with the bytes an adapter received, through the map.
ChipModel decode(const FtdiDevice& d, const FtdiPinMap& map) {
    ChipModel chip;
    for (const auto& write : d.writes) {
        for (unsigned char b : write) {
            LineLevels levels;
            for (Line l : kLines) levels[l] = (b >> map.bit[lineIndex(l)] & 1) != 0;
            chip.write(levels);
        }
    }
    return chip;
}

TEST_F(FtdiPortTest, ADefaultUpdateIsTheSerialLoadInOneWritePerWord) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    const std::vector<LineLevels> expected = test::defaultUpdateLines();
    struct Case {
        const char* pins;
        std::array<int, 4> bits;
    } cases[] = {
        {"", {4, 3, 1, 0}},
        {"data=TXD,clock=RI#,enable=DSR,trigg=D2", {0, 7, 5, 2}},
    };
    for (const Case& c : cases) {
        dev.writes.clear();
        {
            auto port = openPort("ftdi", PortOptions{c.pins, {}, 0});
            test::Loader().full(*port);
            EXPECT_EQ(port->status(), "") << c.pins;
        }
        // One write call per word: 51 and 60 bytes.
        ASSERT_EQ(dev.writes.size(), 2u) << c.pins;
        EXPECT_EQ(dev.writes[0].size(), 51u);
        EXPECT_EQ(dev.writes[1].size(), 60u);
        EXPECT_EQ(dev.bitmode, BITMODE_BITBANG);
        FtdiPinMap map;
        map.bit = c.bits;
        EXPECT_EQ(dev.bitmask, map.outputMask()) << c.pins;
        EXPECT_EQ(dev.baudrate, 4 * 3906);  // libftdi's x 4 of what it was given: 16 x 15 625 states a second
        EXPECT_EQ(dev.interface, INTERFACE_A);
        // Every byte is the serial load's write through the map, nothing on
        // the other pins, and the chip takes the default numbers from them.
        size_t i = 0;
        for (const auto& write : dev.writes) {
            for (unsigned char b : write) {
                EXPECT_EQ(b & ~map.outputMask(), 0) << c.pins;
                EXPECT_EQ(b, map.byteOf(expected[i++])) << c.pins << " write " << i;
            }
        }
        const ChipModel chip = decode(dev, map);
        EXPECT_TRUE(chip.breaches().empty()) << c.pins;
        EXPECT_EQ(chip.R(), 1024);
        EXPECT_EQ(chip.N(), 312);
        EXPECT_EQ(chip.A(), 64);
        if (*c.pins == '\0') {
            // The default map sends the parallel port's 111 bytes, bit for bit.
            MemoryPort memory;
            test::Loader().full(memory);
            std::vector<unsigned char> all = dev.writes[0];
            all.insert(all.end(), dev.writes[1].begin(), dev.writes[1].end());
            EXPECT_EQ(all, memory.bytes);
        }
    }
}

TEST_F(FtdiPortTest, ChoosesTheAdapterByDeviceStringAndInterface) {
    FtdiDevice& a = fakehw::addFtdiDevice();  // d:001/020
    FtdiDevice& b = fakehw::addFtdiDevice();  // d:001/021
    b.serial = "FT9Z0QX1";
    b.product = 0x6011;
    b.bcdDevice = 0x800;  // FT4232H: interfaces A to D
    b.description = "Quad RS232-HS";
    FtdiDevice& c = fakehw::addFtdiDevice();  // d:001/022
    c.serial = "C0000001";
    struct Case {
        std::string device;
        FtdiDevice* chosen;
        int interface;
        std::string status;  // a part of it; empty: loaded
    } cases[] = {
        {"ftdi:s:0x0403:0x6011:FT9Z0QX1@B", &b, INTERFACE_B, ""},
        {"ftdi:i:0x0403:0x6001", &a, INTERFACE_A, ""},
        {"ftdi:i:0x0403:0x6001:1", &c, INTERFACE_A, ""},
        {"ftdi:i:1027:24577:1", &c, INTERFACE_A, ""},  // the IDs in decimal, as libftdi reads them
        // d: as ravelock ports lists it: decimal, the leading zeros too.
        {"ftdi:d:001/020", &a, INTERFACE_A, ""},
        {"ftdi:d:1/21@D", &b, INTERFACE_D, ""},
        {"ftdi:s:0x0403:0x6001:NOSUCH", nullptr, 0,
         "no FTDI adapter is connected as s:0x0403:0x6001:NOSUCH: check the cable (ravelock ports lists the adapters)"},
        {"ftdi:i:0x0403:0x6001:2", nullptr, 0, "no FTDI adapter is connected as i:0x0403:0x6001:2"},
        {"ftdi:d:001/016", nullptr, 0, "no FTDI adapter is connected as d:001/016"},  // 020 read as octal
        // Without DEVICE, three adapters are too many: each is listed with its DEVICE string.
        {"ftdi", nullptr, 0,
         "3 FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of "
         "s:0x0403:0x6001:A50285BI (FT232R USB UART), s:0x0403:0x6011:FT9Z0QX1 (Quad RS232-HS), "
         "s:0x0403:0x6001:C0000001 (FT232R USB UART)"},
    };
    for (const Case& k : cases) {
        for (FtdiDevice* d : {&a, &b, &c}) d->writes.clear();
        fakehw::ftdiCalls().clear();
        {
            auto port = openPort(k.device);
            test::Loader().full(*port);
            const std::string status = port->status();
            if (k.status.empty()) {
                EXPECT_EQ(status, "") << k.device;
            } else {
                EXPECT_NE(status.find(k.status), std::string::npos) << k.device << ": " << status;
                // Not found is known from the listing, before anything is opened.
                EXPECT_FALSE(called("ftdi_usb_open_dev")) << k.device;
            }
        }
        for (FtdiDevice* d : {&a, &b, &c}) {
            EXPECT_EQ(d->writes.size(), d == k.chosen ? 2u : 0u) << k.device;
            if (d == k.chosen) {
                EXPECT_EQ(d->interface, k.interface) << k.device;
            }
            EXPECT_FALSE(d->open()) << k.device;
        }
    }
    EXPECT_EQ(a.opens + b.opens + c.opens, 6);
    // Arguments refused before anything is opened.
    fakehw::ftdiCalls().clear();
    for (const char* bad : {"ftdi:@E", "ftdi:x:1/2", "ftdi:i:0x0403:0x6001@AB", "ftdi:i:0x0403", "ftdi:i:-1:0x6001",
                            "ftdi:i:0x0403:0x6001:x", "ftdi:i:0x0403:0x16001", "ftdi:d:1/x", "ftdi:d:1/256",
                            "ftdi:d:1", "ftdi:d:+1/2", "ftdi:s:0x0403:0x6001", "ftdi:s:0x0403:0x6001:"}) {
        EXPECT_THROW(openPort(bad), std::invalid_argument) << bad;
    }
    try {
        openPort("ftdi:d:001/0x14");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ftdi device 'd:001/0x14' is not d:BUS/ADDR, two decimal numbers as in d:001/020 "
                               "(ravelock ports lists the adapters with their device strings)");
    }
    EXPECT_THROW(openPort("ftdi", PortOptions{"", {}, 250'001}), std::invalid_argument);
    EXPECT_THROW(openPort("ftdi", PortOptions{"", {}, 49}), std::invalid_argument);
    EXPECT_TRUE(fakehw::ftdiCalls().empty());
}

// Each form of DEVICE refused, with the message that says what it should
// be (the listing's hint after each device string error).
TEST_F(FtdiPortTest, ARefusedDeviceStringSaysWhichFormItMisses) {
    const std::string help = " (ravelock ports lists the adapters with their device strings)";
    const struct {
        const char* device;
        std::string message;
    } cases[] = {
        {"ftdi:x:1/2", "ftdi device 'x:1/2' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL" + help},
        {"ftdi:d:", "ftdi device 'd:' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL" + help},
        {"ftdi:d1/2", "ftdi device 'd1/2' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL" + help},
        {"ftdi:d:1", "ftdi device 'd:1' is not d:BUS/ADDR, two decimal numbers as in d:001/020" + help},
        {"ftdi:d:1/256@B", "ftdi device 'd:1/256' is not d:BUS/ADDR, two decimal numbers as in d:001/020" + help},
        {"ftdi:d:000001/2", "ftdi device 'd:000001/2' is not d:BUS/ADDR, two decimal numbers as in d:001/020" + help},
        {"ftdi:i:0x0403", "ftdi device 'i:0x0403' is not i:VID:PID or i:VID:PID:INDEX" + help},
        {"ftdi:i:0x0403:0x10000", "ftdi device 'i:0x0403:0x10000' is not i:VID:PID or i:VID:PID:INDEX" + help},
        {"ftdi:i:0x0403:0x6001:", "ftdi device 'i:0x0403:0x6001:' is not i:VID:PID or i:VID:PID:INDEX" + help},
        {"ftdi:i:0x0403:0x6001:08", "ftdi device 'i:0x0403:0x6001:08' is not i:VID:PID or i:VID:PID:INDEX" + help},
        {"ftdi:s:0x0403:0x6001", "ftdi device 's:0x0403:0x6001' is not s:VID:PID:SERIAL" + help},
        {"ftdi:s:vid:0x6001:A1", "ftdi device 's:vid:0x6001:A1' is not s:VID:PID:SERIAL" + help},
        {"ftdi:s:0x0403:0x6001:", "ftdi device 's:0x0403:0x6001:' gives no serial: name an adapter without one by "
                                  "d:BUS/ADDR or i:VID:PID:INDEX" + help},
        {"ftdi:i:0x0403:0x6001@AB", "ftdi interface '@AB' is not one of @A, @B, @C, @D"},
        {"ftdi:s:0x0403:0x6001:A@1@", "ftdi interface '@' is not one of @A, @B, @C, @D"},
        {"ftdi@a", "ftdi interface '@a' is not one of @A, @B, @C, @D"},
    };
    for (const auto& c : cases) {
        try {
            openPort(c.device);
            ADD_FAILURE() << c.device << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.device;
        }
    }
    // A serial may hold an @ (only the last one starts the interface) and colons.
    fakehw::FtdiDevice& dev = fakehw::addFtdiDevice();
    dev.serial = "A@1:2";
    auto port = openPort("ftdi:s:0x0403:0x6001:A@1:2@A");
    test::Loader().full(*port);
    EXPECT_EQ(port->status(), "");
    EXPECT_EQ(dev.writes.size(), 2u);
}

TEST_F(FtdiPortTest, OpenErrorsSayWhatFailed) {
    struct Case {
        const char* what;
        std::string device;
        std::function<void(FtdiDevice&)> arrange;
        std::string status;  // the start of it; empty: loaded
        bool opened;         // ftdi_usb_open_dev was called
    } cases[] = {
        {"an FT232R has one interface", "ftdi:@B", [](FtdiDevice&) {},
         "the FTDI FT232R at d:001/020 has no interface B (an FT232R has A only): leave out the @B", false},
        {"an FT2232H has two", "ftdi:@C",
         [](FtdiDevice& d) {
             d.product = 0x6010;
             d.bcdDevice = 0x700;
         },
         "the FTDI FT2232H at d:001/020 has no interface C (an FT2232H has A and B): leave out the @C or choose "
         "another one",
         false},
        {"its second one", "ftdi:@B",
         [](FtdiDevice& d) {
             d.product = 0x6010;
             d.bcdDevice = 0x700;
         },
         "", true},
        {"no permission", "ftdi", [](FtdiDevice& d) { d.permitted = false; },
         "cannot open the FTDI FT232R at d:001/020 (no permission, or it is gone): add your user to group plugdev",
         true},
        {"claimed by another program", "ftdi", [](FtdiDevice& d) { d.busy = true; },
         "cannot claim interface A of the FTDI FT232R at d:001/020: another program has it (unable to claim usb "
         "device. Make sure the default FTDI driver is not in use)",
         true},
        // libftdi's ftdi_usb_open_string gives this -3 as it gives "not found".
        {"configuration failed", "ftdi:s:0x0403:0x6001:A50285BI",
         [](FtdiDevice&) {
             fakehw::failNextFtdi("ftdi_usb_open_dev", -3,
                                  "unable to set usb configuration. Make sure the default FTDI driver is not in use");
         },
         "configuration of the FTDI FT232R at d:001/020 failed (unable to set usb configuration. Make sure the "
         "default FTDI driver is not in use): another driver may hold it; unplug it and plug it in again",
         true},
        {"an AM chip", "ftdi",
         [](FtdiDevice& d) {
             d.bcdDevice = 0x200;
             d.description = "USB <-> Serial";
         },
         "FTDI USB <-> Serial (A50285BI) is an FT8U232AM, which has no bit-bang mode", true},
    };
    for (const Case& k : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = fakehw::addFtdiDevice();
        k.arrange(dev);
        auto port = openPort(k.device);
        test::Loader().full(*port);
        const std::string status = port->status();
        EXPECT_EQ(status.substr(0, k.status.size()), k.status) << k.what << ": " << status;
        if (k.status.empty()) {
            EXPECT_EQ(status, "") << k.what;
        }
        EXPECT_EQ(called("ftdi_usb_open_dev"), k.opened) << k.what;
        // A failure that lasts keeps both words out; one that passes (the
        // configuration) costs the reference word only.
        const bool once = std::string(k.what) == "configuration failed";
        EXPECT_EQ(dev.writes.size(), k.status.empty() ? 2u : once ? 1u : 0u) << k.what;
        port.reset();
        EXPECT_FALSE(dev.open()) << k.what;
        EXPECT_EQ(fakehw::liveUsbHandles(), 0) << k.what;
    }

    // The two interfaces of an FT2232H are two ports; one interface is one.
    fakehw::resetFtdi();
    FtdiDevice& dual = fakehw::addFtdiDevice();
    dual.product = 0x6010;
    dual.bcdDevice = 0x700;
    auto first = openPort("ftdi:@A");
    auto second = openPort("ftdi:@B");
    auto third = openPort("ftdi:d:001/020@A");
    test::Loader().full(*first);
    test::Loader().full(*second);
    test::Loader().full(*third);
    EXPECT_EQ(first->status(), "");
    EXPECT_EQ(second->status(), "");
    EXPECT_EQ(third->status().rfind("cannot claim interface A of the FTDI FT2232H at d:001/020: ", 0), 0u)
        << third->status();
    EXPECT_EQ(dual.claimed, (std::set<int>{0, 1}));
    EXPECT_EQ(dual.writes.size(), 4u);
}

// The chips by what bcdDevice tells libftdi, with the fastest multiple of
// their baud generator's rate at which FTDI's documents have them put out
// bit-bang writes.
struct ChipKind {
    const char* name;
    unsigned product, bcdDevice;
    int fastest;
};
constexpr ChipKind kChipKinds[] = {
    {"FT232BM", 0x6001, 0x400, 16}, {"FT2232D", 0x6010, 0x500, 16}, {"FT232R", 0x6001, 0x600, 16},
    {"FT-X", 0x6015, 0x1000, 16},   {"FT2232H", 0x6010, 0x700, 5},  {"FT4232H", 0x6011, 0x800, 5},
    {"FT232H", 0x6014, 0x900, 5},
};

// What --rate programs (libftdi's x 4 included) and how often each state is
// sent, as libftdi 1.5's divisors give them: at 50, below the generator's
// slowest setting; at 183 and 184, around the rate (x 4) where libftdi
// switches an H chip's clock; at the default.
TEST_F(FtdiPortTest, TheRateIsTheMostLineStatesASecond) {
    struct Expected {
        unsigned long rate;
        int baud;
        unsigned repeat;
    };
    const Expected classic[] = {{50, 184, 59}, {183, 180, 16}, {184, 184, 16}, {250'000, 15'624, 1}};
    const Expected hSeries[] = {{50, 740, 74}, {183, 768, 21}, {184, 736, 20}, {250'000, 50'000, 1}};
    for (const ChipKind& kind : kChipKinds) {
        for (const Expected& e : kind.fastest == 16 ? classic : hSeries) {
            fakehw::resetFtdi();
            FtdiDevice& dev = fakehw::addFtdiDevice();
            dev.product = kind.product;
            dev.bcdDevice = kind.bcdDevice;
            auto port = openPort("ftdi", PortOptions{"", {}, e.rate});
            test::Loader().full(*port);
            ASSERT_EQ(port->status(), "") << kind.name << " " << e.rate;
            EXPECT_EQ(dev.baudrate, e.baud) << kind.name << " " << e.rate;
            // No state shorter than 1/rate at the fastest multiple, nor than 2 us.
            EXPECT_LE(static_cast<long long>(kind.fastest) * dev.generatorRate,
                      static_cast<long long>(e.rate) * e.repeat)
                << kind.name << " " << e.rate;
            EXPECT_GE(1e9 * e.repeat / (kind.fastest * dev.generatorRate), 2000.0) << kind.name << " " << e.rate;
            // The port's pacing is what the adapter keeps to: the settle
            // count, and states no shorter than it says (to the nanosecond).
            EXPECT_EQ(port->pacing().settlePasses, kSettlePasses);
            EXPECT_GE(1e9 * e.repeat / (kind.fastest * dev.generatorRate),
                      static_cast<double>(port->pacing().shortestState.count()) - 1.0)
                << kind.name << " " << e.rate;
            EXPECT_LE(port->pacing().shortestState.count(), 1e9 / static_cast<double>(e.rate) + 1.0) << e.rate;
            // Each state byte sent repeat times, one write per word.
            ASSERT_EQ(dev.writes.size(), 2u);
            ASSERT_EQ(dev.writes[0].size(), 51u * e.repeat) << kind.name << " " << e.rate;
            ASSERT_EQ(dev.writes[1].size(), 60u * e.repeat) << kind.name << " " << e.rate;
            const std::vector<LineLevels> expected = test::defaultUpdateLines();
            size_t state = 0;
            for (const auto& write : dev.writes) {
                for (size_t i = 0; i < write.size(); ++i) {
                    ASSERT_EQ(write[i], FtdiPinMap{}.byteOf(expected[state + i / e.repeat]))
                        << kind.name << " " << e.rate << " byte " << i;
                }
                state += write.size() / e.repeat;
            }
        }
    }
}

// Over the whole range, on both kinds of clock: the fastest state rate is
// never above --rate, never far below it, and never falls as --rate rises.
TEST_F(FtdiPortTest, TheStateRateFollowsTheRateOverItsRange) {
    std::vector<unsigned long> rates;
    for (double r = 50; r <= 250'000; r *= 1.01) rates.push_back(static_cast<unsigned long>(r));
    for (unsigned long r = 175; r <= 195; ++r) rates.push_back(r);
    rates.push_back(250'000);
    std::sort(rates.begin(), rates.end());
    for (const ChipKind& kind : {kChipKinds[2], kChipKinds[4]}) {
        double previous = 0;
        for (unsigned long rate : rates) {
            fakehw::resetFtdi();
            FtdiDevice& dev = fakehw::addFtdiDevice();
            dev.product = kind.product;
            dev.bcdDevice = kind.bcdDevice;
            auto port = openPort("ftdi", PortOptions{"", {}, rate});
            test::Loader().full(*port);
            ASSERT_EQ(dev.writes.size(), 2u) << kind.name << " " << rate;
            const double repeat = static_cast<double>(dev.writes[1].size()) / 60;
            const double states = kind.fastest * dev.generatorRate / repeat;
            EXPECT_LE(states, static_cast<double>(rate)) << kind.name << " " << rate;
            EXPECT_GE(states, 0.97 * static_cast<double>(rate)) << kind.name << " " << rate;
            EXPECT_GE(states, previous) << kind.name << " " << rate;
            previous = states;
        }
    }
}

TEST_F(FtdiPortTest, TheDrainTimeIsReckonedAtTheSlowestMultiple) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    auto port = openPort("ftdi", PortOptions{"", {}, 50});
    test::Loader().full(*port);
    ASSERT_EQ(dev.generatorRate, 184);
    // 111 states x 59 bytes at 4 x 184 bytes a second: 8.90 s, which is
    // still on its way after the writes return; the margin leaves a slow test
    // machine a whole second.
    const auto whole = std::chrono::nanoseconds(111LL * 59 * 1'000'000'000 / (4 * 184));
    EXPECT_GT(port->drainTime(), whole - std::chrono::seconds(1));
    EXPECT_LE(port->drainTime(), whole);
}

TEST_F(FtdiPortTest, EveryFailureIsAClearStatusAndNothingIsLeftOpen) {
    struct Case {
        const char* function;
        int rc;
        const char* libftdiText;
        std::string status;
    } cases[] = {
        {"ftdi_new", 0, "", "libftdi cannot start (out of memory)"},
        {"ftdi_set_interface", -1, "Unknown interface", "cannot choose interface A of the FTDI adapter: Unknown interface"},
        {"ftdi_usb_find_all", -5, "libusb_get_device_list() failed",
         "cannot look for FTDI adapters: libusb_get_device_list() failed"},
        {"ftdi_usb_open_dev", -4, "libusb_open() failed",
         "cannot open the FTDI FT232R at d:001/020 (no permission, or it is gone): add your user to group plugdev"},
        {"ftdi_usb_open_dev", -5, "unable to claim usb device",
         "cannot claim interface A of the FTDI FT232R at d:001/020: another program has it (unable to claim usb device)"},
        {"ftdi_usb_open_dev", -6, "ftdi_usb_reset failed", "cannot open the FTDI FT232R at d:001/020: ftdi_usb_reset failed"},
        {"ftdi_set_bitmode", -1, "unable to configure bitbang mode",
         "cannot put FTDI FT232R USB UART (A50285BI) in bit-bang mode: unable to configure bitbang mode"},
        {"ftdi_set_baudrate", -2, "Setting new baudrate failed",
         "cannot set the rate of FTDI FT232R USB UART (A50285BI) for --rate=250000 (Setting new baudrate failed)"},
        {"ftdi_write_data", -1, "usb bulk write failed",
         "FTDI FT232R USB UART (A50285BI) lost: plug it in again (a write of 51 bytes failed: usb bulk write failed)"},
    };
    for (const Case& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = fakehw::addFtdiDevice();
        auto port = openPort("ftdi");
        fakehw::failNextFtdi(c.function, c.rc, c.libftdiText);
        test::Loader loader;
        loader.full(*port);
        EXPECT_EQ(port->status().substr(0, c.status.size()), c.status) << c.function;
        // Only the divider word got through, on a second try.
        EXPECT_EQ(dev.writes.size(), 1u) << c.function;
        if (!dev.writes.empty()) {
            EXPECT_EQ(dev.writes[0].size(), 60u) << c.function;
        }
        // The next update reaches the adapter and says so.
        loader.full(*port);
        EXPECT_EQ(port->status(), "") << c.function;
        EXPECT_EQ(dev.writes.size(), 3u) << c.function;
        port.reset();
        EXPECT_FALSE(dev.open()) << c.function;
        EXPECT_EQ(fakehw::liveFtdiContexts(), 0) << c.function;
        EXPECT_EQ(fakehw::liveUsbHandles(), 0) << c.function;
    }
}

TEST_F(FtdiPortTest, UnpluggedAndPluggedInAgain) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    FtdiDevice& other = fakehw::addFtdiDevice();
    other.serial = "OTHER001";
    const std::string device = "ftdi:d:001/020";
    ASSERT_EQ(dev.address, 20);
    auto port = openPort(device);
    test::Loader loader;
    loader.full(*port);
    ASSERT_EQ(port->status(), "");
    ASSERT_EQ(dev.writes.size(), 2u);

    fakehw::unplug(dev);
    loader.divider(*port);
    EXPECT_EQ(port->status(),
              "FTDI FT232R USB UART (A50285BI) lost: plug it in again (a write of 60 bytes failed: usb bulk write "
              "failed)");
    loader.full(*port);  // still away: looked for and not found, nothing written to the other one
    EXPECT_EQ(port->status(), "FTDI FT232R USB UART (A50285BI) is not connected: plug it in again (found again by its "
                              "serial: " + device.substr(5) + " changes on replugging)");
    EXPECT_TRUE(other.writes.empty());

    // Back at another address: found by its serial, and the load goes through.
    fakehw::replug(dev);
    loader.full(*port);
    EXPECT_EQ(port->status(), "");
    ASSERT_EQ(dev.writes.size(), 4u);
    EXPECT_EQ(dev.writes[2].size(), 51u);
    EXPECT_EQ(dev.opens, 2);
    EXPECT_TRUE(other.writes.empty());
    const ChipModel chip = decode(dev, FtdiPinMap{});
    EXPECT_EQ(chip.N(), 312);
    port.reset();
    EXPECT_FALSE(dev.open());
}

// Blank-EEPROM FT2232H and FT232H boards and many clones have no serial
// (libftdi's ftdi_usb_get_strings2 closes the handle of such an adapter).
TEST_F(FtdiPortTest, AdaptersWithoutASerialAreOpenedAndFoundAgain) {
    struct Case {
        const char* what;
        unsigned product, bcdDevice;
        std::string manufacturer, description;
        std::string who;
    } cases[] = {
        {"a blank FT2232H", 0x6010, 0x700, "FTDI", "Dual RS232-HS", "FTDI Dual RS232-HS"},
        {"a blank FT232H", 0x6014, 0x900, "FTDI", "Single RS232-HS", "FTDI Single RS232-HS"},
        {"a clone without strings", 0x6001, 0x600, "", "", "FTDI FT232R adapter"},
    };
    for (const Case& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = fakehw::addFtdiDevice();
        dev.product = c.product;
        dev.bcdDevice = c.bcdDevice;
        dev.manufacturer = c.manufacturer;
        dev.description = c.description;
        dev.serial = "";
        auto port = openPort("ftdi", PortOptions{"", LockPin{"D5"}, 0});
        test::Loader loader;
        loader.full(*port);
        EXPECT_EQ(port->status(), "") << c.what;
        EXPECT_EQ(dev.writes.size(), 2u) << c.what;
        EXPECT_EQ(dev.bitmode, BITMODE_BITBANG) << c.what;
        const PinRead read = port->readLockInput();
        EXPECT_TRUE(read.ok) << c.what << ": " << read.error;

        const std::vector<FtdiDeviceInfo> list = listFtdiDevices();
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].error, "") << c.what;
        EXPECT_EQ(list[0].deviceString(), "d:001/020") << c.what;
        EXPECT_EQ(list[0].description, c.description) << c.what;
        EXPECT_EQ(list[0].serial, "") << c.what;

        // Found again by its description after a replug.
        fakehw::unplug(dev);
        loader.divider(*port);
        EXPECT_EQ(port->status().substr(0, c.who.size() + 6), c.who + " lost:") << c.what;
        fakehw::replug(dev);
        loader.full(*port);
        EXPECT_EQ(port->status(), "") << c.what;
        EXPECT_EQ(dev.writes.size(), 4u) << c.what;
        EXPECT_EQ(dev.opens, 2) << c.what;
    }
}

// Cloned FT232RL chips all report one serial: such adapters are named by
// where they are.
TEST_F(FtdiPortTest, AdaptersThatShareASerialAreNamedByTheirPlace) {
    FtdiDevice& a = fakehw::addFtdiDevice();  // d:001/020
    FtdiDevice& b = fakehw::addFtdiDevice();  // d:001/021
    const std::vector<FtdiDeviceInfo> list = listFtdiDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].deviceString(), "d:001/020");
    EXPECT_EQ(list[1].deviceString(), "d:001/021");
    struct Case {
        const char* device;
        FtdiDevice* chosen;
        std::string status;
    } cases[] = {
        {"ftdi", nullptr,
         "2 FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of d:001/020 (FT232R USB "
         "UART), d:001/021 (FT232R USB UART)"},
        {"ftdi:s:0x0403:0x6001:A50285BI", nullptr,
         "2 adapters match s:0x0403:0x6001:A50285BI: name one with --port=ftdi:d:BUS/ADDR (d:001/020, d:001/021)"},
        {"ftdi:d:001/021", &b, ""},
        {"ftdi:i:0x0403:0x6001:1", &b, ""},
    };
    for (const Case& c : cases) {
        a.writes.clear();
        b.writes.clear();
        auto port = openPort(c.device);
        test::Loader().full(*port);
        EXPECT_EQ(port->status(), c.status) << c.device;
        EXPECT_EQ(a.writes.size(), 0u) << c.device;
        EXPECT_EQ(b.writes.size(), c.chosen ? 2u : 0u) << c.device;
    }

    // Replugged into its own socket it is found again there; into another,
    // it cannot be told from the other one, and nothing goes to either.
    b.writes.clear();
    auto port = openPort("ftdi:d:001/021");
    test::Loader loader;
    loader.full(*port);
    ASSERT_EQ(port->status(), "");
    fakehw::unplug(b);
    loader.divider(*port);
    fakehw::replug(b);  // the same socket, at d:001/022
    loader.full(*port);
    EXPECT_EQ(port->status(), "");
    EXPECT_EQ(b.writes.size(), 4u);
    fakehw::unplug(b);
    loader.divider(*port);
    fakehw::replug(b, {7});  // another socket, at d:001/023
    loader.full(*port);
    EXPECT_EQ(port->status(), "2 adapters match FTDI FT232R USB UART (A50285BI): name one with "
                              "--port=ftdi:d:BUS/ADDR (d:001/020, d:001/023)");
    EXPECT_EQ(b.writes.size(), 4u);
    EXPECT_TRUE(a.writes.empty());
}

TEST_F(FtdiPortTest, LockReadBack) {
    struct Case {
        const char* what;
        std::string lock;
        std::function<unsigned char(int)> inputs;  // the pins read, by the number of the read
        LockResult result;
        int reads;
    } cases[] = {
        {"locked", "D5", [](int) { return static_cast<unsigned char>(0x20); }, LockResult::Locked, 11},
        {"never locked", "DSR#", [](int) { return static_cast<unsigned char>(0x00); }, LockResult::NotLocked, 201},
        {"locked late", "D5", [](int n) { return static_cast<unsigned char>(n >= 40 ? 0x20 : 0); }, LockResult::Locked, 51},
        {"low means locked", "D6:low", [](int) { return static_cast<unsigned char>(0xBF); }, LockResult::Locked, 11},
        {"low means locked, stays high", "D6:low", [](int) { return static_cast<unsigned char>(0x40); },
         LockResult::NotLocked, 201},
    };
    for (const Case& c : cases) {
        fakehw::resetFtdi();
        FtdiDevice& dev = fakehw::addFtdiDevice();
        dev.inputs = c.inputs;
        const LockPin lock = parseLockPin(c.lock);
        auto port = openPort("ftdi", PortOptions{"", lock, 0});
        test::Loader().full(*port);
        ASSERT_EQ(port->status(), "") << c.what;
        const LockReading r = test::waitForLock(*port, lock.lowMeansLocked);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(dev.pinReads, c.reads) << c.what;
        // The lock pin is an input: the outputs are the four lines only.
        EXPECT_EQ(dev.bitmask, 0x1B) << c.what;
    }
}

TEST_F(FtdiPortTest, LockPinErrors) {
    fakehw::addFtdiDevice();
    EXPECT_THROW(openPort("ftdi", PortOptions{"", LockPin{"D4"}, 0}), std::invalid_argument);  // drives Data
    EXPECT_THROW(openPort("ftdi", PortOptions{"", LockPin{"D9"}, 0}), std::invalid_argument);
    try {
        openPort("ftdi", PortOptions{"data=D7,clock=D6,enable=D5,trigg=D4", LockPin{"RI"}, 0});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "FTDI pin D7 (RI#) drives a line of the synthesizer; --lock needs another pin");
    }
    // A read that fails is an answer with the reason, and the status says so.
    FtdiDevice& dev = fakehw::ftdiDevices().front();
    auto port = openPort("ftdi", PortOptions{"", LockPin{"D5"}, 0});
    test::Loader().full(*port);
    fakehw::unplug(dev);
    const LockReading r = test::waitForLock(*port, false);
    EXPECT_EQ(r.result, LockResult::Pending);
    EXPECT_EQ(r.error, "FTDI FT232R USB UART (A50285BI) lost: plug it in again (reading the lock pin failed: read pins "
                       "failed)");
    EXPECT_EQ(port->status(), r.error);
}

TEST_F(FtdiPortTest, ListsTheAdapters) {
    FtdiDevice& a = fakehw::addFtdiDevice();
    FtdiDevice& b = fakehw::addFtdiDevice();
    b.serial = "";
    b.permitted = false;
    FtdiDevice& gone = fakehw::addFtdiDevice();
    fakehw::unplug(gone);
    FtdiDevice& other = fakehw::addFtdiDevice();
    other.vendor = 0x1234;  // not FTDI's own IDs: libftdi lists it only when asked for them
    const std::vector<FtdiDeviceInfo> list = listFtdiDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].deviceString(), "s:0x0403:0x6001:A50285BI");
    EXPECT_EQ(list[0].description, "FT232R USB UART");
    EXPECT_EQ(list[0].address, a.address);
    EXPECT_EQ(list[0].chip(), "FT232R");
    EXPECT_EQ(list[1].deviceString(), "d:001/0" + std::to_string(b.address));
    EXPECT_NE(list[1].error.find("no permission to open it: add your user to group plugdev"), std::string::npos);
}

}  // namespace
}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
