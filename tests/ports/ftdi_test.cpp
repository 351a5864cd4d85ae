// The ftdi port against the test double of libftdi1 (tests/fakes).
#ifdef RAVELOCK_HAVE_FTDI

#include "ports/ftdi.h"

#include <gtest/gtest.h>
#include <ftdi.h>

#include <stdexcept>
#include <string>

#include "fakes/fake_hw.h"
#include "ports/backends.h"
#include "ports/port_test_support.h"

namespace rl {
namespace {

using fakehw::FtdiDevice;

class FtdiPortTest : public ::testing::Test {
protected:
    void SetUp() override { fakehw::resetFtdi(); }
    void TearDown() override {
        EXPECT_EQ(fakehw::liveFtdiContexts(), 0) << "a libftdi context was left behind";
        fakehw::resetFtdi();
    }
};

// The chip model fed with the bytes an adapter received, through the map.
ChipModel decode(const FtdiDevice& d, const FtdiPinMap& map) {
    ChipModel chip;
    for (const auto& write : d.writes) {
        for (unsigned char b : write) {
            chip.write({(b >> map.bit[kPinData] & 1) != 0, (b >> map.bit[kPinClock] & 1) != 0,
                        (b >> map.bit[kPinEnable] & 1) != 0, (b >> map.bit[kPinTrigg] & 1) != 0});
        }
    }
    return chip;
}

TEST_F(FtdiPortTest, ADefaultUpdateIsTheSerialLoadInOneWritePerWord) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    const std::vector<ChipLines> expected = test::defaultUpdateLines();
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
        EXPECT_EQ(dev.baudrate, static_cast<int>(kFtdiFastestRate));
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
    FtdiDevice& a = fakehw::addFtdiDevice();
    FtdiDevice& b = fakehw::addFtdiDevice();
    b.serial = "FT9Z0QX1";
    b.product = 0x6010;
    b.description = "Dual RS232-HS";
    struct Case {
        std::string device;
        FtdiDevice* chosen;
        int interface;
        std::string status;  // a part of it; empty: loaded
    } cases[] = {
        {"ftdi:s:0x0403:0x6010:FT9Z0QX1@B", &b, INTERFACE_B, ""},
        {"ftdi:i:0x0403:0x6001", &a, INTERFACE_A, ""},
        {"ftdi:d:001/" + std::to_string(a.address), &a, INTERFACE_A, ""},
        {"ftdi:d:1/" + std::to_string(b.address) + "@D", &b, INTERFACE_D, ""},
        {"ftdi:s:0x0403:0x6001:NOSUCH", nullptr, 0,
         "no FTDI adapter is connected as s:0x0403:0x6001:NOSUCH: check the cable (ravelock ports lists the adapters)"},
        {"ftdi:i:0x0403", nullptr, 0, "libftdi does not take the device string 'i:0x0403'"},
        // Without DEVICE, two adapters are one too many: each is listed with its DEVICE string.
        {"ftdi", nullptr, 0,
         "2 FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of "
         "s:0x0403:0x6001:A50285BI (FT232R USB UART), s:0x0403:0x6010:FT9Z0QX1 (Dual RS232-HS)"},
    };
    for (const Case& c : cases) {
        a.writes.clear();
        b.writes.clear();
        {
            auto port = openPort(c.device);
            test::Loader().full(*port);
            const std::string status = port->status();
            if (c.status.empty()) {
                EXPECT_EQ(status, "") << c.device;
            } else {
                EXPECT_NE(status.find(c.status), std::string::npos) << c.device << ": " << status;
            }
        }
        for (FtdiDevice* d : {&a, &b}) {
            EXPECT_EQ(d->writes.size(), d == c.chosen ? 2u : 0u) << c.device;
            if (d == c.chosen) {
                EXPECT_EQ(d->interface, c.interface) << c.device;
            }
            EXPECT_FALSE(d->open) << c.device;
        }
    }
    // Arguments refused before anything is opened.
    for (const char* bad : {"ftdi:@E", "ftdi:x:1/2", "ftdi:i:0x0403:0x6001@AB"}) {
        EXPECT_THROW(openPort(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(openPort("ftdi", PortOptions{"", {}, 250'001}), std::invalid_argument);
    EXPECT_THROW(openPort("ftdi", PortOptions{"", {}, 49}), std::invalid_argument);
    EXPECT_EQ(a.opens + b.opens, 4);
}

TEST_F(FtdiPortTest, TheRateIsTheWriteRateAskedOfLibftdi) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    auto port = openPort("ftdi", PortOptions{"", {}, 50});
    test::Loader().full(*port);
    EXPECT_EQ(dev.baudrate, 50);
    // 111 bytes at 50 a second (2.22 s) are still on their way after the
    // writes return; the margin leaves a slow test machine a whole second.
    EXPECT_GT(port->drainTime(), std::chrono::milliseconds(1200));
    EXPECT_LE(port->drainTime(), std::chrono::nanoseconds(111LL * 20'000'000));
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
        {"ftdi_usb_open_dev", -4, "usb_open() failed", "permission denied on the FTDI adapter: add your user to group plugdev"},
        {"ftdi_usb_open_dev", -5, "unable to claim usb device", "the FTDI adapter is busy: another program has claimed it"},
        {"ftdi_usb_open_dev", -6, "usb_reset failed", "cannot open the FTDI adapter: usb_reset failed"},
        {"ftdi_set_bitmode", -1, "unable to configure bitbang mode",
         "cannot put FTDI FT232R USB UART (A50285BI) in bit-bang mode: unable to configure bitbang mode"},
        {"ftdi_set_baudrate", -1, "Unsupported baudrate",
         "FTDI FT232R USB UART (A50285BI) cannot write 250000 times a second (Unsupported baudrate): choose another --rate"},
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
        EXPECT_FALSE(dev.open) << c.function;
        EXPECT_EQ(fakehw::liveFtdiContexts(), 0) << c.function;
    }
}

TEST_F(FtdiPortTest, UnpluggedAndPluggedInAgain) {
    FtdiDevice& dev = fakehw::addFtdiDevice();
    FtdiDevice& other = fakehw::addFtdiDevice();
    other.serial = "OTHER001";
    const std::string device = "ftdi:d:001/" + std::to_string(dev.address);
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
    EXPECT_FALSE(dev.open);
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
        test::SteppingClock clock;
        const LockReading r = waitForLock(*port, lock.lowMeansLocked, clock);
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
    test::SteppingClock clock;
    const LockReading r = waitForLock(*port, false, clock);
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
    const std::vector<FtdiDeviceInfo> list = listFtdiDevices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].deviceString(), "s:0x0403:0x6001:A50285BI");
    EXPECT_EQ(list[0].description, "FT232R USB UART");
    EXPECT_EQ(list[0].address, a.address);
    EXPECT_EQ(list[1].deviceString(), "d:001/0" + std::to_string(b.address));
    EXPECT_NE(list[1].error.find("no permission to open it: add your user to group plugdev"), std::string::npos);
}

}  // namespace
}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
