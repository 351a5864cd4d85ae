// The Si5351 end to end on an I2C adapter: the real program with the test
// double of i2c-dev (tests/fakes/fake_dev.h) preloaded, as on a Raspberry
// Pi's /dev/i2c-1. load writes the power-up sequence calc prints, one
// message per run of registers; a chip that does not answer is said and is
// a load that did not reach it; serve tuned by Hamlib resets the PLL only
// at a band change; decode reads a recording back to the frequency load
// made, and sigrok's I2C decoder reads the bytes load sent.
#ifdef RAVELOCK_FAKEHW_PRELOAD

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/i2c_lines.h"
#include "e2e/net_peers.h"
#include "ports/port.h"
#include "e2e/program_run.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {
namespace {

namespace fs = std::filesystem;

// A Raspberry Pi's I2C adapter, /dev/i2c-1, with what the double is told
// about it (addresses that answer, register values).
class I2cBench {
public:
    explicit I2cBench(const std::string& device = "/dev/i2c-1") { put("dev", device + "\n"); }
    void put(const std::string& name, const std::string& text) const { writeFile(dir_ / name, text); }
    std::vector<std::string> env() const {
        return {std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD, "RAVELOCK_FAKE_HW=" + dir_.string(),
                "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"};
    }
    const fs::path& dir() const { return dir_; }
    // The I2C_RDWR ioctls that succeeded and write, each its messages as
    // "w@0x60=HEX" (the register byte first).
    std::vector<std::vector<std::string>> transfers() const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(dir_ / "dev-calls");
        for (std::string l; std::getline(in, l);) {
            if (l.find(" I2C_RDWR(") == std::string::npos || l.find(" -> ") != std::string::npos) continue;
            if (l.find(" r@") != std::string::npos) continue;  // a read of the status register
            std::vector<std::string> messages;
            std::istringstream words(l.substr(l.find(')') + 1));
            for (std::string m; words >> m;) messages.push_back(m);
            out.push_back(messages);
        }
        return out;
    }
    void clearCalls() const { fs::remove(dir_ / "dev-calls"); }
    Outcome run(const std::vector<std::string>& args) const { return runProgram(dir_, args, env()); }
    // argv for a Child run with the double preloaded.
    std::vector<std::string> argv(const std::vector<std::string>& args) const {
        std::vector<std::string> out{"/usr/bin/env"};
        for (const std::string& e : env()) out.push_back(e);
        out.push_back(RAVELOCK_BINARY);
        out.insert(out.end(), args.begin(), args.end());
        return out;
    }

private:
    const TempDir tmp_{"ravelock-si5351-i2c"};
    const fs::path dir_ = tmp_.path();
};

std::string lowerHex(unsigned v) {
    static const char* const kDigits = "0123456789abcdef";
    return std::string{kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

// The writes of calc's or load's text output ("write_4=15-49: 00 4F ...")
// as the messages an adapter is given: those whose registers follow on
// merged, each "w@ADDRESS=" and the register byte and the bytes in hex.
std::vector<std::string> expectedMessages(const std::string& out, unsigned address) {
    struct Run {
        unsigned reg;
        std::string hex;
        size_t count;
    };
    std::vector<Run> runs;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("write_", 0) != 0) continue;
        const std::string value = l.substr(l.find('=') + 1);
        const unsigned reg = static_cast<unsigned>(std::stoul(value));
        std::istringstream bytes(value.substr(value.find(':') + 1));
        std::string hex;
        size_t count = 0;
        for (std::string b; bytes >> b; ++count) hex += lowerHex(static_cast<unsigned>(std::stoul(b, nullptr, 16)));
        if (!runs.empty() && runs.back().reg + runs.back().count == reg) {
            runs.back().hex += hex;
            runs.back().count += count;
        } else {
            runs.push_back({reg, hex, count});
        }
    }
    std::vector<std::string> messages;
    for (const Run& r : runs) messages.push_back("w@0x" + lowerHex(address) + "=" + lowerHex(r.reg) + r.hex);
    EXPECT_FALSE(messages.empty()) << out;
    return messages;
}

// What a text record says of a name ("made_mhz=14.074000000").
std::string valueOf(const std::string& out, const std::string& name) {
    const size_t at = out.find("\n" + name + "=") != std::string::npos ? out.find("\n" + name + "=") + 1
                                                                         : (out.rfind(name + "=", 0) == 0 ? 0 : std::string::npos);
    if (at == std::string::npos) return "?";
    const size_t from = at + name.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// load over i2c is one I2C_RDWR of the power-up sequence that load --port=
// none prints, and its update part is what calc prints: at the default
// address and at addr=0x61, over the bands (the R divider below 500 kHz,
// the divide-by-4 mode above 150 MHz).
TEST(Si5351I2cE2E, LoadWritesThePowerUpSequenceInOneRdwrAsCalcPrintsIt) {
    struct Case {
        const char* fs;
        const char* addressKey;  // "" or ",addr=0x61"
        unsigned address;
    } cases[] = {
        {"14.074", "", 0x60}, {"7.1", ",addr=0x61", 0x61}, {"0.1", "", 0x60}, {"155", "", 0x60}, {"1.8", "", 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        I2cBench bench;
        bench.put("dev", std::string("/dev/i2c-1 addr=0x") + lowerHex(c.address) + "\n");
        const std::string fs = std::string("fs=") + c.fs;
        const Outcome load = bench.run({"load", "--chip=si5351a", std::string("--port=i2c:/dev/i2c-1") + c.addressKey, fs});
        ASSERT_EQ(load.status, 0) << load.err;
        const Outcome none = bench.run({"load", "--chip=si5351a", "--port=none", fs});
        ASSERT_EQ(none.status, 0) << none.err;
        const std::vector<std::vector<std::string>> sent = bench.transfers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], expectedMessages(none.out, c.address));
        // Its first messages: outputs off, drivers powered down.
        ASSERT_GE(sent[0].size(), 3u);
        EXPECT_EQ(sent[0][0], "w@0x" + lowerHex(c.address) + "=03ff");
        EXPECT_EQ(sent[0][1], "w@0x" + lowerHex(c.address) + "=108080808080808080");
        EXPECT_EQ(sent[0].back(), "w@0x" + lowerHex(c.address) + "=03fe");
        // calc's update is the power-up sequence without its first two writes.
        const Outcome calc = runProgram(bench.dir(), {"calc", "--chip=si5351a", fs});
        ASSERT_EQ(calc.status, 0) << calc.err;
        const std::vector<std::string> update = expectedMessages(calc.out, c.address);
        EXPECT_EQ(std::vector<std::string>(sent[0].begin() + 2, sent[0].end()), update);
        EXPECT_EQ(valueOf(load.out, "made_mhz"), valueOf(calc.out, "made_mhz"));
    }
}

// No device at the address: said with what to check, and a load that did
// not reach the chip, from load, the rig (RPRT -6) and the page (502). A
// chip that needs I2C on ftdi, and a latched chip on i2c, are refused
// before anything opens.
TEST(Si5351I2cE2E, AChipThatDoesNotAnswerIsALoadThatDidNotReachIt) {
    I2cBench bench;
    bench.put("dev", "/dev/i2c-1 addr=0x61\n");
    const std::string said = "no device answers at 0x60 on /dev/i2c-1: check the wiring and the address";
    const Outcome load = bench.run({"load", "--chip=si5351a", "--port=i2c:/dev/i2c-1"});
    EXPECT_EQ(load.status, 1);
    EXPECT_EQ(load.err, "ravelock: " + said + " (the chip was not loaded)\n");

    Child serve(bench.argv({"serve", "--chip=si5351a", "--port=i2c:/dev/i2c-1", "--listen=127.0.0.1:0",
                            "--http=127.0.0.1:0"}),
                bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] {
        return (listeningPort(serve.err()).has_value() && serve.err().find("web panel on http://") != std::string::npos) ||
               !serve.running();
    })) << serve.err();
    const uint16_t rig = listeningPort(serve.err()).value_or(0);
    TcpClient client(rig);
    client.send("F 7074000\n");
    client.shutdownWrite();
    client.readToEnd();
    EXPECT_EQ(client.got(), "RPRT -6\n");

    const std::string log = serve.err();
    const size_t at = log.find("web panel on http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    const uint16_t web = static_cast<uint16_t>(std::stoul(log.substr(at + 30)));
    TcpClient page(web);
    const std::string body = "{\"hz\": 7100000}";
    page.send("POST /api/frequency HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web) +
              "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    page.readToEnd(10000);
    EXPECT_EQ(page.got().substr(0, 12), "HTTP/1.1 502") << page.got();
    EXPECT_NE(page.got().find(said), std::string::npos) << page.got();
    EXPECT_NE(serve.err().find("port: " + said), std::string::npos) << serve.err();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();

    const Outcome ftdi = bench.run({"load", "--chip=si5351a", "--port=ftdi"});
    EXPECT_EQ(ftdi.status, 2);
    EXPECT_EQ(ftdi.err.substr(0, ftdi.err.find('\n')),
              "ravelock: the Si5351A needs an I2C port (--port=i2c:/dev/i2c-N); ftdi carries only SPI and the latched "
              "lines");
}

// serve on i2c tuned by a program written against Hamlib's Python binding:
// a thousand sets 10 Hz apart are each one message of CLK0's PLL, eight
// registers, and none resets a PLL; rigctl then changes band, which writes
// one reset.
TEST(Si5351I2cE2E, HamlibTunesOverI2cWithoutAResetUntilTheBandChanges) {
    I2cBench bench;
    bench.put("pllset.dat", "7.074,0,25,1,.1,1,632,1\r\n");
    Child serve(bench.argv({"serve", "--chip=si5351a,spacing=10", "--port=i2c:/dev/i2c-1", "--listen=127.0.0.1:0"}),
                bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] { return listeningPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
    const uint16_t port = listeningPort(serve.err()).value_or(0);
    ASSERT_NE(port, 0) << serve.err();
    ASSERT_TRUE(waitFor([&] { return bench.transfers().size() == 1; })) << serve.err();
    bench.clearCalls();

    const std::string script = (bench.dir() / "tune.py").string();
    writeFile(script,
              "import sys\n"
              "import Hamlib\n"
              "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
              "rig = Hamlib.Rig(Hamlib.RIG_MODEL_NETRIGCTL)\n"
              "rig.set_conf('rig_pathname', '127.0.0.1:' + sys.argv[1])\n"
              "rig.open()\n"
              "failed = 0\n"
              "for i in range(1, 1001):\n"
              "    rig.set_freq(Hamlib.RIG_VFO_CURR, 7074000 + 10 * i)\n"
              "    failed += rig.error_status != 0\n"
              "print('failed', failed, 'freq', int(rig.get_freq()))\n"
              "rig.close()\n");
    const ToolRun tuned = runTool({"/usr/bin/python3", script, std::to_string(port)}, bench.dir().string(), 120000);
    EXPECT_EQ(tuned.out, "failed 0 freq 7084000\n") << tuned.err;
    const std::vector<std::vector<std::string>> sets = bench.transfers();
    ASSERT_EQ(sets.size(), 1000u);
    for (const std::vector<std::string>& m : sets) {
        ASSERT_EQ(m.size(), 1u) << m.front();
        // CLK0's PLL (PLLA, registers 26..33) and nothing else.
        ASSERT_EQ(m[0].substr(0, 9), "w@0x60=1a") << m[0];
        ASSERT_EQ(m[0].size(), 7 + 2 * 9u) << m[0];
    }
    bench.clearCalls();

    // 7.084 MHz x 126 is 892.6 MHz; at 7.2 MHz the divider no longer fits:
    // MS and the PLL written, and one reset of PLLA.
    const ToolRun band = rigctl(port, {"F", "7200000", "f"}, bench.dir().string());
    EXPECT_EQ(band.out, "7200000\n") << band.err;
    const std::vector<std::vector<std::string>> changed = bench.transfers();
    ASSERT_EQ(changed.size(), 1u);
    size_t resets = 0;
    for (const std::string& m : changed[0]) resets += m.rfind("w@0x60=b1", 0) == 0;
    EXPECT_EQ(resets, 1u);
    EXPECT_EQ(changed[0].back(), "w@0x60=b120");
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM);
    // The log's loads (not the lock's lines, which name the load they
    // checked): the first configuration's reset and the band change's.
    size_t resetLoads = 0;
    std::istringstream log(serve.err());
    for (std::string l; std::getline(log, l);) resetLoads += l.find(" reset: ") != std::string::npos && l.rfind("ravelock: lock: ", 0) != 0;
    EXPECT_EQ(resetLoads, 2u) << serve.err().substr(0, 2000);
}

// The interactive program on i2c: the first update is the power-up
// sequence, the screen shows its numbers; a set within the band is one
// message of the PLL.
TEST(Si5351I2cE2E, TheInteractiveProgramLoadsOverI2c) {
    I2cBench bench;
    bench.put("pllset.dat", "14.074,0,25,1,.1,1,632,1\r\n");
    SessionOptions options;
    options.workDir = bench.dir();
    options.env = bench.env();
    TerminalSession t({RAVELOCK_BINARY, kGivenKtd, "--chip=si5351a", "--port=i2c:/dev/i2c-1"}, options);
    ASSERT_TRUE(t.waitForText(22, "PLLA 26-33: 18 6A 00 0F 73 00 0F E2", 20000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(20), "         PLLA 34 + 5647/6250  VCO 872.588000000 MHz  MS 62  R 1");
    EXPECT_EQ(t.trimmedRow(21), "         made 14.074000000 MHz, +0.000 Hz from fs + fi");
    ASSERT_TRUE(waitFor([&] { return bench.transfers().size() == 1; })) << t.screenText();
    EXPECT_EQ(bench.transfers()[0].front(), "w@0x60=03ff");
    bench.clearCalls();
    t.send("1");
    t.send("14.2\r");
    ASSERT_TRUE(t.waitForText(22, "PLLA 26-33: 00 7D 00 0F 9B 00 00 51")) << t.screenText();
    ASSERT_TRUE(waitFor([&] { return bench.transfers().size() == 1; })) << t.screenText();
    EXPECT_EQ(bench.transfers()[0], std::vector<std::string>{"w@0x60=1a007d000f9b000051"});
    t.send("x");
    EXPECT_FALSE(t.waitExit(10000).timedOut);
}

// The chip's status register read back after a load, without --lock: what
// SYS_INIT and the loss of lock of the PLL CLK0 uses say, in load's output
// and status, on row 27 and in the page's state.
TEST(Si5351I2cE2E, TheLockIsReadBackFromTheStatusRegister) {
    struct Case {
        const char* reg0;
        const char* chip;
        const char* said;
        int status;
    } cases[] = {
        {"00", "si5351a", "locked", 0},
        {"01", "si5351a", "locked", 0},  // REVID only
        {"40", "si5351a", "locked", 0},  // PLLB's loss of lock: no output uses it
        {"20", "si5351a", "not locked: PLLA has lost lock", 1},
        {"40", "si5351a,pll=b", "not locked: PLLB has lost lock", 1},
        {"60", "si5351a,clk2=10000000", "not locked: PLLA has lost lock, PLLB has lost lock", 1},
        {"A0", "si5351a", "initialising", 1},  // SYS_INIT first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reg0) + " " + c.chip);
        const std::string chip = std::string("--chip=") + c.chip;
        I2cBench bench;
        bench.put("dev", std::string("/dev/i2c-1 reg=60:00:") + c.reg0 + "\n");
        const Outcome load = bench.run({"load", chip, "--port=i2c:/dev/i2c-1"});
        EXPECT_EQ(load.status, c.status) << load.err;
        EXPECT_NE(load.out.find(std::string("\nlock=") + c.said + "\n"), std::string::npos) << load.out;
        EXPECT_EQ(load.err, c.status == 0 ? std::string()
                                          : std::string("ravelock: the synthesizer did not lock: the chip says ") +
                                                c.said + "\n");
        // The register read with a repeated start: its number written, one byte read.
        const std::string calls = readFile(bench.dir() / "dev-calls");
        std::string reg0 = c.reg0;
        for (char& ch : reg0) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(calls.find("I2C_RDWR(2) w@0x60=00 r@0x60=" + reg0 + "\n"), std::string::npos) << calls.substr(0, 500);

        bench.put("pllset.dat", "14.074,0,25,1,.1,1,632,1\r\n");
        SessionOptions options;
        options.workDir = bench.dir();
        options.env = bench.env();
        TerminalSession t({RAVELOCK_BINARY, kGivenKtd, chip, "--port=i2c:/dev/i2c-1"}, options);
        ASSERT_TRUE(t.waitForText(27, std::string("lock: ") + c.said, 20000)) << t.screenText();
        EXPECT_EQ(t.trimmedRow(27), std::string("         lock: ") + c.said);
        t.send("x");
        EXPECT_FALSE(t.waitExit(10000).timedOut);
    }

    // serve's page: the state's lock is what the chip said.
    I2cBench bench;
    bench.put("dev", "/dev/i2c-1 reg=60:00:20\n");
    Child serve(bench.argv({"serve", "--chip=si5351a", "--port=i2c:/dev/i2c-1", "--listen=127.0.0.1:0",
                            "--http=127.0.0.1:0"}),
                bench.dir().string(), "serve");
    ASSERT_TRUE(waitFor([&] { return serve.err().find("lock: not locked: PLLA has lost lock at ") != std::string::npos ||
                                     !serve.running(); }))
        << serve.err();
    const std::string log = serve.err();
    const size_t at = log.find("web panel on http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    const uint16_t web = static_cast<uint16_t>(std::stoul(log.substr(at + 30)));
    TcpClient page(web);
    page.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web) + "\r\nConnection: close\r\n\r\n");
    page.readToEnd(10000);
    EXPECT_NE(page.got().find("\"lock\":\"not locked: PLLA has lost lock\""), std::string::npos) << page.got();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
}

// A recording of a load, record: and vcd:, decoded with the crystal's
// frequency: each register write with what it sets, and the frequency
// CLK0 then makes is the one load printed (with fi, fs is too).
TEST(Si5351I2cE2E, DecodeOfARecordingGivesTheFrequencyLoadMade) {
    struct Case {
        const char* fs;
        const char* fi;
    } cases[] = {{"14.074", "0"}, {"7.1", "-0.455"}, {"0.123456", "0"}, {"158.5", "0"}, {"3.5733", "0.009"}};
    for (const Case& c : cases) {
        for (const char* kind : {"record", "vcd"}) {
            SCOPED_TRACE(std::string(c.fs) + " " + kind);
            TempDir dir("ravelock-si5351-decode");
            const std::string file = std::string("load.") + kind;
            const Outcome load = runProgram(dir.path(), {"load", "--chip=si5351a", std::string("--port=") + kind + ":" + file,
                                                         std::string("fs=") + c.fs, std::string("fi=") + c.fi});
            ASSERT_EQ(load.status, 0) << load.err;
            const std::string made = valueOf(load.out, "made_mhz");
            const Outcome decoded =
                runProgram(dir.path(), {"decode", "--chip=si5351a", file, "fo=25", std::string("fi=") + c.fi});
            ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
            // The last write turns CLK0 on: then it makes what load made.
            EXPECT_NE(decoded.out.find(": 3: FE: outputs: CLK0 on; CLK0 makes " + made + " MHz\n"), std::string::npos)
                << decoded.out;
            EXPECT_NE(decoded.out.find(": 177: 20: reset PLLA"), std::string::npos) << decoded.out;
            EXPECT_NE(decoded.out.find("MS0 " + valueOf(load.out, "clk0").substr(9)), std::string::npos)
                << valueOf(load.out, "clk0") << "\n" << decoded.out;
            EXPECT_NE(decoded.out.find("PLLA " + valueOf(load.out, "plla") + " (VCO " + valueOf(load.out, "plla_vco_mhz")),
                      std::string::npos)
                << decoded.out;
            EXPECT_NE(decoded.out.find(" 8 register writes, none with a problem\n"), std::string::npos) << decoded.out;

            const Outcome json =
                runProgram(dir.path(), {"decode", "--chip=si5351a", file, "fo=25", std::string("fi=") + c.fi, "--json"});
            ASSERT_EQ(json.status, 0) << json.err;
            EXPECT_EQ(count(json.out, "\"register\":"), 8u) << json.out;
            EXPECT_EQ(count(json.out, "\"clk0_mhz\":\"" + made + "\""), 1u) << json.out;
        }
    }
}

// Without fo the writes are decoded alone; a recording of the lines of a
// latched chip holds no I2C write.
TEST(Si5351I2cE2E, DecodeWithoutTheCrystalAndOfALatchedRecording) {
    TempDir dir("ravelock-si5351-decode");
    ASSERT_EQ(runProgram(dir.path(), {"load", "--chip=si5351a", "--port=record:a.rec"}).status, 0);
    const Outcome plain = runProgram(dir.path(), {"decode", "--chip=si5351a", "a.rec"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find(": 183: 92: crystal load 8 pF\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("; PLLA 34 + 5647/6250; PLLB 36; MS0 62, R 1\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("makes"), std::string::npos) << plain.out;

    ASSERT_EQ(runProgram(dir.path(), {"load", "--chip=adf4351", "--port=record:b.rec"}).status, 0);
    const Outcome latched = runProgram(dir.path(), {"decode", "--chip=si5351a", "b.rec", "fo=25"});
    EXPECT_EQ(latched.status, 0);
    EXPECT_NE(latched.out.find(" 0 register writes, none with a problem\nno I2C register write in the recording"),
              std::string::npos)
        << latched.out;
}

// A recording of a write no device acknowledged, and of one cut short in
// its last byte: decoded with what the bytes would set, the problem a
// warning, status 1.
TEST(Si5351I2cE2E, DecodeWarnsOfAWriteNotAcknowledgedOrCutShort) {
    TempDir dir("ravelock-si5351-decode");
    auto raw = [](const std::vector<LineLevels>& levels) {
        std::string bytes(1, static_cast<char>(parallelPortByte(i2cIdle())));  // raw bytes start all low
        for (const LineLevels& l : levels) bytes += static_cast<char>(parallelPortByte(l));
        return bytes;
    };
    writeFile(dir.file("nack.rec"), raw(i2cWriteLevels(0x60, 177, {0x20}, I2cAnswer::None)));
    const Outcome nack = runProgram(dir.path(), {"decode", "--chip=si5351a", "nack.rec"});
    EXPECT_EQ(nack.status, 1);
    EXPECT_NE(nack.out.find(": 177: 20: reset PLLA\n"), std::string::npos) << nack.out;
    EXPECT_NE(nack.out.find(": warning: no device acknowledged the address 0x60"), std::string::npos) << nack.out;
    EXPECT_NE(nack.out.find("1 register writes, 1 with a problem\n"), std::string::npos) << nack.out;

    std::vector<LineLevels> cut = i2cWriteLevels(0x60, 3, {0xFE, 0x00});
    cut.resize(cut.size() - 12);  // the STOP and the last bits of the second byte
    writeFile(dir.file("cut.rec"), raw(cut));
    const Outcome c = runProgram(dir.path(), {"decode", "--chip=si5351a", "cut.rec", "fo=25"});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find(": 3: FE: outputs: CLK0 on; CLK0 not configured yet\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(": warning: the recording ends "), std::string::npos) << c.out;
}

// sigrok-cli's I2C decoder reads the vcd: of a load as the bytes load sent:
// each write the address, the register and its bytes.
TEST(Si5351I2cE2E, SigrokDecodesTheVcdAsTheBytesLoadSent) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed (Debian's sigrok-cli; scripts/prepare.sh test installs it)";
    }
    for (const char* fs : {"14.074", "0.2", "152"}) {
        SCOPED_TRACE(fs);
        TempDir dir("ravelock-si5351-sigrok");
        const Outcome load =
            runProgram(dir.path(), {"load", "--chip=si5351a", "--port=vcd:load.vcd", std::string("fs=") + fs});
        ASSERT_EQ(load.status, 0) << load.err;
        // What was sent, message by message, as sigrok writes it:
        // "Address write: 60", "Data write: 03", ...
        std::vector<std::string> want;
        std::istringstream in(load.out);
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("write_", 0) != 0) continue;
            const std::string value = l.substr(l.find('=') + 1);
            want.push_back("Address write: 60");
            char reg[8];
            std::snprintf(reg, sizeof reg, "%02X", static_cast<unsigned>(std::stoul(value)));
            want.push_back(std::string("Data write: ") + reg);
            std::istringstream bytes(value.substr(value.find(':') + 1));
            for (std::string b; bytes >> b;) want.push_back("Data write: " + b);
        }
        const std::string out = dir.file("i2c.txt");
        const std::string command = "sigrok-cli -I vcd -i '" + dir.file("load.vcd") +
                                    "' -P i2c:scl=SCL:sda=SDA -A i2c=address-write:data-write > '" + out + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(out);
        std::vector<std::string> got;
        std::istringstream decoded(readFile(out));
        for (std::string l; std::getline(decoded, l);) {
            // (its "Write" of the direction bit left out)
            if (l.rfind("i2c-1: Address write: ", 0) == 0 || l.rfind("i2c-1: Data write: ", 0) == 0) got.push_back(l.substr(7));
        }
        EXPECT_EQ(got, want) << readFile(out);
    }
}

}  // namespace
}  // namespace rl::test

#endif  // RAVELOCK_FAKEHW_PRELOAD
