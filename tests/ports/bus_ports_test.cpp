// The bus ports against the double of spidev and i2c-dev (fakes/fake_dev.h),
// and the refusal of a chip on a port that cannot carry its bus.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "core/chips/mb1501.h"
#include "core/memory_port.h"
#include "core/serial_load.h"
#include "fakes/fake_dev.h"
#include "ports/backends.h"
#include "ports/i2c.h"
#include "ports/listing.h"
#include "ports/port_test_support.h"
#include "ports/spidev.h"
#include "support/files.h"
#include "support/temp_dir.h"

#ifdef RAVELOCK_HAVE_FTDI
#include "fakes/fake_hw.h"
#endif

namespace rl {
namespace {

const PortBackend& backendNamed(const std::string& name) {
    for (const PortBackend& b : portBackends()) {
        if (name == b.name) return b;
    }
    throw std::logic_error("no backend " + name);
}

TEST(BusRefusal, NamesTheChipThePortsForItsBusAndWhatThePortCarries) {
    const std::string latched =
        "needs a port for SPI or the latched lines (--port=auto, --port=io, --port=ftdi[:DEVICE], "
        "--port=ftdi-spi[:DEVICE], --port=gpio:CHIP or --port=spidev:/dev/spidevB.C)";
    struct Case {
        const char* port;
        const char* chip;
        unsigned bus;
        std::string refusal;  // empty: carried
    } cases[] = {
        {"ftdi", "Si5351", kBusI2c,
         "the Si5351 needs an I2C port (--port=i2c:/dev/i2c-N); ftdi carries only SPI and the latched lines"},
        {"gpio", "Si5351", kBusI2c,
         "the Si5351 needs an I2C port (--port=i2c:/dev/i2c-N); gpio carries only SPI and the latched lines"},
        {"spidev", "Si5351", kBusI2c, "the Si5351 needs an I2C port (--port=i2c:/dev/i2c-N); spidev carries only SPI"},
        {"auto", "Si5351", kBusI2c,
         "the Si5351 needs an I2C port (--port=i2c:/dev/i2c-N); auto carries only SPI and the latched lines"},
        {"i2c", "ADF4351", kBusLines, "the ADF4351 " + latched + "; i2c carries only I2C"},
        {"i2c", "Si5351", kBusI2c, ""},
        {"none", "Si5351", kBusI2c, ""},
        {"record", "Si5351", kBusI2c, ""},
        {"vcd", "Si5351", kBusI2c, ""},
        {"spidev", "ADF4351", kBusLines, ""},
        {"io", "ADF4351", kBusLines, ""},
        {"record", "ADF4351", kBusLines, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(busRefusal(backendNamed(c.port), c.chip, c.bus), c.refusal) << c.port << " " << c.chip;
    }
    // Every command's check and openPort give it, before anything is opened.
    PortOptions o;
    o.chipTitle = "ADF4351";
    o.chipBus = kBusLines;
    fakedev::reset();
    fakedev::addDevice("/dev/i2c-1");
    EXPECT_EQ(checkPortDevice("i2c:/dev/i2c-1", o), "the ADF4351 " + latched + "; i2c carries only I2C");
    try {
        openPort("i2c:/dev/i2c-1", o);
        ADD_FAILURE() << "opened";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "the ADF4351 " + latched + "; i2c carries only I2C");
    }
    EXPECT_EQ(fakedev::devices().front().opens, 0);
#ifdef RAVELOCK_HAVE_FTDI
    fakehw::resetFtdi();
    fakehw::addFtdiDevice();
    o.chipTitle = "Si5351";
    o.chipBus = kBusI2c;
    EXPECT_THROW(openPort("ftdi", o), std::invalid_argument);
    EXPECT_TRUE(fakehw::ftdiCalls().empty());
    fakehw::resetFtdi();
#endif
}

// ---- spidev ----------------------------------------------------------------

// The bits the four lines clock in for a word: Data at each rising edge of
// Clock, as the chip samples them.
std::string clockedBits(const SerialWord& word) {
    LineState lines;
    MemoryPort port;
    loadWord(word, lines, port, 0);
    std::string bits;
    bool clock = false;
    for (uint8_t b : port.bytes) {
        const bool c = (b & 0x08) != 0;
        if (c && !clock) bits += (b & 0x10) ? '1' : '0';
        clock = c;
    }
    return bits;
}

std::string bitsOfBytes(const std::vector<uint8_t>& bytes, int n) {
    std::string bits;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    }
    return bits.substr(bits.size() - static_cast<size_t>(n));
}

// What SPI sends of a word is what the lines clock in, bit for bit, also for
// numbers outside a chip's ranges (they are sent as they are, and the
// warning says what the chip receives).
TEST(Spidev, AWordsBytesAreTheBitsTheLinesClockIn) {
    const SerialWord words[] = {
        referenceWord(1024),
        dividerWord(312, 64),
        dividerWord(3500, 64),   // N beyond its 11 bits
        dividerWord(312, 200),   // A beyond its 7 bits
        dividerWord(-5, 3),      // a negative N
        referenceWord(20000),    // R beyond its 15 bits
        {.trig = 0, .groups = {{{16, 0x00BC}, {16, 0x843C}}}, .count = 2},
    };
    for (const SerialWord& w : words) {
        const std::string lines = clockedBits(w);
        const WordBits b = wordBits(w);
        ASSERT_EQ(static_cast<size_t>(b.bits), lines.size());
        const std::vector<uint8_t> bytes = wordBytes(w);
        EXPECT_EQ(bytes.size(), (lines.size() + 7) / 8);
        EXPECT_EQ(bitsOfBytes(bytes, b.bits), lines);
        // The padding is zeros.
        EXPECT_EQ(bitsOfBytes(bytes, static_cast<int>(bytes.size() * 8)),
                  std::string(bytes.size() * 8 - lines.size(), '0') + lines);
    }
}

TEST(Spidev, SettingsItRefusesWhenOpened) {
    PortOptions adf;
    adf.chipTitle = "ADF4351";
    adf.chipMaxClockHz = 20000000;
    struct Case {
        const char* argument;
        const PortOptions* options;
        std::string error;
    } cases[] = {
        {"/dev/spidev0.0,speed=fast", nullptr,
         "spidev: speed=fast is no clock rate: give whole Hz, as in speed=1000000, 500k or 2M"},
        {"/dev/spidev0.0,speed=0", nullptr,
         "spidev: speed=0 is no clock rate: give whole Hz, as in speed=1000000, 500k or 2M"},
        {"/dev/spidev0.0,mode=4", nullptr,
         "spidev: mode=4 is no SPI mode: give 0, 1, 2 or 3 (every chip here takes mode 0)"},
        {"/dev/spidev0.0,cs=1", nullptr,
         "spidev: unknown setting 'cs=1' (the settings are speed=HZ and mode=0..3)"},
        {"/dev/spidev0.0,speed=20000001", &adf,
         "spidev: speed=20000001 is above the ADF4351's fastest serial clock, 20 MHz: give speed=20000000 or less"},
    };
    for (const Case& c : cases) {
        try {
            SpidevPort port(c.argument, c.options ? *c.options : PortOptions{});
            ADD_FAILURE() << c.argument << " taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.argument;
        }
    }
    // What it takes: k and M, the chip's own limit, any speed for a chip
    // whose limit is not known.
    EXPECT_EQ(parseSpidevArgument("/dev/spidev0.1,speed=500k,mode=3", {}).speedHz, 500000u);
    EXPECT_EQ(parseSpidevArgument("/dev/spidev0.1,speed=500k,mode=3", {}).mode, 3u);
    EXPECT_EQ(parseSpidevArgument("/dev/spidev0.0,speed=20M", adf).speedHz, 20000000u);
    EXPECT_EQ(parseSpidevArgument("/dev/spidev0.0,speed=50M", {}).speedHz, 50000000u);
    EXPECT_EQ(parseSpidevArgument("/dev/spidev0.0", {}).speedHz, kSpidevDefaultSpeedHz);
}

// The device is reached again at the update after one that failed, and its
// descriptor is given back when the port goes.
TEST(Spidev, AMissingDeviceIsLookedForAgainAtTheNextUpdate) {
    fakedev::reset();
    {
        SpidevPort port("/dev/spidev0.0", {});
        test::Loader load;
        load.full(port);
        EXPECT_EQ(port.status().rfind("no SPI device /dev/spidev0.0: ", 0), 0u);
        fakedev::Device& d = fakedev::addDevice("/dev/spidev0.0");
        load.full(port);
        EXPECT_EQ(port.status(), "");
        load.divider(port);
        EXPECT_EQ(port.status(), "");
        EXPECT_EQ(d.opens, 1);
        ASSERT_EQ(fakedev::calls().size(), 5u);
        // A full update is one message of the two words, a divider update
        // one of its word: 16 bits in two bytes, 19 in three.
        EXPECT_EQ(fakedev::calls()[3].text(),
                  "/dev/spidev0.0 SPI_IOC_MESSAGE(2) tx=0801,cs_change=1,speed=1000000,bits=8 "
                  "tx=013880,cs_change=0,speed=1000000,bits=8");
        EXPECT_EQ(fakedev::calls()[4].text(), "/dev/spidev0.0 SPI_IOC_MESSAGE(1) tx=013880,cs_change=0,speed=1000000,bits=8");
        // A transfer that fails closes the device; the next update opens it again.
        fakedev::failNext("SPI_IOC_MESSAGE", EIO);
        load.divider(port);
        EXPECT_EQ(port.status(), "the SPI transfer on /dev/spidev0.0 failed: Input/output error; it is opened again at "
                                 "the next load");
        EXPECT_EQ(fakedev::openDescriptors(), 0);
        load.divider(port);
        EXPECT_EQ(port.status(), "");
        EXPECT_EQ(d.opens, 2);
        EXPECT_EQ(port.wiringNote(), "no trigger line, lock not checked");
    }
    EXPECT_EQ(fakedev::openDescriptors(), 0);
    fakedev::reset();
}

// Every path an update ends on sends its words as one message: the default
// chip's own update and an ADF4351's words without the loader (with it,
// the end-to-end tests), each full update and each hop.
TEST(Spidev, EachUpdateOfAChipIsOneMessage) {
    for (const char* name : {"mb1501", "adf4351"}) {
        fakedev::reset();
        fakedev::addDevice("/dev/spidev0.0");
        std::string why;
        const ChipChoice chip = chooseChip(ChipArgument{name, {}, ""}, why);
        ASSERT_EQ(why, "");
        SpidevPort port("/dev/spidev0.0", {});
        Settings s = chip.listing->defaults;
        LineState lines;
        UpdateDisplay display;
        const std::unique_ptr<ChipDriver> driver = makeChipDriver(chip, {s, lines, port, display});
        const CheckedPlan plan = driver->check(s, ChipChange::Set);
        ASSERT_TRUE(plan) << name;
        EXPECT_TRUE(driver->fullUpdate(s, plan.plan.get())) << name;
        const CheckedPlan hop = driver->check(s, ChipChange::Hop);
        ASSERT_TRUE(hop) << name;
        EXPECT_TRUE(driver->hopUpdate(s, *hop.plan)) << name;
        std::vector<size_t> transfers;
        for (const fakedev::Call& c : fakedev::calls()) {
            if (c.request == "SPI_IOC_MESSAGE") transfers.push_back(c.transfers.size());
        }
        // The first load's words (the default chip: R and N; the ADF4351: R5..R0),
        // then the hop's.
        const std::vector<SerialWord> first = driver->words(*plan.plan, true);
        ASSERT_EQ(transfers.size(), 2u) << name;
        EXPECT_EQ(transfers[0], first.size()) << name;
        EXPECT_GE(transfers[1], 1u) << name;
    }
    fakedev::reset();
}

// ---- i2c -------------------------------------------------------------------

SerialWord i2cWord(uint8_t reg, std::vector<uint8_t> bytes) {
    SerialWord w;
    w.i2cRegister = reg;
    w.i2cBytes = std::move(bytes);
    return w;
}

TEST(I2c, WritesOfFollowingRegistersAreMerged) {
    struct Case {
        const char* what;
        std::vector<I2cWrite> writes;
        std::vector<I2cWrite> merged;
    } cases[] = {
        {"one", {{3, {0xFF}}}, {{3, {0xFF}}}},
        {"following on", {{26, {1, 2}}, {28, {3, 4, 5}}, {31, {6}}}, {{26, {1, 2, 3, 4, 5, 6}}}},
        {"a gap", {{16, {0x4F}}, {18, {0x4F}}}, {{16, {0x4F}}, {18, {0x4F}}}},
        {"the same register twice", {{177, {0xA0}}, {177, {0xA0}}}, {{177, {0xA0}}, {177, {0xA0}}}},
        {"backwards", {{43, {1}}, {42, {2}}}, {{43, {1}}, {42, {2}}}},
        {"a run, a jump, a run", {{3, {0xFF}}, {16, {0x80}}, {17, {0x80}}, {177, {0xA0}}},
         {{3, {0xFF}}, {16, {0x80, 0x80}}, {177, {0xA0}}}},
        {"empty writes dropped", {{1, {}}, {2, {7}}}, {{2, {7}}}},
    };
    for (const Case& c : cases) {
        const std::vector<I2cWrite> got = mergeI2cWrites(c.writes);
        ASSERT_EQ(got.size(), c.merged.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].reg, c.merged[i].reg) << c.what;
            EXPECT_EQ(got[i].bytes, c.merged[i].bytes) << c.what;
        }
    }
}

TEST(I2c, AnUpdateIsOneTransferOfAMessagePerRun) {
    fakedev::reset();
    fakedev::Device& d = fakedev::addDevice("/dev/i2c-1");
    d.addresses = {0x60, 0x61};
    I2cPort port("/dev/i2c-1,addr=0x61", {});
    ASSERT_TRUE(port.takesWords());
    LineState lines;
    for (const SerialWord& w : {i2cWord(3, {0xFF}), i2cWord(26, {0x00, 0x01}), i2cWord(28, {0x00, 0x0C, 0x00}),
                                i2cWord(31, {0x00, 0x00, 0x00}), i2cWord(177, {0xA0})}) {
        loadWord(w, lines, port, 0);
    }
    EXPECT_TRUE(fakedev::calls().empty());  // nothing before the update's end
    port.endUpdate();
    EXPECT_EQ(port.status(), "");
    ASSERT_EQ(fakedev::calls().size(), 2u);
    EXPECT_EQ(fakedev::calls()[0].request, "I2C_FUNCS");
    EXPECT_EQ(fakedev::calls()[1].text(), "/dev/i2c-1 I2C_RDWR(3) w@0x61=03ff w@0x61=1a0001000c00000000 w@0x61=b1a0");
    // The registers as the chip keeps them, read back with a repeated start.
    std::string error;
    EXPECT_EQ(port.readRegisters(26, 4, error), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x0C}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(fakedev::calls().back().text(), "/dev/i2c-1 I2C_RDWR(2) w@0x61=1a r@0x61=0001000c");
    // The status register at 0: SYS_INIT and LOL_A set.
    d.registers[0x61][0] = 0xA0;
    EXPECT_EQ(port.readRegisters(0, 1, error), std::vector<uint8_t>{0xA0});
    EXPECT_EQ(d.opens, 1);
    fakedev::reset();
}

TEST(I2c, AChipThatDoesNotAnswerIsALoadThatDidNotReachIt) {
    for (const int e : {ENXIO, EREMOTEIO, EIO}) {
        fakedev::reset();
        fakedev::Device& d = fakedev::addDevice("/dev/i2c-1");
        d.addresses = {0x62};
        d.nackErrno = e;
        I2cPort port("/dev/i2c-1", {});
        LineState lines;
        loadWord(i2cWord(3, {0xFF}), lines, port, 0);
        port.endUpdate();
        EXPECT_EQ(port.status(), "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address")
            << fakedev::errnoName(e);
        std::string error;
        EXPECT_TRUE(port.readRegisters(0, 1, error).empty());
        EXPECT_EQ(error, "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address");
        // Once the chip answers the next update reaches it, on the same descriptor.
        d.addresses = {0x60};
        loadWord(i2cWord(3, {0xFF}), lines, port, 0);
        port.endUpdate();
        EXPECT_EQ(port.status(), "");
        EXPECT_EQ(d.opens, 1);
    }
    fakedev::reset();
}

TEST(I2c, DeviceFilesAndSettingsItRefuses) {
    fakedev::reset();
    fakedev::addDevice("/dev/i2c-1").permitted = false;
    fakedev::addDevice("/dev/i2c-2").busy = true;
    struct Case {
        const char* device;
        std::string status;
    } cases[] = {
        {"/dev/i2c-1",
         "permission denied on /dev/i2c-1: add your user to group i2c (sudo usermod -aG i2c $USER), then log in again"},
        {"/dev/i2c-2", "/dev/i2c-2 is busy: another program or a kernel driver is using it; stop it and load again"},
        {"/dev/i2c-9",
         "no I2C device /dev/i2c-9: enable the bus (dtparam=i2c_arm=on in config.txt on a Raspberry Pi) and check the "
         "name (ravelock ports lists them)"},
    };
    for (const Case& c : cases) {
        I2cPort port(c.device, {});
        LineState lines;
        loadWord(i2cWord(3, {0xFF}), lines, port, 0);
        port.endUpdate();
        EXPECT_EQ(port.status(), c.status) << c.device;
    }
    for (const char* bad : {"/dev/i2c-1,addr=0x78", "/dev/i2c-1,addr=0x07", "/dev/i2c-1,addr=sixty", "/dev/i2c-1,addr="}) {
        EXPECT_THROW(parseI2cArgument(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(parseI2cArgument("/dev/i2c-1,addr=0x6F").address, 0x6F);
    EXPECT_EQ(parseI2cArgument("/dev/i2c-1,addr=96").address, 0x60);
    EXPECT_THROW(parseI2cArgument("/dev/i2c-1,speed=100k"), std::invalid_argument);
    fakedev::reset();
}

// ---- ravelock ports ------------------------------------------------------

// The report's lines of the SPI and I2C device files, made by a user who may
// not open them: as root the report is made in a child that has become
// nobody.
std::string reportAsAnotherUser(const std::string& devDir) {
    if (::geteuid() != 0) return connectedPortsReport("/nonexistent", devDir);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const std::string r = connectedPortsReport("/nonexistent", devDir);
        const ssize_t n = ::write(fds[1], r.data(), r.size());
        ::_exit(n == static_cast<ssize_t>(r.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(PortsReport, ListsTheSpiAndI2cDeviceFilesWithWhoMayOpenThem) {
    namespace fs = std::filesystem;
    const test::TempDir tmp("ravelock-buslist");
    const fs::path dev = tmp.path();
    for (const char* name : {"spidev0.1", "spidev0.0", "i2c-1", "i2c-20", "null", "spi"}) test::writeFile(dev / name, "");
    // spidev0.0 and i2c-1 only for their group, the others for everyone.
    ASSERT_EQ(::chmod((dev / "spidev0.0").c_str(), 0660), 0);
    ASSERT_EQ(::chmod((dev / "i2c-1").c_str(), 0660), 0);
    ASSERT_EQ(::chmod((dev / "spidev0.1").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dev / "i2c-20").c_str(), 0666), 0);
    ::chmod(dev.c_str(), 0755);
    const group* g = ::getgrgid(::getegid());
    ASSERT_NE(g, nullptr);
    const std::string mine = g->gr_name;
    const std::string own = connectedPortsReport("/nonexistent", dev.string());
    for (const std::string& line : {
             "SPI devices (--port=spidev:/dev/spidevB.C):\n  " + (dev / "spidev0.0").string() + "  you may open it (group " +
                 mine + ")\n  " + (dev / "spidev0.1").string() + "  you may open it (group " + mine + ")\n",
             "I2C adapters (--port=i2c:/dev/i2c-N):\n  " + (dev / "i2c-1").string() + "  you may open it (group " + mine +
                 ")\n  " + (dev / "i2c-20").string() + "  you may open it (group " + mine + ")\n",
         }) {
        EXPECT_NE(own.find(line), std::string::npos) << line << "\n---\n" << own;
    }
    EXPECT_EQ(own.find("There are no"), std::string::npos) << own;
    // A user outside the group: as root, nobody; else the owner with the
    // group's files locked away from it too.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((dev / "spidev0.0").c_str(), 0), 0);
        ASSERT_EQ(::chmod((dev / "i2c-1").c_str(), 0), 0);
    }
    const std::string other = reportAsAnotherUser(dev.string());
    for (const std::string& line : {
             "  " + (dev / "spidev0.0").string() + "  no permission: add your user to group " + mine + "\n",
             "  " + (dev / "spidev0.1").string() + "  you may open it (group " + mine + ")\n",
             "  " + (dev / "i2c-1").string() + "  no permission: add your user to group " + mine + "\n",
         }) {
        EXPECT_NE(other.find(line), std::string::npos) << line << "\n---\n" << other;
    }
}

}  // namespace
}  // namespace rl
