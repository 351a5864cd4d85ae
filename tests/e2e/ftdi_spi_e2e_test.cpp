// The real program on the MPSSE of an FT232H: the test double of libftdi1
// is preloaded in front of the real library (tests/fakes/preload.cpp), and
// its writes are decoded by the double's MPSSE model into the words a chip
// on the SPI pins latched.
#ifdef RAVELOCK_FAKEHW_PRELOAD

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/chip_family.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "fakes/fake_hw.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {
namespace {

namespace fs = std::filesystem;

// A working directory with the double's control files: one adapter of the
// given chip (bcdDevice).
class SpiBench {
public:
    explicit SpiBench(const std::string& bcd = "900", const std::string& description = "Single RS232-HS") {
        writeFile(dir_ / "ftdi", "FT1A2B3C " + description + "\n");
        writeFile(dir_ / "ftdi-chips", bcd + "\n");
    }
    std::vector<std::vector<unsigned char>> writes() const {
        std::vector<std::vector<unsigned char>> out;
        std::ifstream in(dir_ / "ftdi-writes");
        for (std::string line; std::getline(in, line);) {
            std::vector<unsigned char> bytes;
            for (size_t i = 0; i + 1 < line.size(); i += 2) {
                bytes.push_back(static_cast<unsigned char>(std::stoi(line.substr(i, 2), nullptr, 16)));
            }
            out.push_back(bytes);
        }
        return out;
    }
    std::vector<std::string> env() const {
        return {std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD, "RAVELOCK_FAKE_HW=" + dir_.string(),
                "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"};
    }
    Outcome run(const std::vector<std::string>& args) const { return runProgram(dir_, args, env()); }
    void unplug() const { writeFile(dir_ / "unplugged", ""); }
    void plugIn() const { fs::remove(dir_ / "unplugged"); }
    void setLock(bool high) const { writeFile(dir_ / "lock", high ? "1\n" : "0\n"); }
    const fs::path& dir() const { return dir_; }

private:
    const TempDir tmp_{"ravelock-spi"};
    const fs::path dir_ = tmp_.path();
};

// The "sent" list of calc --json or load --json: each word's latch and
// text, and how many of the words have a pause before them.
struct Sent {
    std::vector<std::string> latches;
    std::vector<std::string> words;
    int pauses = 0;
    // The word sent last to a latch.
    std::string last(const std::string& latch) const {
        for (size_t i = words.size(); i-- > 0;) {
            if (latches[i] == latch) return words[i];
        }
        return {};
    }
};
Sent sentOf(const std::string& json) {
    Sent s;
    const size_t at = json.find("\"sent\":[");
    if (at == std::string::npos) return s;
    const std::string list = json.substr(at, json.find(']', at) - at);
    const std::string latch = "\"latch\":\"", word = "\",\"word\":\"";
    for (size_t p = list.find(latch); p != std::string::npos; p = list.find(latch, p + 1)) {
        const size_t name = p + latch.size();
        const size_t w = list.find(word, name);
        if (w == std::string::npos) break;
        s.latches.push_back(list.substr(name, w - name));
        const size_t text = w + word.size();
        s.words.push_back(list.substr(text, list.find('"', text) - text));
    }
    for (size_t p = list.find("pause_before_ms"); p != std::string::npos; p = list.find("pause_before_ms", p + 1)) {
        ++s.pauses;
    }
    return s;
}

// A latched word as the program writes one: hexadecimal of its bits, the
// bits padded in front to whole digits.
std::string hexOf(const fakehw::MpsseWord& w) {
    const int digits = (w.bits + 3) / 4;
    std::string out = "0x";
    for (int d = digits - 1; d >= 0; --d) out += "0123456789ABCDEF"[(w.value >> (4 * d)) & 0xF];
    return out;
}

// Every chip: load over ftdi-spi latches exactly the words load says it
// sent, of their own lengths, and leaves each latch holding the word calc
// prints for it with the same settings (load's first load after power-up
// may send a latch more than once); one USB write per run of words (a chip
// that pauses in its power-up sequence has a run after each pause).
TEST(FtdiSpiE2E, EveryChipLatchesTheWordsCalcPrints) {
    SpiBench chipsList;
    const Outcome listing = chipsList.run({"chips"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Each chip's line starts with its name at the left margin.
    std::vector<std::string> chips;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ') chips.push_back(line.substr(0, line.find(' ')));
    }
    ASSERT_GE(chips.size(), 15u) << listing.out;
    for (const std::string& chip : chips) {
        SpiBench bench;
        const Outcome calc = bench.run({"calc", "--chip=" + chip, "--json"});
        ASSERT_EQ(calc.status, 0) << chip << "\n" << calc.err;
        const Outcome load = bench.run({"load", "--port=ftdi-spi", "--chip=" + chip, "--json"});
        const ChipFamily* family = nullptr;
        ASSERT_NE(findChip(chip, &family), nullptr) << chip;
        if (family->bus == ChipBus::I2c) {
            // a chip on I2C is refused before the adapter is opened
            EXPECT_EQ(load.status, 2) << chip;
            EXPECT_NE(load.err.find("needs an I2C port (--port=i2c:/dev/i2c-N); ftdi-spi carries only SPI"),
                      std::string::npos)
                << load.err;
            continue;
        }
        ASSERT_EQ(load.status, 0) << chip << "\n" << load.err;
        EXPECT_EQ(load.err, "") << chip;
        const Sent calcSent = sentOf(calc.out), loadSent = sentOf(load.out);
        ASSERT_FALSE(calcSent.words.empty()) << chip << "\n" << calc.out;
        for (size_t i = 0; i < calcSent.words.size(); ++i) {
            EXPECT_EQ(loadSent.last(calcSent.latches[i]), calcSent.words[i]) << chip << " " << calcSent.latches[i];
        }

        const auto writes = bench.writes();
        EXPECT_EQ(writes.size(), static_cast<size_t>(1 + loadSent.pauses)) << chip;
        const fakehw::Mpsse m = fakehw::decodeMpsse(writes, true);
        EXPECT_EQ(m.errors, std::vector<std::string>{}) << chip;
        EXPECT_TRUE(m.partial.empty()) << chip;
        EXPECT_DOUBLE_EQ(m.clockHz(), 1e6) << chip;
        std::vector<std::string> latched;
        for (const fakehw::MpsseWord& w : m.words) latched.push_back(hexOf(w));
        EXPECT_EQ(latched, loadSent.words) << chip;
    }
}

// What the program refuses or cannot do on the way to the MPSSE: the
// FT4232H's interfaces without one before anything opens (status 2), a
// chip without an MPSSE and a speed above the FT2232D's when the load
// reaches the adapter (status 1, nothing written).
TEST(FtdiSpiE2E, RefusalsAreClear) {
    const struct {
        const char* what;
        std::string bcd;
        std::string port;
        int status;
        std::string err;
    } cases[] = {
        {"FT4232H interface C", "800", "--port=ftdi-spi:@C", 2,
         "ravelock: interface C of an FT4232H has no MPSSE (only A and B have one): use @A or @B, or --port=ftdi "
         "with @C for bit-bang\n"},
        {"an FT232R", "600", "--port=ftdi-spi", 1,
         "ravelock: FTDI Single RS232-HS (FT1A2B3C) is an FT232R, which has no MPSSE: use --port=ftdi (bit-bang) "
         "with it, or an FT232H, FT2232H, FT4232H or FT2232D (the chip was not loaded)\n"},
        {"FT2232D at 8 MHz", "500", "--port=ftdi-spi,speed=8000000", 1,
         "ravelock: FTDI Single RS232-HS (FT1A2B3C) is an FT2232D, whose MPSSE clocks at 6 MHz at most: give "
         "speed=6000000 or less (the chip was not loaded)\n"},
    };
    for (const auto& c : cases) {
        SpiBench bench(c.bcd);
        const Outcome r = bench.run({"load", c.port});
        EXPECT_EQ(r.status, c.status) << c.what;
        // (A bad argument is followed by the synopsis.)
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.what;
        EXPECT_TRUE(bench.writes().empty()) << c.what;
    }
    // The FT4232H's interface B has one.
    SpiBench quad("800");
    const Outcome r = quad.run({"load", "--port=ftdi-spi@B,speed=4000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    const fakehw::Mpsse m = fakehw::decodeMpsse(quad.writes(), true);
    EXPECT_EQ(m.errors, std::vector<std::string>{});
    EXPECT_EQ(m.words.size(), 2u);
    EXPECT_DOUBLE_EQ(m.clockHz(), 30e6 / 8);
}

// serve on the MPSSE: the start-up load and each set from the network are
// one USB write each, the set answered RPRT 0 once its word is out, and the
// lock read on a GPIOL pin after each load.
TEST(FtdiSpiE2E, ServeTunesTheChipOverTheMpsse) {
    SpiBench bench;
    writeFile(bench.dir() / "pllset.dat", kDefaultLine);
    bench.setLock(true);
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const std::string& e : bench.env()) argv.push_back(e);
    for (const char* a : {RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--port=ftdi-spi", "--lock=GPIOL1"}) {
        argv.push_back(a);
    }
    Child serve(argv, bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] { return listeningPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
    const uint16_t port = listeningPort(serve.err()).value_or(0);
    ASSERT_NE(port, 0) << serve.err();
    ASSERT_TRUE(waitFor([&] { return serve.err().find("ravelock: lock: LOCKED at fs = 500") != std::string::npos; }))
        << serve.err();
    EXPECT_EQ(bench.writes().size(), 1u);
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
    const auto writes = bench.writes();
    ASSERT_EQ(writes.size(), 2u);
    const fakehw::Mpsse m = fakehw::decodeMpsse(writes, true);
    EXPECT_EQ(m.errors, std::vector<std::string>{});
    // The start-up's reference and divider words, then the set's full
    // update: both words of 145 MHz, as calc prints them, in its one write.
    std::vector<std::string> latched;
    for (const fakehw::MpsseWord& w : m.words) latched.push_back(hexOf(w));
    SpiBench other;
    const Outcome calc = other.run({"calc", "fs=145", "--json"});
    const Sent at145 = sentOf(calc.out);
    ASSERT_EQ(at145.words.size(), 2u) << calc.out;
    ASSERT_EQ(latched.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(latched.begin() + 2, latched.end()), at145.words);
    EXPECT_NE(latched[1], latched[3]);
}

// The interactive program: each update one write; an unplugged adapter is
// told on row 3, and once it is back the next load reaches it with the
// MPSSE set up afresh and the chip's power-up sequence again.
TEST(FtdiSpiE2E, TheScreenShowsTheAdapterGoneAndBack) {
    SpiBench bench;
    writeFile(bench.dir() / "pllset.dat", "433.92,0,25,1,.1,1,632,1\r\n");
    SessionOptions options;
    options.workDir = bench.dir();
    options.env = bench.env();
    TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--port=ftdi-spi", "--chip=adf4351"}, options);
    ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == 1; }, 20000)) << t.screenText();
    t.send(" ");
    ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == 2; })) << t.screenText();
    bench.unplug();
    t.send(" ");
    ASSERT_TRUE(t.waitForText(3, "FTDI Single RS232-HS (FT1A2B3C)")) << t.screenText();
    EXPECT_NE(t.rowText(3).find("plug it in again"), std::string::npos) << t.rowText(3);
    bench.plugIn();
    t.send(" ");
    ASSERT_TRUE(t.waitUntil([&] { return bench.writes().size() == 3; })) << t.screenText();
    EXPECT_TRUE(t.waitUntil([&] { return t.trimmedRow(3).empty(); }, 3000)) << t.screenText();
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0);

    const auto writes = bench.writes();
    const fakehw::Mpsse m = fakehw::decodeMpsse(writes, true);
    EXPECT_EQ(m.errors, std::vector<std::string>{});
    // Six words a load, and the clock set in front of the first load and of
    // the one after the replug.
    EXPECT_EQ(m.words.size(), 18u);
    EXPECT_EQ(std::count(m.commands.begin(), m.commands.end(), "86 1d 00"), 2);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].front(), 0x8A) << "a load after a connect starts with the setup";
    EXPECT_EQ(writes[1].front(), 0x80) << "a load on a connected adapter starts with its first word";
    EXPECT_EQ(writes[2].front(), 0x8A) << "a load after a connect starts with the setup";
}

}  // namespace
}  // namespace rl::test

#endif  // RAVELOCK_FAKEHW_PRELOAD
