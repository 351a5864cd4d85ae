// The real program on a hardware SPI controller and an I2C adapter: the test
// double of spidev and i2c-dev (tests/fakes/fake_dev.h) is preloaded in
// front of libc's open, ioctl and close, so the program runs as on a
// Raspberry Pi with /dev/spidev0.0 and /dev/i2c-1, and every ioctl it makes
// is logged decoded.
#ifdef RAVELOCK_FAKEHW_PRELOAD

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/chip_family.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {
namespace {

namespace fs = std::filesystem;

// One transfer of an SPI_IOC_MESSAGE as the double logs it.
struct Transfer {
    std::string tx;  // hex
    bool csChange = false;
    unsigned long speed = 0;
};

class Bench {
public:
    Bench() { put("dev", "/dev/spidev0.0\n/dev/i2c-1\n"); }
    void put(const std::string& name, const std::string& text) const { writeFile(dir_ / name, text); }
    std::vector<std::string> env() const {
        return {std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD, "RAVELOCK_FAKE_HW=" + dir_.string(),
                "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"};
    }
    const fs::path& dir() const { return dir_; }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "dev-calls");
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    void clearCalls() const { fs::remove(dir_ / "dev-calls"); }
    // The SPI messages, each its transfers.
    std::vector<std::vector<Transfer>> messages() const {
        std::vector<std::vector<Transfer>> out;
        for (const std::string& l : calls()) {
            if (l.find(" SPI_IOC_MESSAGE(") == std::string::npos || l.find(" -> ") != std::string::npos) continue;
            // " tx=HEX,cs_change=B,speed=HZ,bits=8" per transfer.
            std::vector<Transfer> m;
            for (size_t at = l.find(" tx="); at != std::string::npos; at = l.find(" tx=", at + 1)) {
                const size_t comma = l.find(',', at);
                const size_t cs = l.find("cs_change=", at) + 10;
                const size_t speed = l.find("speed=", at) + 6;
                m.push_back({l.substr(at + 4, comma - at - 4), l[cs] == '1', std::stoul(l.substr(speed))});
            }
            out.push_back(m);
        }
        return out;
    }
    Outcome run(const std::vector<std::string>& args) const { return runProgram(dir_, args, env()); }

private:
    const TempDir tmp_{"ravelock-buses"};
    const fs::path dir_ = tmp_.path();
};

// The words a command prints as "sent" (calc: the update; load: the same
// update as the chip's first after power-up, with what it needs before),
// as the bytes an SPI controller clocks out (the hex padded with leading
// zeros to whole bytes), and where a pause comes before a word.
struct SentWords {
    std::vector<std::string> bytes;
    std::vector<bool> pauseBefore;
};

SentWords sentWords(const std::string& json) {
    // {"latch":"...","word":"0x...","pause_before_ms":N} per word.
    SentWords w;
    const std::string mark = "\"word\":\"0x";
    for (size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1)) {
        const size_t begin = at + mark.size();
        std::string hex = json.substr(begin, json.find('"', begin) - begin);
        for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (hex.size() % 2) hex = "0" + hex;
        w.bytes.push_back(hex);
        const size_t end = json.find('}', begin);
        w.pauseBefore.push_back(json.substr(begin, end - begin).find("pause_before_ms") != std::string::npos);
    }
    EXPECT_FALSE(w.bytes.empty()) << json;
    return w;
}

SentWords calcWords(const Bench& bench, const std::string& chip) {
    const Outcome r = runProgram(bench.dir(), {"calc", "--chip=" + chip, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return sentWords(r.out);
}

SentWords loadWords(const Bench& bench, const std::string& chip) {
    const Outcome r = runProgram(bench.dir(), {"load", "--chip=" + chip, "--port=none", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return sentWords(r.out);
}

// Every word of calc's update is among those sent.
void expectUpdateAmong(const SentWords& update, const SentWords& sent, const std::string& what) {
    for (const std::string& w : update.bytes) {
        EXPECT_NE(std::find(sent.bytes.begin(), sent.bytes.end(), w), sent.bytes.end()) << what << ": " << w;
    }
}

// The messages hold the words in order, one transfer each, a message per
// run of words between pauses, the select deselected between the words of
// a message and at its end.
void expectWords(const std::vector<std::vector<Transfer>>& messages, const SentWords& want, unsigned long speed,
                 const std::string& what) {
    size_t pauses = 0;
    for (size_t i = 1; i < want.pauseBefore.size(); ++i) pauses += want.pauseBefore[i];
    ASSERT_EQ(messages.size(), 1 + pauses) << what;
    std::vector<std::string> sent;
    size_t word = 0;
    for (const std::vector<Transfer>& m : messages) {
        ASSERT_FALSE(m.empty()) << what;
        for (size_t i = 0; i < m.size(); ++i, ++word) {
            sent.push_back(m[i].tx);
            EXPECT_EQ(m[i].csChange, i + 1 < m.size()) << what << " word " << word;
            EXPECT_EQ(m[i].speed, speed) << what;
            // A message starts after each pause.
            if (word < want.pauseBefore.size() && word > 0) {
                EXPECT_EQ(want.pauseBefore[word], i == 0) << what << " word " << word;
            }
        }
    }
    EXPECT_EQ(sent, want.bytes) << what;
}

TEST(BusesE2E, EveryChipsWordsGoOverSpidevAsCalcPrintsThem) {
    Bench bench;
    for (const ChipListing& chip : chipListings()) {
        bench.clearCalls();
        const Outcome r =
            bench.run({"load", "--chip=" + std::string(chip.name), "--port=spidev:/dev/spidev0.0", "--json"});
        const ChipFamily* family = nullptr;
        ASSERT_NE(findChip(chip.name, &family), nullptr) << chip.name;
        if (family->bus == ChipBus::I2c) {
            // a chip on I2C is refused before the device is opened
            EXPECT_EQ(r.status, 2) << chip.name;
            EXPECT_NE(r.err.find("needs an I2C port (--port=i2c:/dev/i2c-N); spidev carries only SPI"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(bench.calls().empty()) << chip.name;
            continue;
        }
        ASSERT_EQ(r.status, 0) << chip.name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << chip.name;
        // What load says it sent, as the chip's model latched it from the
        // line levels, is what went over the bus; calc's update is in it.
        const SentWords sent = sentWords(r.out);
        expectUpdateAmong(calcWords(bench, chip.name), sent, chip.name);
        const std::vector<std::string> calls = bench.calls();
        ASSERT_GE(calls.size(), 4u) << chip.name;
        EXPECT_EQ(calls[0], "/dev/spidev0.0 SPI_IOC_WR_MODE 0") << chip.name;
        EXPECT_EQ(calls[2], "/dev/spidev0.0 SPI_IOC_WR_MAX_SPEED_HZ 1000000") << chip.name;
        expectWords(bench.messages(), sent, 1000000, chip.name);
    }
    // A speed and mode given go to the controller and into every transfer.
    bench.clearCalls();
    const Outcome r = bench.run({"load", "--chip=adf4351", "--port=spidev:/dev/spidev0.0,speed=20M,mode=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bench.calls()[2], "/dev/spidev0.0 SPI_IOC_WR_MAX_SPEED_HZ 20000000");
    expectWords(bench.messages(), loadWords(bench, "adf4351"), 20000000, "adf4351 at 20 MHz");
}

// The interactive program's first update, and the rows that say what the
// port lacks.
TEST(BusesE2E, TheInteractiveProgramLoadsOverSpidev) {
    for (const char* chip : {"mb1501", "adf4351"}) {
        Bench bench;
        SessionOptions options;
        options.workDir = bench.dir();
        options.env = bench.env();
        TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=spidev:/dev/spidev0.0", std::string("--chip=") + chip},
                          options);
        // No pllset.dat: the chip's defaults, as load takes them.
        ASSERT_TRUE(t.waitForText(0, "<Enter> to continue", 20000)) << chip << "\n" << t.screenText();
        t.send("\r");
        ASSERT_TRUE(t.waitUntil([&] { return !bench.messages().empty() && t.rowText(27).find("lock not checked") != std::string::npos; }, 20000))
            << chip << "\n" << t.screenText();
        EXPECT_EQ(t.trimmedRow(27), "         no trigger line, lock not checked") << chip;
        EXPECT_EQ(t.trimmedRow(3), "") << chip;
        expectWords(bench.messages(), loadWords(bench, chip), 1000000, chip);
        expectUpdateAmong(calcWords(bench, chip), loadWords(bench, chip), chip);
        t.send("x");
        const ExitStatus e = t.waitExit(10000);
        EXPECT_FALSE(e.timedOut) << chip;
        EXPECT_EQ(e.code, 0) << chip;
    }
}

TEST(BusesE2E, EachFailureOfTheSpiDeviceIsSaid) {
    struct Case {
        const char* what;
        std::string dev;       // the double's devices
        std::string fail;      // dev-fail
        std::string port;
        std::string err;
    } cases[] = {
        {"missing", "/dev/spidev0.0\n", "", "spidev:/dev/spidev1.0",
         "ravelock: no SPI device /dev/spidev1.0: enable the bus (dtparam=spi=on in config.txt on a Raspberry Pi) "
         "and check the name (ravelock ports lists them) (the chip was not loaded)\n"},
        {"no permission", "/dev/spidev0.0 noperm\n", "", "spidev:/dev/spidev0.0",
         "ravelock: permission denied on /dev/spidev0.0: add your user to group spi (sudo usermod -aG spi $USER), "
         "then log in again (the chip was not loaded)\n"},
        {"busy at open", "/dev/spidev0.0 busy\n", "", "spidev:/dev/spidev0.0",
         "ravelock: /dev/spidev0.0 is busy: another program or a kernel driver is using it; stop it and load again "
         "(the chip was not loaded)\n"},
        {"busy bus", "/dev/spidev0.0\n", "SPI_IOC_MESSAGE EBUSY\n", "spidev:/dev/spidev0.0",
         "ravelock: /dev/spidev0.0 is busy: another program or a kernel driver is using the bus; stop it and load "
         "again (the chip was not loaded)\n"},
        {"mode refused", "/dev/spidev0.0 refuse-mode=3\n", "", "spidev:/dev/spidev0.0,mode=3",
         "ravelock: the SPI controller of /dev/spidev0.0 refuses mode 3 (Invalid argument): every chip here takes "
         "mode 0, the default (the chip was not loaded)\n"},
        {"speed refused", "/dev/spidev0.0 maxspeed=500000\n", "", "spidev:/dev/spidev0.0",
         "ravelock: the SPI controller of /dev/spidev0.0 refuses 1000000 Hz (Invalid argument): give a lower "
         "speed=HZ (the chip was not loaded)\n"},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.put("dev", c.dev);
        if (!c.fail.empty()) bench.put("dev-fail", c.fail);
        const Outcome r = bench.run({"load", "--port=" + c.port});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_NE(r.out.find("N=312"), std::string::npos) << c.what;
    }
}

// A latched chip on the i2c port is refused before anything is opened, by
// every command that opens a port, as is a speed above the chip's clock.
TEST(BusesE2E, APortThatCannotCarryTheChipIsRefusedBeforeAnythingOpens) {
    const std::string refusal =
        "ravelock: the ADF4351 needs a port for SPI or the latched lines (--port=auto, --port=io, "
        "--port=ftdi[:DEVICE], --port=ftdi-spi[:DEVICE], --port=gpio:CHIP or --port=spidev:/dev/spidevB.C); i2c carries only I2C\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // its first line
    } cases[] = {
        {{"load", "--chip=adf4351", "--port=i2c:/dev/i2c-1"}, refusal},
        {{"serve", "--chip=adf4351", "--port=i2c:/dev/i2c-1", "--listen=127.0.0.1:0"}, refusal},
        {{kGivenKtd, "--chip=adf4351", "--port=i2c:/dev/i2c-1"}, refusal},
        {{"load", "--chip=adf4351", "--port=spidev:/dev/spidev0.0,speed=25M"},
         "ravelock: spidev: speed=25000000 is above the ADF4351's fastest serial clock, 20 MHz: give "
         "speed=20000000 or less\n"},
    };
    for (const Case& c : cases) {
        Bench bench;
        const Outcome r = bench.run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err) << c.args[0];
        EXPECT_FALSE(fs::exists(bench.dir() / "dev-calls")) << c.args[0];
    }
}

// serve over spidev: a set from the rig is one message on the bus, and a
// transfer that fails is a set that did not reach the chip (RPRT -6).
TEST(BusesE2E, ServeTunesOverSpidevAndSaysWhenASetDidNotReachTheChip) {
    Bench bench;
    bench.put("pllset.dat", kDefaultLine);
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const std::string& e : bench.env()) argv.push_back(e);
    for (const char* a : {RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--port=spidev:/dev/spidev0.0"}) {
        argv.push_back(a);
    }
    Child serve(argv, bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] { return listeningPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
    const uint16_t port = listeningPort(serve.err()).value_or(0);
    ASSERT_NE(port, 0) << serve.err();
    ASSERT_EQ(bench.messages().size(), 1u);  // the start-up's full update
    {
        TcpClient client(port);
        client.send("F 145000000\n");
        client.shutdownWrite();
        client.readToEnd();
        EXPECT_EQ(client.got(), "RPRT 0\n");
    }
    ASSERT_EQ(bench.messages().size(), 2u);
    bench.put("dev-fail", "SPI_IOC_MESSAGE EIO\n");
    {
        TcpClient client(port);
        client.send("F 146000000\n");
        client.shutdownWrite();
        client.readToEnd();
        EXPECT_EQ(client.got(), "RPRT -6\n");
    }
    EXPECT_TRUE(waitFor([&] {
        return serve.err().find("port: the SPI transfer on /dev/spidev0.0 failed: Input/output error") != std::string::npos;
    })) << serve.err();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
}

// With --lock the lock's result is on row 27, and what is still missing
// after it.
TEST(BusesE2E, TheLockOnRow27SaysThereIsNoTriggerLine) {
    Bench bench;
    bench.put("gpio", "gpiochip0 pinctrl-bcm2711 58\n");
    bench.put("lock", "1\n");
    bench.put("pllset.dat", kDefaultLine);
    SessionOptions options;
    options.workDir = bench.dir();
    options.env = bench.env();
    TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=spidev:/dev/spidev0.0", "--lock=gpiochip0:24"}, options);
    ASSERT_TRUE(t.waitForText(27, "lock: LOCKED", 20000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(27), "         lock: LOCKED   no trigger line");
    t.send("x");
    EXPECT_FALSE(t.waitExit(10000).timedOut);
}

// --trigg rises around the update with the frequency word, --lock reads a
// GPIO line.
TEST(BusesE2E, TriggerAndLockOnGpioLines) {
    Bench bench;
    bench.put("gpio", "gpiochip0 pinctrl-bcm2711 58\n");
    for (const char* level : {"1", "0"}) {
        bench.put("lock", std::string(level) + "\n");
        fs::remove(bench.dir() / "gpio-calls");
        const Outcome r = bench.run(
            {"load", "--port=spidev:/dev/spidev0.0", "--trigg=gpiochip0:25", "--lock=gpiochip0:24"});
        EXPECT_EQ(r.status, level[0] == '1' ? 0 : 1) << r.err;
        EXPECT_NE(r.out.find(level[0] == '1' ? "lock=LOCKED" : "lock=NOT LOCKED"), std::string::npos) << r.out;
        std::ifstream in(bench.dir() / "gpio-calls");
        std::vector<std::string> calls;
        for (std::string l; std::getline(in, l);) calls.push_back(l);
        // The trigger line set high and low again around the one message.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "gpiod_line_set_value_bulk"), 2) << level;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "gpiod_line_request_bulk_output"), 1) << level;
    }
    // Without a GPIO chip of that name the load says so.
    const Outcome r = bench.run({"load", "--port=spidev:/dev/spidev0.0", "--trigg=gpiochip7:25"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravelock: no GPIO chip gpiochip7: check the name (ravelock ports lists the chips) (the chip was "
                     "not loaded)\n");
    // --trigg is for spidev alone.
    const Outcome other = bench.run({"load", "--port=none", "--trigg=gpiochip0:25"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err.substr(0, other.err.find('\n')),
              "ravelock: --trigg goes with the spidev port; the other ports have their trigger line among their four");
}

}  // namespace
}  // namespace rl::test

#endif  // RAVELOCK_FAKEHW_PRELOAD
