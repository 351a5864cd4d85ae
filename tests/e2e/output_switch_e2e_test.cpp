// The output switch and level through the web panel's JSON on serve, with
// the port recorded: the words a switch and a level send, decoded back from
// the recording, are calc's for the same keys, byte for byte; a set after
// "off" keeps the output off; busy comes before the chip's refusal, and a
// chip without a switch is refused with its own message.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/loopback_client.h"
#include "support/run_program.h"

namespace rl::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Reply {
    int status = 0;
    std::string body;
};

// One request on a connection of its own, read to its close.
Reply post(uint16_t port, const std::string& path, const std::string& body) {
    TcpClient c(port);
    c.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
    c.readToEnd(10000);
    Reply r;
    const std::string& got = c.got();
    if (got.rfind("HTTP/1.", 0) == 0 && got.size() > 12) r.status = std::stoi(got.substr(9, 3));
    const size_t split = got.find("\r\n\r\n");
    if (split != std::string::npos) r.body = got.substr(split + 4);
    return r;
}

uint16_t webPortOf(const std::string& log) {
    const size_t at = log.find("web panel on http://");
    if (at == std::string::npos) return 0;
    const size_t slash = log.find('/', at + 20);
    const size_t colon = log.rfind(':', slash);
    return static_cast<uint16_t>(std::stoul(log.substr(colon + 1, slash - colon - 1)));
}

// The 32-bit words latched from a recording, as "0x..." text.
std::vector<std::string> chipWords(const std::string& recording) {
    ChipModel chip;
    chip.takeWordsOf(32);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    std::vector<std::string> out;
    for (const LatchedWord& w : chip.words()) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", std::stoul(w.bits, nullptr, 2));
        out.push_back(w.bitCount == 32 ? text : "breach: " + w.bits);
    }
    return out;
}

// The six registers as calc --json gives them (word_R0 .. word_R5), for
// the chip with keys and fs.
std::array<std::string, 6> calcRegisters(const std::string& chip, const std::string& fs) {
    const TempDir dir("ravelock-output-calc");
    const Outcome r = runProgram(dir.path(), {"calc", "--chip=" + chip, "fs=" + fs, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::array<std::string, 6> out;
    for (int i = 0; i < 6; ++i) {
        const std::string key = "\"word_R" + std::to_string(i) + "\":\"";
        const size_t at = r.out.find(key);
        if (at != std::string::npos) out[static_cast<size_t>(i)] = r.out.substr(at + key.size(), 10);
    }
    return out;
}

// The registers the chip holds after the words: each word's control bits
// name its register.
std::array<std::string, 6> held(const std::vector<std::string>& words) {
    std::array<std::string, 6> out;
    for (const std::string& w : words) {
        if (w.rfind("0x", 0) != 0) continue;
        const unsigned reg = std::stoul(w, nullptr, 16) & 7u;
        if (reg < 6) out[reg] = w;
    }
    return out;
}

class OutputServe {
public:
    // On a record: port, or the port given.
    explicit OutputServe(const std::string& chip, std::optional<std::string> port = std::nullopt)
        : serve_(std::nullopt, {"--http=127.0.0.1:0", "--chip=" + chip}, std::move(port)) {
        waitFor([&] { return webPortOf(serve_.log()) != 0 || !serve_.child().running(); });
        port_ = webPortOf(serve_.log());
    }
    ServeRun& serve() { return serve_; }
    uint16_t port() const { return port_; }
    Reply post(const std::string& path, const std::string& body) { return test::post(port_, path, body); }
    std::vector<std::string> words() { return chipWords(serve_.file("rec.bin")); }
    // Waits until the recording holds n words, then a little longer to see
    // that no more come.
    std::vector<std::string> wordsAfter(size_t n) {
        waitFor([&] { return words().size() >= n; }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return words();
    }

private:
    ServeRun serve_;
    uint16_t port_ = 0;
};

// For the ADF4351 and the MAX2871 (whose first load pauses): off, a level,
// a refused level, a set, on; after each, the registers the chip holds are
// calc's for the keys the state amounts to, and the switch and the level
// each sent R4 alone.
TEST(OutputSwitchE2E, TheWordsOfASwitchAndALevelAreCalcsForTheSameKeys) {
    const struct {
        const char* chip;
        size_t firstLoad;  // the words of the first load
    } chips[] = {{"adf4351", 6}, {"max2871", 12}};
    for (const auto& c : chips) {
        SCOPED_TRACE(c.chip);
        const std::string chip = c.chip;
        OutputServe web(chip);
        ASSERT_NE(web.port(), 0) << web.serve().log();
        std::vector<std::string> words = web.wordsAfter(c.firstLoad);
        ASSERT_EQ(words.size(), c.firstLoad);
        EXPECT_EQ(held(words), calcRegisters(chip, "433.92"));

        Reply r = web.post("/api/output", "{\"on\": false}");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(has(r.body, "\"output\":{\"switch\":true,\"on\":false,\"dbm\":5}")) << r.body;
        words = web.wordsAfter(c.firstLoad + 1);
        ASSERT_EQ(words.size(), c.firstLoad + 1);
        const std::array<std::string, 6> off = calcRegisters(chip + ",output=off", "433.92");
        EXPECT_EQ(words.back(), off[4]) << "R4 alone";
        EXPECT_EQ(held(words), off);

        r = web.post("/api/power", "{\"dbm\": 2}");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(has(r.body, "\"output\":{\"switch\":true,\"on\":false,\"dbm\":2}")) << r.body;
        words = web.wordsAfter(c.firstLoad + 2);
        ASSERT_EQ(words.size(), c.firstLoad + 2);
        const std::array<std::string, 6> low = calcRegisters(chip + ",output=off,power=2", "433.92");
        EXPECT_EQ(words.back(), low[4]) << "R4 alone";
        EXPECT_EQ(held(words), low);

        // A level the chip has not: refused, naming the four it has.
        r = web.post("/api/power", "{\"dbm\": 3}");
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.body, "{\"error\":\"" + chip + ": the output level is -4, -1, 2 or 5 dBm, not 3 dBm\"}\n");

        // Bodies that are not a switch or a level.
        for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
                 {"/api/output", "{\"on\": 0}"},
                 {"/api/output", "{}"},
                 {"/api/power", "{\"dbm\": 2.5}"},
                 {"/api/power", "{\"dbm\": \"2\"}"},
                 {"/api/power", "{\"dbm\": 2, \"on\": true}"},
             }) {
            EXPECT_EQ(web.post(path, body).status, 400) << path << " " << body;
        }
        EXPECT_EQ(web.words().size(), c.firstLoad + 2) << "nothing refused reaches the port";

        // A set after "off" keeps the output off, at the level set.
        const size_t before = web.words().size();
        r = web.post("/api/frequency", "{\"hz\": 435000000}");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(has(r.body, "\"output\":{\"switch\":true,\"on\":false,\"dbm\":2}")) << r.body;
        words = web.wordsAfter(before + 1);
        EXPECT_GT(words.size(), before);
        EXPECT_EQ(held(words), calcRegisters(chip + ",output=off,power=2", "435"));

        const size_t set = words.size();
        r = web.post("/api/output", "{\"on\": true}");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(has(r.body, "\"output\":{\"switch\":true,\"on\":true,\"dbm\":2}")) << r.body;
        words = web.wordsAfter(set + 1);
        ASSERT_EQ(words.size(), set + 1);
        const std::array<std::string, 6> on = calcRegisters(chip + ",power=2", "435");
        EXPECT_EQ(words.back(), on[4]);
        EXPECT_EQ(held(words), on);

        web.serve().child().signal(SIGTERM);
        EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
        const std::string log = web.serve().log();
        EXPECT_TRUE(has(log, "ravelock: web: output off, +5 dBm: fs = 433.92 MHz: ")) << log;
        EXPECT_TRUE(has(log, "ravelock: web: output off, +2 dBm: fs = 433.92 MHz: ")) << log;
        EXPECT_TRUE(has(log, "ravelock: web: output level +3 dBm refused: " + chip +
                                 ": the output level is -4, -1, 2 or 5 dBm, not 3 dBm\n"))
            << log;
        EXPECT_TRUE(has(log, "ravelock: web: output on, +2 dBm: fs = 435 MHz: ")) << log;
    }
}

// Busy first, then the chip's refusal: while a page's value entry holds the
// keyboard the switch and the level are answered 409 on every chip; once it
// is closed, the default chip (no switch) is refused with its message and
// the ADF4351 refuses a level it has not. Nothing refused reaches the port.
TEST(OutputSwitchE2E, BusyComesBeforeTheChipsRefusal) {
    const struct {
        const char* chip;
        const char* request;
        const char* body;
        const char* refusal;
        const char* state;
    } cases[] = {
        {"mb1501", "/api/output", "{\"on\": false}", "MB1501 / MB1502 / LMX1501 has no output switch",
         "\"output\":{\"switch\":false,\"on\":null,\"dbm\":null}"},
        {"mb1501", "/api/power", "{\"dbm\": 2}", "MB1501 / MB1502 / LMX1501 sets no output level",
         "\"output\":{\"switch\":false,\"on\":null,\"dbm\":null}"},
        {"adf4351", "/api/power", "{\"dbm\": 4}", "adf4351: the output level is -4, -1, 2 or 5 dBm, not 4 dBm",
         "\"output\":{\"switch\":true,\"on\":true,\"dbm\":5}"},
        {"si5351a", "/api/power", "{\"dbm\": 2}",
         "the Si5351A sets a drive current (drive=2|4|6|8 mA), not a level in dBm",
         "\"output\":{\"switch\":true,\"on\":true,\"dbm\":null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.request);
        // The Si5351's register writes go to no recording here.
        const bool i2c = std::string(c.chip) == "si5351a";
        OutputServe web(c.chip, i2c ? std::optional<std::string>("none") : std::nullopt);
        ASSERT_NE(web.port(), 0) << web.serve().log();
        // t's entry opened by a page's key: the keyboard has the program.
        ASSERT_EQ(web.post("/api/key", "{\"key\": \"t\"}").status, 200);
        Reply r = web.post(c.request, c.body);
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(r.body, "{\"error\":\"the keyboard has the program: a value entry or page is open\"}\n");
        for (const char* k : {"0", ".", "2", "Enter"}) {
            ASSERT_EQ(web.post("/api/key", std::string("{\"key\": \"") + k + "\"}").status, 200) << k;
        }
        ASSERT_TRUE(waitFor([&] { return web.post("/api/reload", "{}").status == 200; }, 5000));
        const size_t before = i2c ? 0 : web.words().size();
        r = web.post(c.request, c.body);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.body, std::string("{\"error\":\"") + c.refusal + "\"}\n");
        if (!i2c) {
            EXPECT_EQ(web.wordsAfter(before).size(), before) << "nothing refused reaches the port";
        }
        r = web.post("/api/reload", "{}");
        EXPECT_TRUE(has(r.body, c.state)) << r.body;
        web.serve().child().signal(SIGTERM);
        EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
        EXPECT_TRUE(has(web.serve().log(), std::string(" refused: ") + c.refusal + "\n")) << web.serve().log();
    }
}

// The interactive program in a real terminal: row 14 tells the switch's
// state and the level, from the key at the start and after each change
// from the web panel.
TEST(OutputSwitchE2E, RowFourteenShowsTheSwitchAndTheLevel) {
    ProgramRun run(std::nullopt, {"--http=127.0.0.1:0", "--chip=max2871,output=off,outb=vco"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(t.waitForText(23, "R0 004510B0")) << t.screenText();
    const std::string left(49, ' ');
    EXPECT_EQ(t.trimmedRow(14), left + "    RFOUTA+B = OFF, +5 dBm");
    EXPECT_EQ(t.trimmedRow(13), "         4.  t  =   0.1 s ; time on freq.        7.  LPT addr.  = 632");
    EXPECT_EQ(t.trimmedRow(15), "         Functions:                              -> fPFD =25000.000 kHz");
    ASSERT_TRUE(t.waitUntil([&] { return has(t.trimmedRow(5), "web: http://127.0.0.1:"); })) << t.screenText();
    const std::string row5 = t.trimmedRow(5);
    const uint16_t port = webPortOf("web panel on " + row5.substr(row5.find("http://")));
    ASSERT_NE(port, 0) << row5;
    // The power-up sequence's two passes first: until its last word the
    // program is loading, and the panel is answered busy.
    ASSERT_TRUE(run.waitWords(12));

    EXPECT_EQ(post(port, "/api/output", "{\"on\": true}").status, 200);
    EXPECT_TRUE(t.waitForText(14, "RFOUTA+B = on, +5 dBm")) << t.screenText();
    EXPECT_EQ(post(port, "/api/power", "{\"dbm\": -4}").status, 200);
    EXPECT_TRUE(t.waitForText(14, "RFOUTA+B = on, -4 dBm")) << t.screenText();
    // the screen's update may reach the terminal in more than one read
    EXPECT_TRUE(t.waitForText(22, "R4 61BF4324")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(14), left + "    RFOUTA+B = on, -4 dBm");
    EXPECT_EQ(t.trimmedRow(22), "         R5 00400005     R4 61BF4324     R3 000007D3");
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// The same switch and level over SCPI on the ADF4351: OUTP and POW each
// send R4 alone, and the registers the chip then holds are calc's for the
// keys the state amounts to; a level the chip has not is -222 naming its
// four, with nothing sent; the Si5351's level is -241 (a drive current).
TEST(OutputSwitchE2E, OutpAndPowOverScpiAreCalcsWords) {
    auto scpiPortOf = [](const std::string& log) -> uint16_t {
        const std::string mark = "SCPI on 127.0.0.1:";
        const size_t at = log.find(mark);
        if (at == std::string::npos || log.find('\n', at) == std::string::npos) return 0;
        return static_cast<uint16_t>(std::stoul(log.substr(at + mark.size())));
    };
    ServeRun serve(std::nullopt, {"--scpi=127.0.0.1:0", "--chip=adf4351"});
    ASSERT_TRUE(waitFor([&] { return scpiPortOf(serve.log()) != 0 || !serve.child().running(); }));
    const uint16_t port = scpiPortOf(serve.log());
    ASSERT_NE(port, 0) << serve.log();
    auto words = [&] { return chipWords(serve.file("rec.bin")); };
    ASSERT_TRUE(waitFor([&] { return words().size() >= 6; }, 5000));
    TcpClient c(port);
    auto ask = [&](const std::string& message, size_t bytes) {
        c.clear();
        c.send(message);
        return c.readAtLeast(bytes);
    };
    EXPECT_EQ(ask("OUTP?;POW?;POW? MIN;POW? MAX\n", 9), "1;5;-4;5\n");
    EXPECT_EQ(ask("OUTP:STAT OFF;*OPC?;:OUTP?\n", 4), "1;0\n");
    std::vector<std::string> w = words();
    ASSERT_EQ(w.size(), 7u);
    const std::array<std::string, 6> off = calcRegisters("adf4351,output=off", "433.92");
    EXPECT_EQ(w.back(), off[4]) << "R4 alone";
    EXPECT_EQ(held(w), off);
    EXPECT_EQ(ask("SOUR:POW:LEV:IMM:AMPL 2 DBM;*OPC?;:POW?\n", 4), "1;2\n");
    w = words();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(held(w), calcRegisters("adf4351,output=off,power=2", "433.92"));
    const std::string refused =
        "-222,\"Data out of range;adf4351: the output level is -4, -1, 2 or 5 dBm, not 3 dBm\";"
        "-222,\"Data out of range;the output level is -4, -1, 2 or 5 dBm\";0,\"No error\"\n";
    EXPECT_EQ(ask("POW 3;POW 2.5;:SYST:ERR?;:SYST:ERR?;:SYST:ERR?\n", refused.size()), refused);
    EXPECT_EQ(ask("OUTP 1;*OPC?;:OUTP?;POW?\n", 6), "1;1;2\n");
    w = words();
    ASSERT_EQ(w.size(), 9u) << "nothing refused was sent";
    EXPECT_EQ(held(w), calcRegisters("adf4351,power=2", "433.92"));
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);

    ServeRun si(std::nullopt, {"--scpi=127.0.0.1:0", "--chip=si5351a"}, "none");
    ASSERT_TRUE(waitFor([&] { return scpiPortOf(si.log()) != 0 || !si.child().running(); }));
    TcpClient s(scpiPortOf(si.log()));
    s.send("POW 2;:SYST:ERR?;:OUTP OFF;:OUTP?;:SYST:ERR?\n");
    const std::string drive =
        "-241,\"Hardware missing;the Si5351A sets a drive current (drive=2|4|6|8 mA), not a level in dBm\";0;"
        "0,\"No error\"\n";
    EXPECT_EQ(s.readAtLeast(drive.size()), drive);
    si.child().signal(SIGTERM);
    EXPECT_EQ(si.child().wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace rl::test
