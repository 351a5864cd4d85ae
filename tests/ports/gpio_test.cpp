// The gpio port against the test double of libgpiod (tests/fakes), and
// against the kernel's gpio-sim where the kernel offers it.
#ifdef RAVELOCK_HAVE_GPIOD

#include "ports/gpio.h"

#include <gpiod.h>
#include <gtest/gtest.h>

#include <chrono>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <string>

#include "fakes/fake_hw.h"
#include "ports/backends.h"
#include "ports/port_test_support.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl {
namespace {

using fakehw::GpioChip;

constexpr const char* kPiPins = "data=17,clock=GPIO27,enable=22,trigg=GPIO23";

class GpioPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakehw::resetGpio();
        GpioChip& c = fakehw::addGpioChip();
        for (unsigned i = 0; i < c.lines; ++i) c.lineNames[i] = "GPIO" + std::to_string(i);
    }
    void TearDown() override {
        EXPECT_EQ(fakehw::liveGpioChips(), 0) << "a chip was left open";
        fakehw::resetGpio();
    }
    GpioChip& chip() { return fakehw::gpioChips().front(); }
};

TEST_F(GpioPortTest, ADefaultUpdateIsOneBulkCallPerWrite) {
    const std::vector<LineLevels> expected = test::defaultUpdateLines();
    std::chrono::nanoseconds shortest{};
    {
        auto port = openPort("gpio:gpiochip0", PortOptions{kPiPins, {}, 0});
        // Paced by the settle count and the chip's shortest state.
        EXPECT_EQ(port->pacing().settlePasses, kSettlePasses);
        shortest = port->pacing().shortestState;
        EXPECT_GE(shortest, kGpioShortestState);
        EXPECT_EQ(chip().requested, (std::map<unsigned, std::string>{
                                        {17, "ravelock"}, {22, "ravelock"}, {23, "ravelock"}, {27, "ravelock"}}));
        const size_t callsBefore = fakehw::gpioCalls().size();
        test::Loader().full(*port);
        EXPECT_EQ(port->status(), "");
        // One library call per write, and nothing else while loading.
        EXPECT_EQ(fakehw::gpioCalls().size() - callsBefore, expected.size());
        for (size_t i = callsBefore; i < fakehw::gpioCalls().size(); ++i) {
            EXPECT_EQ(fakehw::gpioCalls()[i], "gpiod_line_set_value_bulk");
        }
        // Held at the last write's levels between loads: Data, Clock and
        // Enable low, Trigg high.
        EXPECT_EQ(chip().level(17), 0);
        EXPECT_EQ(chip().level(27), 0);
        EXPECT_EQ(chip().level(22), 0);
        EXPECT_EQ(chip().level(23), 1);
    }
    // Released, Trigg is no longer driven: it reads its pull again.
    EXPECT_EQ(chip().level(23), 0);
    ASSERT_EQ(chip().sets.size(), 111u);
    // Each state stood at least the port's shortest time before the next.
    for (size_t i = 1; i < chip().sets.size(); ++i) {
        EXPECT_GE(chip().sets[i].at - chip().sets[i - 1].at, shortest) << "write " << i + 1;
    }
    ChipModel model;
    for (size_t i = 0; i < chip().sets.size(); ++i) {
        const fakehw::GpioSet& set = chip().sets[i];
        ASSERT_EQ(set.offsets, (std::vector<unsigned>{17, 27, 22, 23}));
        const LineLevels l{{set.values[0] != 0, set.values[1] != 0, set.values[2] != 0, set.values[3] != 0}};
        EXPECT_TRUE(test::sameLines(l, expected[i])) << "write " << i + 1;
        model.write(l);
    }
    EXPECT_TRUE(model.breaches().empty());
    EXPECT_EQ(model.R(), 1024);
    EXPECT_EQ(model.N(), 312);
    EXPECT_EQ(model.A(), 64);
    // Released when the port is gone.
    EXPECT_TRUE(chip().requested.empty());
    EXPECT_EQ(chip().releases, 4);
}

TEST_F(GpioPortTest, PinsAreCheckedBeforeAnythingIsRequested) {
    chip().lines = 40;
    struct Case {
        std::string pins;
        std::string lock;
        std::string message;
    } cases[] = {
        {"", "", "--port=gpio:gpiochip0 needs --pins=data=P,clock=P,enable=P,trigg=P (P a line offset or name)"},
        {"data=17,clock=27,enable=22,trigg=40", "", "GPIO chip gpiochip0 has lines 0..39: there is no line 40 (trigg)"},
        {"data=17,clock=GPIO99,enable=22,trigg=23", "",
         "GPIO chip gpiochip0 has no line named 'GPIO99' (clock; ravelock ports lists the chips, gpioinfo their lines)"},
        {"data=17,clock=GPIO17,enable=22,trigg=23", "", "GPIO line 17 is given for both the data and the clock line"},
        {"data=17,clock=27,enable=22,trigg=23", "GPIO22", "GPIO line 22 drives the enable line; --lock needs another line"},
        {"data=17,clock=27,enable=22", "", "--pins gives no pin for the trigg line: use --pins=data=P,clock=P,enable=P,trigg=P"},
    };
    for (const Case& c : cases) {
        PortOptions o{c.pins, {}, 0};
        if (!c.lock.empty()) o.lock = LockPin{c.lock};
        try {
            openPort("gpio:gpiochip0", o);
            ADD_FAILURE() << c.pins;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_TRUE(chip().requested.empty()) << c.pins;
        EXPECT_TRUE(chip().sets.empty()) << c.pins;
    }
    EXPECT_THROW(openPort("gpio:gpiochip0", PortOptions{kPiPins, {}, 1000}), std::invalid_argument);
    EXPECT_THROW(openPort("gpio:", PortOptions{kPiPins, {}, 0}), std::invalid_argument);
}

TEST_F(GpioPortTest, EveryFailureIsAClearStatus) {
    struct Case {
        const char* what;
        std::function<void(GpioChip&)> arrange;
        std::string status;
    } cases[] = {
        {"no such chip", [](GpioChip& c) { c.present = false; },
         "no GPIO chip gpiochip0: check the name (ravelock ports lists the chips)"},
        {"no permission", [](GpioChip& c) { c.permitted = false; },
         "permission denied on GPIO chip gpiochip0: add your user to the group that owns /dev/gpiochip*"},
        {"a line in use", [](GpioChip& c) { c.usedBy[22] = "sysfs"; },
         "GPIO lines of gpiochip0 are busy: line 22 is used by 'sysfs'; free them or choose others"},
        // These two fail when the chip comes back after the port was opened.
        {"request fails",
         [](GpioChip& c) {
             c.present = false;
             fakehw::failNextGpio("gpiod_line_request_bulk_output", EIO);
         },
         "cannot request the GPIO lines of gpiochip0: Input/output error"},
        {"get lines fails",
         [](GpioChip& c) {
             c.present = false;
             fakehw::failNextGpio("gpiod_chip_get_lines", ENOMEM);
         },
         "cannot get the lines of GPIO chip gpiochip0: Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(chip());
        auto port = openPort("gpio:gpiochip0", PortOptions{"data=17,clock=27,enable=22,trigg=23", {}, 0});
        if (std::string(c.what).find("fails") != std::string::npos) chip().present = true;
        test::Loader().full(*port);
        EXPECT_EQ(port->status().substr(0, c.status.size()), c.status) << c.what;
        // A failure that lasts keeps both words out; one that passes costs the
        // reference word only, the divider word is written on a new try.
        const bool once = std::string(c.what).find("fails") != std::string::npos;
        EXPECT_EQ(chip().sets.size(), once ? 60u : 0u) << c.what;
        port.reset();
        EXPECT_EQ(fakehw::liveGpioChips(), 0) << c.what;
    }
}

TEST_F(GpioPortTest, UnpluggedAndPluggedInAgain) {
    auto port = openPort("gpio:pinctrl-bcm2711", PortOptions{kPiPins, {}, 0});  // by its label
    test::Loader loader;
    loader.full(*port);
    ASSERT_EQ(port->status(), "");
    ASSERT_EQ(chip().sets.size(), 111u);
    chip().present = false;  // a USB GPIO expander pulled out
    loader.divider(*port);
    EXPECT_EQ(port->status(),
              "setting the lines of GPIO chip pinctrl-bcm2711 failed: No such device; is it unplugged? It is reached "
              "again at the next load");
    EXPECT_EQ(chip().sets.size(), 111u);
    EXPECT_EQ(fakehw::liveGpioChips(), 0);  // given up, not held
    loader.full(*port);
    EXPECT_EQ(port->status(), "no GPIO chip pinctrl-bcm2711: check the name (ravelock ports lists the chips)");
    chip().present = true;
    loader.full(*port);
    EXPECT_EQ(port->status(), "");
    EXPECT_EQ(chip().sets.size(), 222u);
    EXPECT_EQ(chip().opens, 2);
}

// Another chip that cannot be opened keeps libgpiod from finding a chip by
// its label, and then from saying why.
TEST_F(GpioPortTest, ALabelThatCannotBeLookedForSaysWhy) {
    GpioChip& locked = fakehw::addGpioChip();  // gpiochip1, root's only
    locked.label = "ftdi-cbus";
    locked.permitted = false;
    auto byLabel = openPort("gpio:pinctrl-bcm2711", PortOptions{kPiPins, {}, 0});
    test::Loader().full(*byLabel);
    EXPECT_EQ(byLabel->status(),
              "GPIO chip pinctrl-bcm2711 is no chip's name, and it cannot be looked for as a label: another GPIO chip "
              "cannot be opened (Permission denied): add your user to the group that owns /dev/gpiochip* (gpio on a "
              "Raspberry Pi: sudo usermod -aG gpio $USER), then log in again, or name the chip (gpiochipN; ravelock "
              "ports lists them)");
    EXPECT_TRUE(chip().sets.empty());
    // By its name it is found, and a name that is nobody's is just missing.
    auto byName = openPort("gpio:gpiochip0", PortOptions{kPiPins, {}, 0});
    test::Loader().full(*byName);
    EXPECT_EQ(byName->status(), "");
    locked.permitted = true;
    auto missing = openPort("gpio:gpiochip7", PortOptions{kPiPins, {}, 0});
    test::Loader().full(*missing);
    EXPECT_EQ(missing->status(), "no GPIO chip gpiochip7: check the name (ravelock ports lists the chips)");
}

// The lock input is pulled toward "not locked": a lock wire that comes loose
// reads NOT LOCKED whatever the line's own pull is.
TEST_F(GpioPortTest, TheLockInputIsBiasedTowardNotLocked) {
    struct Case {
        const char* lock;
        int pull;  // the line's own pull: the level that would read as locked
        int flags;
    } cases[] = {
        {"4", 1, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN},
        {"4:low", 0, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP},
    };
    for (const Case& c : cases) {
        SetUp();
        chip().pulls[4] = c.pull;  // a Pi's GPIO4 is pulled up when nothing is asked
        const LockPin lock = parseLockPin(c.lock);
        auto port = openPort("gpio:gpiochip0", PortOptions{kPiPins, lock, 0});
        EXPECT_EQ(chip().flags.at(4), c.flags) << c.lock;
        test::Loader().full(*port);
        EXPECT_EQ(test::waitForLock(*port, lock.lowMeansLocked).result, LockResult::NotLocked) << c.lock;
        EXPECT_EQ(port->takeNotice(), "") << c.lock;
    }

    // A kernel that takes no bias: the input is requested without it, and
    // the port says so once.
    SetUp();
    chip().biasSupported = false;
    chip().input = [](int) { return 1; };
    auto port = openPort("gpio:gpiochip0", PortOptions{kPiPins, LockPin{"4"}, 0});
    EXPECT_EQ(chip().flags.at(4), 0);
    EXPECT_EQ(port->takeNotice(), "lock line 4 has no pull-down (refused by the kernel): fit a resistor");
    EXPECT_EQ(port->takeNotice(), "");
    test::Loader loader;
    loader.full(*port);
    EXPECT_EQ(test::waitForLock(*port, false).result, LockResult::Locked);
    chip().present = false;  // reached again after an unplug: not said again
    loader.full(*port);
    chip().present = true;
    loader.full(*port);
    EXPECT_EQ(port->status(), "");
    EXPECT_EQ(chip().opens, 2);
    EXPECT_EQ(port->takeNotice(), "");
}

TEST_F(GpioPortTest, LockReadBack) {
    struct Case {
        const char* what;
        std::string lock;
        std::function<int(int)> input;
        LockResult result;
        int reads;
    } cases[] = {
        {"locked", "4", [](int) { return 1; }, LockResult::Locked, 11},
        {"never locked", "GPIO4", [](int) { return 0; }, LockResult::NotLocked, 201},
        {"locked late", "4", [](int n) { return n >= 120 ? 1 : 0; }, LockResult::Locked, 131},
        {"low means locked", "GPIO4:low", [](int) { return 0; }, LockResult::Locked, 11},
    };
    for (const Case& c : cases) {
        SetUp();
        chip().input = c.input;
        const LockPin lock = parseLockPin(c.lock);
        auto port = openPort("gpio:gpiochip0", PortOptions{kPiPins, lock, 0});
        EXPECT_EQ(chip().requested.at(4), "ravelock") << c.what;
        EXPECT_FALSE(chip().outputs.at(4)) << c.what;  // an input
        test::Loader().full(*port);
        const LockReading r = test::waitForLock(*port, lock.lowMeansLocked);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(chip().reads, c.reads) << c.what;
        port.reset();
        EXPECT_TRUE(chip().requested.empty()) << c.what;
    }
}

TEST_F(GpioPortTest, ListsTheChips) {
    GpioChip& second = fakehw::addGpioChip();
    second.label = "ftdi-cbus";
    second.lines = 4;
    const std::vector<GpioChipInfo> chips = listGpioChips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].name, "gpiochip0");
    EXPECT_EQ(chips[0].label, "pinctrl-bcm2711");
    EXPECT_EQ(chips[0].lines, 58u);
    EXPECT_EQ(chips[1].name, "gpiochip1");
    EXPECT_EQ(chips[1].lines, 4u);
    second.permitted = false;
    try {
        listGpioChips();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no permission to list the GPIO chips: add your user"), std::string::npos);
    }
}

// The real libgpiod against the kernel's simulated chip, through the real
// program. Needs configfs with the gpio-sim module loaded.
TEST(GpioSim, TheProgramDrivesASimulatedChip) {
    namespace fs = std::filesystem;
    const fs::path sim = "/sys/kernel/config/gpio-sim";
    if (!fs::exists(sim)) {
        GTEST_SKIP() << "the kernel offers no gpio-sim here (" << sim
                     << " is missing: configfs and the gpio-sim module are needed, modprobe gpio-sim)";
    }
    const fs::path dev = sim / ("ravelock-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directory(dev, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directory(dev / "bank0", ec);
    auto put = [](const fs::path& p, const std::string& text) {
        std::ofstream out(p);
        out << text;
        return static_cast<bool>(out.flush());
    };
    struct Cleanup {
        fs::path dev;
        std::function<bool(const fs::path&, const std::string&)> put;
        ~Cleanup() {
            put(dev / "live", "0");
            std::error_code e;
            fs::remove(dev / "bank0", e);
            fs::remove(dev, e);
        }
    } cleanup{dev, put};
    ASSERT_TRUE(put(dev / "bank0" / "num_lines", "8"));
    ASSERT_TRUE(put(dev / "live", "1"));
    std::string chipName, devName;
    std::ifstream(dev / "bank0" / "chip_name") >> chipName;
    std::ifstream(dev / "dev_name") >> devName;
    ASSERT_FALSE(chipName.empty());
    const fs::path lines = fs::path("/sys/devices/platform") / devName / chipName;
    auto attribute = [&](int line, const char* name) {
        std::string v;
        std::ifstream(lines / ("sim_gpio" + std::to_string(line)) / name) >> v;
        return v;
    };
    auto value = [&](int line) { return attribute(line, "value"); };
    const std::string pins = " --pins=data=0,clock=1,enable=2,trigg=3";

    // The lock line pulled up, as a board's pull-up leaves a loose lock
    // wire: the program asks for a pull-down, which gpio-sim takes as the
    // line's pull, and load reads NOT LOCKED. :low asks for a pull-up.
    struct Case {
        const char* lock;
        const char* before;
        const char* asked;
    } cases[] = {{"5", "pull-up", "pull-down"}, {"5:low", "pull-down", "pull-up"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(put(lines / "sim_gpio5" / "pull", c.before));
        const std::string command = std::string(RAVELOCK_BINARY) + " load --port=gpio:" + chipName + pins +
                                    " --lock=" + c.lock + " >/dev/null 2>&1";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1) << c.lock;
        EXPECT_EQ(attribute(5, "pull"), c.asked) << c.lock;
        // Released at the exit, the outputs are driven no more: they read
        // their pull (gpio-sim's default is down), Trigg too, which the last
        // write left high.
        for (int line = 0; line < 4; ++line) EXPECT_EQ(value(line), "0") << c.lock << " line " << line;
    }

    // While the interactive program runs, the lines hold the last write:
    // Data, Clock and Enable low, Trigg high. A lock output that drives the
    // line high reads LOCKED at the next load.
    const test::TempDir work("ravelock-gpiosim");
    {
        test::SessionOptions options;
        options.workDir = work.path();
        test::TerminalSession t({RAVELOCK_BINARY, "--port=gpio:" + chipName, pins.substr(1), "--lock=5"}, options);
        ASSERT_TRUE(t.waitForText(27, "lock: NOT LOCKED", 20000)) << t.screenText();
        EXPECT_EQ(value(0), "0");
        EXPECT_EQ(value(1), "0");
        EXPECT_EQ(value(2), "0");
        EXPECT_EQ(value(3), "1");
        ASSERT_TRUE(put(lines / "sim_gpio5" / "pull", "pull-up"));
        t.send(" ");
        EXPECT_TRUE(t.waitForText(27, "lock: LOCKED")) << t.screenText();
        t.send("x");
        EXPECT_EQ(t.waitExit(10000).code, 0);
    }
    EXPECT_EQ(value(3), "0");
}

}  // namespace
}  // namespace rl

#endif  // RAVELOCK_HAVE_GPIOD
