// The real program on an FTDI adapter: the test double of libftdi1 is
// preloaded in front of the real library (tests/fakes/preload.cpp), so the
// program runs as on a machine with an adapter plugged in, which the test
// can unplug and whose lock-detect input it sets.
#ifdef RAVELOCK_FAKEHW_PRELOAD

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {
namespace {

namespace fs = std::filesystem;

// A working directory with pllset.dat and the double's control files.
class Bench {
public:
    Bench() {
        put("pllset.dat", kDefaultLine);
        put("ftdi", "A50285BI FT232R USB UART\n");
        setLock(true);
    }
    void put(const std::string& name, const std::string& text) const {
        writeFile(dir_ / name, text);
    }
    void setLock(bool high) const { put("lock", high ? "1\n" : "0\n"); }
    void unplug() const { put("unplugged", ""); }
    void plugIn() const { fs::remove(dir_ / "unplugged"); }
    // The write calls the adapter got, each as its bytes.
    std::vector<std::vector<uint8_t>> writes() const {
        std::vector<std::vector<uint8_t>> out;
        std::ifstream in(dir_ / "ftdi-writes");
        for (std::string line; std::getline(in, line);) {
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < line.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
            out.push_back(bytes);
        }
        return out;
    }
    std::vector<std::string> env() const {
        return {std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD, "RAVELOCK_FAKE_HW=" + dir_.string(),
                // The sanitized program accepts a library preloaded ahead of its runtime.
                "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"};
    }
    const fs::path& dir() const { return dir_; }

private:
    const TempDir tmp_{"ravelock-adapter"};
    const fs::path dir_ = tmp_.path();
};

Outcome runLoad(const Bench& bench, const std::vector<std::string>& args) {
    std::vector<std::string> all{"load"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(bench.dir(), all, bench.env());
}

TEST(AdapterE2E, LoadOverFtdiReportsTheLock) {
    Bench bench;
    struct Case {
        const char* what;
        bool lockHigh;
        bool unplugged;
        std::vector<std::string> args;
        int status;
        std::string out;  // a line (or JSON part) of standard output
        std::string err;  // standard error
    } cases[] = {
        {"locked", true, false, {"--port=ftdi", "--lock=DSR"}, 0, "lock=LOCKED", ""},
        {"not locked", false, false, {"--port=ftdi", "--lock=DSR"}, 1, "lock=NOT LOCKED",
         "ravelock: the synthesizer did not lock\n"},
        {"low means locked", false, false, {"--port=ftdi", "--lock=D5:low", "--json"}, 0, "\"lock\":\"LOCKED\"}", ""},
        {"no lock pin asked", false, false, {"--port=ftdi:s:0x0403:0x6001:A50285BI"}, 0, "N=312", ""},
        {"unplugged", true, true, {"--port=ftdi", "--lock=DSR"}, 1, "N=312",
         "ravelock: no FTDI adapter is connected: plug one in (ravelock ports lists what is connected) (the chip "
         "was not loaded)\n"},
    };
    for (const Case& c : cases) {
        bench.setLock(c.lockHigh);
        if (c.unplugged) bench.unplug();
        const size_t before = bench.writes().size();
        const Outcome r = runLoad(bench, c.args);
        bench.plugIn();
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
        // Two write calls, 51 and 60 bytes, that the chip reads as the default numbers.
        const auto writes = bench.writes();
        if (c.unplugged) {
            EXPECT_EQ(writes.size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(writes.size(), before + 2) << c.what;
        EXPECT_EQ(writes[before].size(), 51u);
        EXPECT_EQ(writes[before + 1].size(), 60u);
        ChipModel chip;
        for (size_t w = before; w < writes.size(); ++w) {
            for (uint8_t b : writes[w]) chip.writeByte(b);
        }
        EXPECT_EQ(chip.R(), 1024) << c.what;
        EXPECT_EQ(chip.N(), 312) << c.what;
        EXPECT_EQ(chip.A(), 64) << c.what;
    }
}

TEST(AdapterE2E, ALockInputThatCannotBeReadFailsTheLoad) {
    Bench bench;
    bench.put("fail", "ftdi_read_pins -1 read pins failed\n");
    const Outcome r = runLoad(bench, {"--port=ftdi", "--lock=DSR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("lock=unknown\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "ravelock: cannot read the lock pin: FTDI FT232R USB UART (A50285BI) lost: plug it in again "
                     "(reading the lock pin failed: read pins failed)\n");
    EXPECT_EQ(bench.writes().size(), 2u);  // the load itself got through
}

// The GPIO lines are given back however the program ends.
TEST(AdapterE2E, GpioLinesAreReleasedOnEveryExit) {
    struct Case {
        const char* what;
        std::function<void(TerminalSession&)> end;
        int status;
    } cases[] = {
        {"x", [](TerminalSession& t) { t.send("x"); }, 0},
        {"Ctrl+C in an entry",
         [](TerminalSession& t) {
             t.send("1");
             t.send("\x03");
             t.waitForText(0, "Hit any key to return to system");
             t.send("z");
         },
         0},
        {"SIGTERM", [](TerminalSession& t) { t.kill(SIGTERM); }, 128 + SIGTERM},
        {"SIGHUP", [](TerminalSession& t) { t.kill(SIGHUP); }, 128 + SIGHUP},
        {"SIGINT from outside", [](TerminalSession& t) { t.kill(SIGINT); }, 128 + SIGINT},
        {"the terminal closed", [](TerminalSession& t) { t.hangUp(); }, -1},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.put("gpio", "gpiochip0 pinctrl-bcm2711 58\n");
        SessionOptions options;
        options.workDir = bench.dir();
        options.env = bench.env();
        TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=gpio:gpiochip0", "--pins=data=17,clock=27,enable=22,trigg=23"},
                          options);
        ASSERT_TRUE(t.waitUntil([&] { return t.rowText(23).find("N =") != std::string::npos; }, 20000))
            << c.what << "\n" << t.screenText();
        EXPECT_EQ(t.trimmedRow(3), "") << c.what;
        c.end(t);
        const ExitStatus e = t.waitExit(10000);
        EXPECT_FALSE(e.timedOut) << c.what;
        if (c.status >= 0) {
            EXPECT_EQ(e.code, c.status) << c.what;
        }
        std::ifstream in(bench.dir() / "gpio-calls");
        std::vector<std::string> calls;
        for (std::string l; std::getline(in, l);) calls.push_back(l);
        ASSERT_GE(calls.size(), 2u) << c.what;
        // The lines were requested, set once per write, and released before the chip was closed, last of all.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "gpiod_line_request_bulk_output"), calls.end()) << c.what;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "gpiod_line_set_value_bulk"), 111) << c.what;
        EXPECT_EQ(calls[calls.size() - 2], "gpiod_line_release_bulk") << c.what;
        EXPECT_EQ(calls.back(), "gpiod_chip_close") << c.what;
    }
}

// serve with --lock: every load is checked and its result logged; a set
// from the network is never refused for it.
TEST(AdapterE2E, ServeLogsTheLockOfEveryLoad) {
    Bench bench;
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const std::string& e : bench.env()) argv.push_back(e);
    for (const char* a : {RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--port=ftdi", "--lock=DSR"}) argv.push_back(a);
    Child serve(argv, bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] { return listeningPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
    const uint16_t port = listeningPort(serve.err()).value_or(0);
    ASSERT_NE(port, 0) << serve.err();
    ASSERT_TRUE(waitFor([&] { return serve.err().find("ravelock: lock: LOCKED at fs = 500") != std::string::npos; }))
        << serve.err();
    bench.setLock(false);
    TcpClient client(port);
    client.send("F 145000000\n");
    client.shutdownWrite();
    client.readToEnd();
    EXPECT_EQ(client.got(), "RPRT 0\n");
    EXPECT_TRUE(waitFor([&] { return serve.err().find("ravelock: lock: NOT LOCKED at fs = 145") != std::string::npos; }))
        << serve.err();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
    EXPECT_EQ(bench.writes().size(), 4u);
}

TEST(AdapterE2E, PortsListsThePluggedInAdapter) {
    Bench bench;
    bench.put("ftdi", "A50285BI FT232R USB UART\nFT9Z0QX1 Dual RS232-HS\n");
    Outcome r = runLoad(bench, {"--port=ftdi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("2 FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of "
                         "s:0x0403:0x6001:A50285BI (FT232R USB UART), s:0x0403:0x6001:FT9Z0QX1 (Dual RS232-HS)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(bench.writes().empty());
}

// Blank-EEPROM boards have no serial, cloned chips share one: both load,
// the clones named by where they are.
TEST(AdapterE2E, AdaptersWithoutASerialOrSharingOneLoad) {
    Bench bench;
    bench.put("ftdi", "- Dual RS232-HS\n");
    Outcome r = runLoad(bench, {"--port=ftdi", "--lock=DSR"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bench.writes().size(), 2u);
    r = runProgram(bench.dir(), {"ports"}, bench.env());
    EXPECT_NE(r.out.find("  d:001/020  bus 001 address 020  0403:6001  FT232R  'Dual RS232-HS'  no serial\n"),
              std::string::npos)
        << r.out;

    Bench clones;
    clones.put("ftdi", "A50285BI FT232R USB UART\nA50285BI FT232R USB UART\n");
    r = runLoad(clones, {"--port=ftdi:s:0x0403:0x6001:A50285BI"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravelock: 2 adapters match s:0x0403:0x6001:A50285BI: name one with --port=ftdi:d:BUS/ADDR "
                     "(d:001/020, d:001/021) (the chip was not loaded)\n");
    EXPECT_TRUE(clones.writes().empty());
    r = runLoad(clones, {"--port=ftdi:d:001/021"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clones.writes().size(), 2u);
}

// A kernel that refuses the lock input's bias: the program says so once,
// on standard error for load, in the log for serve, on row 3 of the screen.
TEST(AdapterE2E, ALockInputWithoutItsBiasIsToldOnce) {
    const std::string notice = "lock line 24 has no pull-down (refused by the kernel): fit a resistor";
    const std::vector<std::string> gpio{"--port=gpio:gpiochip0", "--pins=data=17,clock=27,enable=22,trigg=23",
                                        "--lock=24"};
    for (const char* chip : {"gpiochip0 pinctrl-bcm2711 58 nobias\n", "gpiochip0 pinctrl-bcm2711 58\n"}) {
        Bench bench;
        bench.put("gpio", chip);
        const Outcome r = runLoad(bench, gpio);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("lock=LOCKED"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, std::string(chip).find("nobias") != std::string::npos ? "ravelock: " + notice + "\n" : "");
    }

    Bench bench;
    bench.put("gpio", "gpiochip0 pinctrl-bcm2711 58 nobias\n");
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const std::string& e : bench.env()) argv.push_back(e);
    argv.push_back(RAVELOCK_BINARY);
    argv.push_back("serve");
    argv.push_back("--listen=127.0.0.1:0");
    argv.insert(argv.end(), gpio.begin(), gpio.end());
    {
        Child serve(argv, bench.dir().string(), "serve");
        ASSERT_TRUE(waitFor([&] { return listeningPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
        const uint16_t port = listeningPort(serve.err()).value_or(0);
        ASSERT_NE(port, 0) << serve.err();
        ASSERT_TRUE(waitFor([&] { return serve.err().find("ravelock: lock: LOCKED at fs = 500") != std::string::npos; }))
            << serve.err();
        TcpClient client(port);
        client.send("F 145000000\n");
        client.shutdownWrite();
        client.readToEnd();
        ASSERT_TRUE(waitFor([&] { return serve.err().find("ravelock: lock: LOCKED at fs = 145") != std::string::npos; }))
            << serve.err();
        serve.signal(SIGTERM);
        serve.wait();
        const std::string log = serve.err();
        const size_t first = log.find("ravelock: port: " + notice + "\n");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(notice, first + 16 + notice.size()), std::string::npos) << log;
    }

    SessionOptions options;
    options.workDir = bench.dir();
    options.env = bench.env();
    std::vector<std::string> interactive{RAVELOCK_BINARY, kGivenKtd};
    interactive.insert(interactive.end(), gpio.begin(), gpio.end());
    TerminalSession t(interactive, options);
    ASSERT_TRUE(t.waitForText(27, "lock: LOCKED", 20000)) << t.screenText();
    EXPECT_TRUE(t.waitForText(3, notice)) << t.screenText();
    t.send(" ");  // the next load clears it, and it does not come back
    EXPECT_TRUE(t.waitUntil([&] { return t.trimmedRow(3).empty(); }, 3000)) << t.screenText();
    EXPECT_TRUE(t.waitForQuiet(300));
    EXPECT_EQ(t.trimmedRow(3), "");
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// The colour of a cell as the palette attribute (10: light green, 12: light red).
bool colourIs(const ScreenCell& c, int attr) {
    const Rgb want = attr == 10 ? Rgb{21 * 255 / 63, 255, 21 * 255 / 63} : Rgb{255, 21 * 255 / 63, 21 * 255 / 63};
    return std::abs(c.fg.r - want.r) <= 4 && std::abs(c.fg.g - want.g) <= 4 && std::abs(c.fg.b - want.b) <= 4;
}

TEST(AdapterE2E, TheScreenShowsTheLockAndTheAdapterComingAndGoing) {
    Bench bench;
    // 0.5 s between hops: longer than a check takes, so a check of
    // hopping's first full update would show.
    bench.put("pllset.dat", "500,0,12.8000001907349,10,.6,.5,632,1024\r\n");
    SessionOptions options;
    options.workDir = bench.dir();
    options.env = bench.env();
    TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=ftdi", "--lock=DSR"}, options);
    ASSERT_TRUE(t.waitForText(27, "lock: LOCKED", 20000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(27), "         lock: LOCKED");
    EXPECT_TRUE(colourIs(t.cell(27, 10), 10));
    EXPECT_EQ(t.trimmedRow(3), "");
    ASSERT_EQ(bench.writes().size(), 2u);

    bench.setLock(false);
    t.send(" ");
    ASSERT_TRUE(t.waitForText(27, "lock: NOT LOCKED")) << t.screenText();
    EXPECT_TRUE(colourIs(t.cell(27, 10), 12));
    EXPECT_EQ(bench.writes().size(), 4u);

    // Unplugged: row 3 says so, the program goes on.
    bench.unplug();
    t.send(" ");
    ASSERT_TRUE(t.waitForText(3, "FTDI FT232R USB UART (A50285BI)")) << t.screenText();
    EXPECT_NE(t.rowText(3).find("plug it in again"), std::string::npos) << t.rowText(3);
    EXPECT_TRUE(t.waitForText(27, "lock: UNKNOWN")) << t.screenText();
    EXPECT_EQ(bench.writes().size(), 4u);

    // Back, at another address: the next load reaches it by its serial.
    bench.plugIn();
    bench.setLock(true);
    t.send(" ");
    ASSERT_TRUE(t.waitForText(27, "lock: LOCKED")) << t.screenText();
    EXPECT_TRUE(t.waitUntil([&] { return t.trimmedRow(3).empty(); }, 3000)) << t.screenText();
    EXPECT_EQ(bench.writes().size(), 6u);
    EXPECT_EQ(bench.writes()[4].size(), 51u);

    // Hopping is not checked, its first full update included: the last
    // result stays.
    bench.setLock(false);
    const size_t hopStart = bench.writes().size() + 2;
    t.sendKey(Key::Up);
    EXPECT_TRUE(t.waitUntil([&] { return bench.writes().size() >= hopStart + 3; }, 10000));
    EXPECT_EQ(t.trimmedRow(27), "         lock: LOCKED");
    t.sendKey(Key::Esc);
    // Hopping ends on the base frequency: the writes stop, and the program
    // waits with no timer left.
    EXPECT_TRUE(t.waitStill(10000)) << t.screenText();
    for (size_t i = hopStart; i < bench.writes().size(); ++i) EXPECT_EQ(bench.writes()[i].size(), 60u) << i;
    EXPECT_EQ(t.trimmedRow(27), "         lock: LOCKED");
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// Another chip on the adapter: each word is one write call of its own
// length (three bytes a bit, one to start and two for the Enable pulse);
// once a load has not reached the chip, the next one is its first load
// after power-up again.
TEST(AdapterE2E, AnotherChipIsLoadedAfreshWhenTheAdapterComesBack) {
    const struct {
        const char* chip;
        const char* settings;
        size_t firstLoad, fullUpdate, bytes;
    } cases[] = {
        {"--chip=adf4113", "500,0,12.8000001907349,10,.1,1,632,1024\r\n", 4, 3, 24 * 3 + 3},
        {"--chip=adf4351", "433.92,0,25,1,.1,1,632,1\r\n", 6, 6, 32 * 3 + 3},
    };
    for (const auto& c : cases) {
        Bench bench;
        bench.put("pllset.dat", c.settings);
        SessionOptions options;
        options.workDir = bench.dir();
        options.env = bench.env();
        TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=ftdi", c.chip}, options);
        ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == c.firstLoad; }, 20000)) << c.chip;
        t.send(" ");
        ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == c.firstLoad + c.fullUpdate; })) << c.chip;
        bench.unplug();
        t.send(" ");
        ASSERT_TRUE(t.waitForText(3, "FTDI FT232R USB UART (A50285BI)")) << c.chip << t.screenText();
        bench.plugIn();
        t.send(" ");
        ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == 2 * c.firstLoad + c.fullUpdate; })) << c.chip;
        EXPECT_TRUE(t.waitUntil([&] { return t.trimmedRow(3).empty(); }, 3000)) << t.screenText();
        t.send(" ");
        ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == 2 * (c.firstLoad + c.fullUpdate); })) << c.chip;
        const auto writes = bench.writes();
        for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].size(), c.bytes) << c.chip << " write " << i;
        // The first loads are the same words (after each one's first byte,
        // which holds the lines as the word before left them).
        for (size_t i = 0; i < c.firstLoad; ++i) {
            const auto& a = writes[i];
            const auto& b = writes[c.firstLoad + c.fullUpdate + i];
            EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1, b.end())) << c.chip << " word " << i;
        }
        t.send("x");
        EXPECT_EQ(t.waitExit().code, 0) << c.chip;
    }
}

}  // namespace
}  // namespace rl::test

#endif  // RAVELOCK_FAKEHW_PRELOAD
