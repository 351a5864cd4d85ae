// The program as a SCPI instrument, end to end: ravelock serve --scpi and
// the interactive program with --scpi, driven over plain sockets byte for
// byte, by PyVISA and by lxi-tools, the chip's words decoded back.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/flood_clients.h"

namespace rl::test {
namespace {

// The port of "SCPI on 127.0.0.1:PORT" in a log, if it is there yet.
std::optional<uint16_t> scpiPort(const std::string& log) {
    const std::string mark = "SCPI on 127.0.0.1:";
    const size_t at = log.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const size_t eol = log.find('\n', at);
    if (eol == std::string::npos) return std::nullopt;
    return static_cast<uint16_t>(std::stoul(log.substr(at + mark.size(), eol - at - mark.size())));
}

// ravelock serve with a SCPI server on a free port (beside the rig's), its
// chip's bytes recorded in rec.bin or sent to the port device given.
class ScpiServe {
public:
    explicit ScpiServe(std::optional<std::string> settings = std::nullopt, std::vector<std::string> extra = {},
                       std::optional<std::string> portDevice = std::nullopt)
        : serve_(std::move(settings), withScpi(std::move(extra)), std::move(portDevice)) {
        waitFor([&] { return scpiPort(serve_.log()).has_value() || !serve_.child().running(); });
        port_ = scpiPort(serve_.log()).value_or(0);
    }
    uint16_t port() const { return port_; }
    ServeRun& serve() { return serve_; }

private:
    static std::vector<std::string> withScpi(std::vector<std::string> extra) {
        extra.push_back("--scpi=127.0.0.1:0");
        return extra;
    }
    ServeRun serve_;
    uint16_t port_ = 0;
};

// One message sent and the bytes it is answered with ("" for none: the next
// case's reply then shows that nothing came in between).
struct Exchange {
    const char* send;
    const char* reply;
};

// Sends each case's bytes in turn over one connection and checks the reply
// bytes exactly.
void expectExchanges(uint16_t port, const std::vector<Exchange>& cases) {
    TcpClient c(port);
    ASSERT_TRUE(c.connected());
    for (const Exchange& e : cases) {
        c.send(e.send);
        if (*e.reply == '\0') continue;
        const std::string want = e.reply;
        EXPECT_EQ(c.readAtLeast(want.size()), want) << "after sending " << e.send;
        c.clear();
    }
}

// Every command served, each answer exactly, in one session whose state
// carries from case to case; the sets reach the chip as the numbers the
// decoder reads back.
TEST(ScpiServe, EachCommandAsAFixedByteExchange) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    const std::string idn = std::string("Ravelock,MB1501,0,") + RAVELOCK_VERSION + "\n";
    expectExchanges(
        scpi.port(),
        {
            {"*IDN?\n", idn.c_str()},
            {"*idn?\r\n", idn.c_str()},  // any case, CR LF
            {"FREQ?\n", "500000007.451\n"},
            {"SOUR:FREQ:CW 435 MHZ;*OPC?\n", "1\n"},
            // Several queries answered on one line; ';:' back to the root,
            // the span's ends.
            {"freq?;:SOURCE:FREQUENCY? MIN;FREQ? MAX\n", "435000006.482;25600000.000;3276787549.000\n"},
            {"FREQ:STEP?\n", "12500.000\n"},
            {"FREQ UP;FREQ?\n", "435012506.482\n"},
            {"FREQ DOWN;:FREQ:FIX?\n", "435000006.482\n"},
            // After FREQ:STEP the path is FREQ: STEP? is FREQ:STEP?.
            {"FREQ:STEP 25 kHz;STEP?\n", "25000.000\n"},
            {"FREQ UP;FREQ?\n", "435025006.482\n"},
            {"FREQ:STEP:INCR DEF;INCR?\n", "12500.000\n"},
            {"FREQ 0.4350e9;FREQ?\n", "435000006.482\n"},
            // *RST sends no word, keeps the frequency, and the step goes
            // back to the chip's channel step.
            {"FREQ:STEP 50KHZ\n", ""},
            {"*RST;FREQ:STEP?;:FREQ?\n", "12500.000;435000006.482\n"},
            {"*TST?;*OPC?\n", "0;1\n"},
            {"*WAI;SYST:VERS?\n", "1999.0\n"},
            {"SYST:ERR?\n", "0,\"No error\"\n"},
            // Refusals go to the queue with the screen's reason; nothing is
            // sent.
            {"FREQ 145.5MHZ\n", ""},
            {"SYST:ERR?\n", "-222,\"Data out of range;A = 120 is above N = 90\"\n"},
            // MIN and MAX are the span's ends; the set is refused whole.
            {"FREQ MAX;FREQ?\n", "3276787548.828\n"},
            {"FREQ 435MHZ;*OPC?;SYST:ERR:NEXT?\n", "1;0,\"No error\"\n"},
        });
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()),
              (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 271 113", "1024 271 112",
                                        "1024 271 114", "1024 271 112", "1024 2047 127", "1024 271 112"}));
    const std::string log = scpi.serve().log();
    EXPECT_NE(log.find("ravelock: scpi: 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("ravelock: scpi: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ravelock: scpi: set fs = 145.5 MHz refused: A = 120 is above N = 90\n"), std::string::npos)
        << log;
}

// Each error number the server gives, once, with its text and reason, in
// the order the queue keeps them; the status bytes they set.
TEST(ScpiServe, EachErrorNumberOnce) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    struct Case {
        const char* send;
        const char* entry;
    } cases[] = {
        {"FREQU 1", "-113,\"Undefined header;FREQU\""},
        {";;", "-102,\"Syntax error;a header starts with ';'\""},
        {"FREQ:MODE 5", "-104,\"Data type error;FREQ:MODE takes CW, FIXed, SWEep or LIST\""},
        {"*CLS 1", "-108,\"Parameter not allowed;*CLS takes no parameter\""},
        {"FREQ", "-109,\"Missing parameter;FREQ takes a frequency (HZ, KHZ, MHZ, GHZ), MINimum, MAXimum, UP or DOWN\""},
        {"FREQ 10 S", "-131,\"Invalid suffix;S: FREQ takes a frequency (HZ, KHZ, MHZ, GHZ), MINimum, MAXimum, UP or DOWN\""},
        {"FREQ 1 2", "-103,\"Invalid separator;'2' where ',' or ';' follows a parameter\""},
        {"FREQ 1e99999", "-123,\"Exponent too large;an exponent beyond 32000\""},
        {"FREQ 1", "-222,\"Data out of range;N = 0 is outside 16..2047\""},
        {"*ESE 300", "-222,\"Data out of range;*ESE takes 0 to 255\""},
        {"STAT:QUES:ENAB 70000", "-222,\"Data out of range;an enable register takes 0 to 65535\""},
        {"*TRG", "-211,\"Trigger ignored;the trigger source is IMMediate\""},
        {"INIT", "-221,\"Settings conflict;FREQ:MODE is CW: choose SWEep or LIST to sweep\""},
        {"FREQ:MODE LIST;:INIT", "-221,\"Settings conflict;the list has no frequencies\""},
        {"SWE:POIN 1", "-222,\"Data out of range;a sweep takes 2 to 65535 points\""},
        {"SWE:DWEL 100 US", "-222,\"Data out of range;the dwell 0.0001 s is below 1 ms\""},
        // A second INIT while the sweep runs; *RST ends it.
        {"FREQ:MODE SWE;:FREQ:STAR 435MHZ;STOP 436MHZ;:SWE:DWEL 1;:INIT;:INIT;*RST",
         "-213,\"Init ignored;a sweep or list is running\""},
        // The default chip has neither an output switch nor a level.
        {"OUTP OFF", "-241,\"Hardware missing;MB1501 / MB1502 / LMX1501 has no output switch\""},
        {"OUTP?", "-241,\"Hardware missing;MB1501 / MB1502 / LMX1501 has no output switch\""},
        {"SOUR:POW 2 DBM", "-241,\"Hardware missing;MB1501 / MB1502 / LMX1501 sets no output level\""},
    };
    TcpClient c(scpi.port());
    for (const Case& k : cases) {
        // The message, then the queue read empty behind it.
        c.send(std::string(k.send) + "\nSYST:ERR?;:SYST:ERR?\n");
        const std::string want = std::string(k.entry) + ";0,\"No error\"\n";
        EXPECT_EQ(c.readAtLeast(want.size()), want) << k.send;
        c.clear();
    }
    // The classes' bits in the event status register: CME and EXE; *ESR?
    // clears it. The error queue's bit and MAV in the status byte, and MSS
    // through *SRE (bit 6 of *SRE is not kept).
    const std::vector<Exchange> status{
        {"*ESR?;*ESR?\n", "48;0\n"},
        {"*ESE 60;*ESE?;*SRE 255;*SRE?\n", "60;191\n"},
        {"FREQU\n", ""},
        {"*STB?;*ESR?;*STB?\n", "100;32;84\n"},
        {"*CLS;*STB?;SYST:ERR:COUN?\n", "0;0\n"},
        {"STAT:QUES:COND?;:STAT:QUES?;:STAT:OPER:COND?;:STAT:OPER?\n", "0;0;0;0\n"},
        {"STAT:OPER:ENAB 8;ENAB?;:STAT:QUES:ENAB 32;ENAB?;:STAT:PRES;:STAT:OPER:ENAB?;:STAT:QUES:ENAB?\n",
         "8;32;0;0\n"},
        {"*OPC;*ESR?\n", "1\n"},
    };
    for (const Exchange& e : status) {
        c.send(e.send);
        if (*e.reply == '\0') continue;
        EXPECT_EQ(c.readAtLeast(std::string(e.reply).size()), e.reply) << e.send;
        c.clear();
    }
    // The queue holds 16; the 17th and later errors are one -350.
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += "FREQU\n";
    c.send(burst + "SYST:ERR:COUN?\n");
    EXPECT_EQ(c.readAtLeast(3), "16\n");
    c.clear();
    std::string drain = "SYST:ERR?";
    for (int i = 0; i < 15; ++i) drain += ";:SYST:ERR?";
    c.send(drain + ";:SYST:ERR?\n");
    std::string want;
    for (int i = 0; i < 15; ++i) want += "-113,\"Undefined header;FREQU\";";
    want += "-350,\"Queue overflow\";0,\"No error\"\n";
    EXPECT_EQ(c.readAtLeast(want.size()), want);
    c.clear();
    // A message over the limit is thrown away up to its LF (-363), the
    // session going on; one whose replies would grow past theirs stops
    // there (-223).
    c.send("FREQ " + std::string(200000, '1') + "\n*OPC?;SYST:ERR?\n");
    const std::string overrun = "1;-363,\"Input buffer overrun;a message is longer than 98304 bytes\"\n";
    EXPECT_EQ(c.readAtLeast(overrun.size()), overrun);
    c.clear();
    std::string many = "*TST?";
    for (int i = 0; i < 16000; ++i) many += ";*IDN?";
    c.send(many + "\nSYST:ERR?\n");
    const std::string tooMuch = "-223,\"Too much data;the replies of one message are over 262144 bytes\"\n";
    ASSERT_TRUE(c.readUntilLine(tooMuch.substr(0, tooMuch.size() - 1)));
    const std::string& got = c.got();
    const size_t firstLine = got.find('\n');
    EXPECT_GT(firstLine, 262144u);
    EXPECT_LT(firstLine, 262144u + 64u);
    EXPECT_EQ(got.substr(firstLine + 1), tooMuch);
    // The longest list the table allows fits in one message.
    c.clear();
    std::string list = "LIST:FREQ 1234567890.12345678901";
    for (int i = 1; i < 4096; ++i) list += ",1234567890.12345678901";
    c.send(list + "\nLIST:POIN?;:SYST:ERR?\n");
    const std::string listed = "4096;0,\"No error\"\n";
    EXPECT_EQ(c.readAtLeast(listed.size()), listed);
}

// A sweep and a list, each run once and their settings read back as fixed
// byte exchanges; *OPC? and *WAI after INIT answer once the sweep is over,
// FREQ? then the last point; a list point the chip refuses refuses the list
// with nothing sent; *TRG with the bus trigger; *RST. The recording holds
// every point's words, in order, and nothing else.
TEST(ScpiSweep, ASweepAndAListRunPointByPointOnTheRecording) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    expectExchanges(
        scpi.port(),
        {
            {"FREQ:MODE SWE;:FREQ:STAR 430MHZ;STOP 440MHZ;:SWE:POIN 3;DWEL 1MS;:SWE:POIN?;DWEL?;SPAC?;DIR?\n",
             "3;0.001000;LIN;UP\n"},
            {"FREQ:CENT?;SPAN?;MODE?\n", "435000000.000;10000000.000;SWE\n"},
            {"INIT;*OPC?;:FREQ?;:STAT:OPER:COND?\n", "1;440000006.557;0\n"},
            {"SWE:DIR DOWN;:INIT;*WAI;:FREQ?;:SYST:ERR?\n", "430000006.407;0,\"No error\"\n"},
            // CENT and SPAN move start and stop together.
            {"FREQ:CENT 435.5MHZ;SPAN 1MHZ;STAR?;STOP?\n", "435000000.000;436000000.000\n"},
            {"LIST:FREQ 435MHZ,435MHZ,440MHZ;DWEL 1MS;POIN?;:FREQ:MODE LIST;MODE?\n", "3;LIST\n"},
            {"INIT;*OPC?;:FREQ?;:LIST:FREQ?;DWEL?\n",
             "1;440000006.557;435000000.000,435000000.000,440000000.000;0.001000\n"},
            // One point out of the chip's reach: the list is refused whole.
            {"LIST:FREQ 435MHZ,145.5MHZ;:INIT;:SYST:ERR?;:STAT:OPER:COND?;:FREQ?\n",
             "-222,\"Data out of range;point 2 (145.5 MHz): A = 120 is above N = 90\";0;440000006.557\n"},
            // Dwells one per point or one for all, else a conflict at INIT.
            {"LIST:FREQ 431MHZ,430MHZ;DWEL 1MS,2MS,3MS;:INIT;:SYST:ERR?\n",
             "-221,\"Settings conflict;a list of 2 frequencies takes one dwell or 2, not 3\"\n"},
            // The bus trigger: INIT waits, *TRG runs the list once.
            {"LIST:DWEL 1MS,1MS;:TRIG:SOUR BUS;SOUR?;:INIT;:STAT:OPER:COND?;:FREQ?\n", "BUS;0;440000006.557\n"},
            {"*TRG;*OPC?;:FREQ?\n", "1;430000006.407\n"},
            {"*RST;:FREQ:MODE?;:FREQ:STAR?;STOP?;:SWE:POIN?;DWEL?;SPAC?;DIR?;:LIST:POIN?;:TRIG:SOUR?;:INIT:CONT?\n",
             "CW;430000000.000;430000000.000;11;0.100000;LIN;UP;0;IMM;0\n"},
            {"SYST:ERR?\n", "0,\"No error\"\n"},
        });
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    // 430, 435 and 440 MHz are 268/96, 271/112 and 275/0 at R = 1024.
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()),
              (std::vector<std::string>{"1024 312 64",                                // the start
                                        "1024 268 96", "1024 271 112", "1024 275 0",  // up
                                        "1024 275 0", "1024 271 112", "1024 268 96",  // down
                                        "1024 271 112", "1024 271 112", "1024 275 0", // the list
                                        "1024 269 48", "1024 268 96"}));             // *TRG: 431, 430
    const std::string log = scpi.serve().log();
    EXPECT_NE(log.find("ravelock: scpi: sweep of 3 points started, 1 pass: fs = 430 MHz: "), std::string::npos) << log;
    EXPECT_NE(log.find("ravelock: scpi: sweep refused: point 2 (145.5 MHz): A = 120 is above N = 90\n"),
              std::string::npos)
        << log;
}

// On the ADF4351 a sweep run over SCPI loads as the command line's does:
// R5 to R0 for its first point, then for each other point only the
// registers that change, R0 last; FREQ? after it is the last channel made.
TEST(ScpiSweep, TheAdf4351HopsByItsChangedRegisters) {
    ScpiServe scpi(std::nullopt, {"--chip=adf4351"});
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    expectExchanges(scpi.port(), {{"FREQ:MODE SWE;:FREQ:STAR 100MHZ;STOP 1000MHZ;:SWE:POIN 3;DWEL 2MS;SPAC LOG;:INIT;"
                                   "*OPC?;:FREQ?\n",
                                   "1;1000000000.000\n"}});
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    ChipModel chip;
    chip.takeWordsOf(32);
    for (const char b : scpi.serve().file("rec.bin")) chip.writeByte(static_cast<uint8_t>(b));
    EXPECT_TRUE(chip.breaches().empty());
    // Each load's registers by their control bits, a load ending with R0.
    std::vector<std::vector<std::string>> loads(1);
    for (const LatchedWord& w : chip.words()) {
        loads.back().push_back(w.bits.substr(29));
        if (w.bits.substr(29) == "000") loads.emplace_back();
    }
    loads.pop_back();
    ASSERT_EQ(loads.size(), 4u);  // the start, then the three points
    const std::vector<std::string> all{"101", "100", "011", "010", "001", "000"};
    EXPECT_EQ(loads[0], all);
    EXPECT_EQ(loads[1], all) << "the sweep's first point is a full update";
    for (size_t k = 2; k < 4; ++k) {
        EXPECT_LT(loads[k].size(), 6u) << k;
        EXPECT_EQ(loads[k].back(), "000") << k;
    }
}

// Each word of the recording on a vcd: port: from its first write to the
// fall of its Enable pulse, in ns.
struct WireWord {
    unsigned long long first = 0, last = 0;
};
std::vector<WireWord> wireWords(const std::string& vcd) {
    std::vector<WireWord> words;
    bool inWord = false, body = false;
    unsigned long long now = 0;
    std::istringstream in(vcd);
    for (std::string line; std::getline(in, line);) {
        if (line == "$enddefinitions $end") body = true;
        if (!body) continue;
        if (line.starts_with("#")) {
            now = std::stoull(line.substr(1));
            continue;
        }
        if (line.size() != 2 || now == 0) continue;
        if (!inWord) {
            words.push_back({now, now});
            inWord = true;
        }
        if (line == "0e") {
            words.back().last = now;
            inWord = false;
        }
    }
    return words;
}

// A list with a dwell per point, on a vcd: port: each point's words start
// no sooner than its dwell after the point before's, and not far beyond.
TEST(ScpiSweep, EachPointIsHeldForItsDwellOnTheWire) {
    ScpiServe scpi(std::nullopt, {}, "vcd:t.vcd");
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    expectExchanges(scpi.port(), {{"LIST:FREQ 430MHZ,431MHZ,432MHZ,433MHZ;DWEL 40MS,80MS,40MS,40MS;:FREQ:MODE LIST;"
                                   ":INIT;*OPC?\n",
                                   "1\n"}});
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    const std::vector<WireWord> words = wireWords(scpi.serve().file("t.vcd"));
    // The start's two words; then the list's reference and divider words, a
    // divider word for each point after.
    ASSERT_EQ(words.size(), 2u + 2u + 3u);
    const double dwellMs[] = {40, 80, 40};
    for (size_t k = 0; k < 3; ++k) {
        const double gapMs = static_cast<double>(words[4 + k].first - words[3 + k].last) / 1e6;
        EXPECT_GE(gapMs, dwellMs[k]) << "before point " << k + 2;
        EXPECT_LT(gapMs, dwellMs[k] + 250.0) << "before point " << k + 2;
    }
}

// INIT:CONT ON runs the list pass after pass: OPERation bit 3 set, *OPC?
// answered at the end of the pass under way; ABOR ends it on a point, the
// one FREQ? then answers and the recording ends with; nothing follows.
TEST(ScpiSweep, ContinuousUntilAbortEndsOnAPoint) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    TcpClient c(scpi.port());
    c.send("LIST:FREQ 430MHZ,435MHZ;DWEL 5MS;:FREQ:MODE LIST;:INIT:CONT ON;:STAT:OPER:COND?;:INIT:CONT?;*OPC?;*OPC?\n");
    EXPECT_EQ(c.readAtLeast(8), "8;1;1;1\n");
    c.clear();
    c.send("STAT:OPER?;:ABOR;:STAT:OPER:COND?;:INIT:CONT?;:FREQ?\n");
    const std::string& got = c.readAtLeast(20);
    ASSERT_TRUE(got.starts_with("8;0;0;")) << got;
    const std::string at = got.substr(6);
    EXPECT_TRUE(at == "430000006.407\n" || at == "435000006.482\n") << at;
    const std::vector<std::string> before = decodedLoads(scpi.serve().dir().path());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    const std::vector<std::string> loads = decodedLoads(scpi.serve().dir().path());
    EXPECT_EQ(loads, before) << "nothing after ABOR";
    // The start, then two passes at least, alternating, the last the point held.
    ASSERT_GE(loads.size(), 5u);
    for (size_t i = 1; i < loads.size(); ++i) EXPECT_EQ(loads[i], i % 2 == 1 ? "1024 268 96" : "1024 271 112") << i;
    EXPECT_EQ(loads.back(), at == "430000006.407\n" ? "1024 268 96" : "1024 271 112");
    EXPECT_NE(scpi.serve().log().find("ravelock: scpi: sweep stopped: fs = "), std::string::npos);
}

// A rig set and a web panel's set while a sweep runs end the sweep first,
// on its point (logged), then are carried out.
TEST(ScpiSweep, ARigSetAndAPanelSetEndASweep) {
    ScpiServe scpi(std::nullopt, {"--http=127.0.0.1:0"});
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    TcpClient c(scpi.port());
    c.send("FREQ:MODE SWE;:FREQ:STAR 430MHZ;STOP 431MHZ;:SWE:POIN 2;DWEL 10;:INIT;:STAT:OPER:COND?\n");
    EXPECT_EQ(c.readAtLeast(2), "8\n");
    TcpClient rig(scpi.serve().port());
    rig.send("F 435000000\n");
    EXPECT_EQ(rig.readAtLeast(7), "RPRT 0\n");
    c.clear();
    c.send("STAT:OPER:COND?;:FREQ?\n");
    EXPECT_EQ(c.readAtLeast(16), "0;435000006.482\n");
    // The web panel's JSON.
    const std::string log0 = scpi.serve().log();
    const size_t at = log0.find("web panel on http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log0;
    const uint16_t web = static_cast<uint16_t>(std::stoul(log0.substr(at + 30)));
    c.clear();
    c.send("INIT;:STAT:OPER:COND?\n");
    EXPECT_EQ(c.readAtLeast(2), "8\n");
    TcpClient http(web);
    const std::string body = "{\"hz\": 440000000}";
    http.send("POST /api/frequency HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web) +
              "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    http.readToEnd(10000);
    EXPECT_TRUE(http.got().starts_with("HTTP/1.1 200")) << http.got();
    c.clear();
    c.send("STAT:OPER:COND?;:FREQ?\n");
    EXPECT_EQ(c.readAtLeast(16), "0;440000006.557\n");
    // Run again to its end, the sweep's last point is the frequency.
    c.clear();
    c.send("SWE:DWEL 1MS;:INIT;*OPC?;:FREQ?\n");
    EXPECT_EQ(c.readAtLeast(16), "1;431000006.422\n");
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()),
              (std::vector<std::string>{"1024 312 64", "1024 268 96", "1024 271 112", "1024 268 96", "1024 275 0",
                                        "1024 268 96", "1024 269 48"}));
    const std::string log = scpi.serve().log();
    EXPECT_NE(log.find("ravelock: rig: sweep ended for the request that follows: fs = 430 MHz: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("ravelock: web: sweep ended for the request that follows: fs = 430 MHz: "), std::string::npos)
        << log;
}

// A message is carried out once its LF has come, however it was cut into
// packets; one cut off by the end of the connection is not carried out
// (it may be short of digits), and the replies before it still go out.
TEST(ScpiServe, AMessageIsCarriedOutOnlyWithItsLineEnd) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    {
        TcpClient c(scpi.port());
        for (const char b : std::string("FREQ 435MHZ;*OPC?\r\n")) {
            c.send(std::string(1, b));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(c.readAtLeast(2), "1\n");
    }
    TcpClient c(scpi.port());
    c.send("*OPC?\nFREQ 440MHZ");
    c.shutdownWrite();
    EXPECT_TRUE(c.readToEnd());
    EXPECT_EQ(c.got(), "1\n");
    TcpClient after(scpi.port());
    after.send("FREQ?\n");
    EXPECT_EQ(after.readAtLeast(14), "435000006.482\n");
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()), (std::vector<std::string>{"1024 312 64", "1024 271 112"}));
}

// A set whose words do not reach the port is carried out and shown, and
// queues -240 with the port's status.
TEST(ScpiServe, ASetThePortDidNotTakeIsAHardwareError) {
    ScpiServe full(std::nullopt, {}, "record:/dev/full");
    ASSERT_NE(full.port(), 0) << full.serve().log();
    expectExchanges(full.port(),
                    {
                        {"FREQ 435MHZ;*OPC?;:FREQ?\n", "1;435000006.482\n"},
                        {"SYST:ERR?\n",
                         "-240,\"Hardware error;write to /dev/full failed: No space left on device\"\n"},
                    });
}

// Each client is a session of its own: its errors and status are its own,
// and a client that floods or never reads holds up nobody.
TEST(ScpiServe, ClientsAreSessionsOfTheirOwnAndAFloodStallsNothing) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    TcpClient first(scpi.port());
    TcpClient second(scpi.port());
    first.send("FREQU\n*ESR?\n");
    EXPECT_EQ(first.readAtLeast(3), "32\n");
    second.send("*ESR?;SYST:ERR:COUN?\n");
    EXPECT_EQ(second.readAtLeast(4), "0;0\n");

    FloodClients readers(scpi.port(), 20, "*IDN?;FREQ?;*STB?\n");
    FloodClients deaf(scpi.port(), 20, "*IDN?;*IDN?;*IDN?;*IDN?\n", false);
    ASSERT_TRUE(waitFor([&] { return readers.replies() > 2000; })) << readers.replies();
    second.clear();
    second.send("FREQ 435MHZ;*OPC?;:FREQ?\n");
    const std::string set = "1;435000006.482\n";
    EXPECT_EQ(second.readAtLeast(set.size(), 5000), set);
    // The rig is served as well.
    TcpClient rig(scpi.serve().port());
    rig.send("f\n");
    EXPECT_EQ(rig.readAtLeast(10), "435000006\n");
    readers.stop();
    deaf.stop();
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
}

// PyVISA with its pure-Python backend sets, queries and reads the queue.
TEST(ScpiPeers, PyvisaSetsQueriesAndReadsTheErrorQueue) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    const std::string script = std::string(RAVELOCK_SOURCE_DIR) + "/tests/e2e/pyvisa_client.py";
    // Debian's python3 by its path: another one may come first on PATH.
    const ToolRun run = runTool({"/usr/bin/python3", script, std::to_string(scpi.port())}, scpi.serve().dir().path(),
                                60000);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string idn = std::string("Ravelock,MB1501,0,") + RAVELOCK_VERSION;
    EXPECT_EQ(run.out, "*IDN? '" + idn +
                           "'\n"
                           "set 435 MHz 13\n"
                           "*OPC? '1'\n"
                           "FREQ? 435000006.482\n"
                           "FREQ? MIN;MAX '25600000.000;3276787549.000'\n"
                           "set 145.5 MHz 22\n"
                           "SYST:ERR:COUN? 1\n"
                           "SYST:ERR? '-222,\"Data out of range;A = 120 is above N = 90\"'\n"
                           "SYST:ERR? '0,\"No error\"'\n"
                           "FREQ? [435000006.482]\n")
        << run.err;
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()), (std::vector<std::string>{"1024 312 64", "1024 271 112"}));
}

// PyVISA runs a sweep and a list, waits for each with *OPC?, and reads a
// refused list's error from the queue; the recording holds their points.
TEST(ScpiPeers, PyvisaRunsASweepAndAList) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    const std::string script = std::string(RAVELOCK_SOURCE_DIR) + "/tests/e2e/pyvisa_sweep.py";
    const ToolRun run = runTool({"/usr/bin/python3", script, std::to_string(scpi.port())}, scpi.serve().dir().path(),
                                60000);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "SWE:POIN? 5\n"
              "SWE:DWEL? 0.002\n"
              "*OPC? '1'\n"
              "FREQ? 440000006.557\n"
              "SYST:ERR? '-222,\"Data out of range;point 3 (145.5 MHz): A = 120 is above N = 90\"'\n"
              "LIST:POIN? 2\n"
              "LIST:FREQ? [435000000.0, 432500000.0]\n"
              "*OPC? '1'\n"
              "FREQ? 432500006.445\n"
              "SYST:ERR? '0,\"No error\"'\n")
        << run.err;
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    // 430 to 440 MHz in 2.5 MHz steps, then 435 and 432.5 MHz.
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()),
              (std::vector<std::string>{"1024 312 64", "1024 268 96", "1024 270 40", "1024 271 112", "1024 273 56",
                                        "1024 275 0", "1024 271 112", "1024 270 40"}));
}

// lxi-tools in raw-socket mode asks *IDN? and sends a set.
TEST(ScpiPeers, LxiScpiAsksTheIdentityAndSets) {
    ScpiServe scpi;
    ASSERT_NE(scpi.port(), 0) << scpi.serve().log();
    const std::string port = std::to_string(scpi.port());
    const ToolRun idn =
        runTool({"lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", port, "*IDN?"}, scpi.serve().dir().path());
    EXPECT_EQ(idn.status, 0) << idn.err;
    EXPECT_EQ(idn.out, std::string("Ravelock,MB1501,0,") + RAVELOCK_VERSION + "\n") << idn.err;
    const ToolRun set =
        runTool({"lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", port, "FREQ 440 MHZ"}, scpi.serve().dir().path());
    EXPECT_EQ(set.status, 0) << set.err;
    const ToolRun read =
        runTool({"lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", port, "FREQ?"}, scpi.serve().dir().path());
    EXPECT_EQ(read.out, "440000006.557\n") << read.err;
    scpi.serve().child().signal(SIGTERM);
    EXPECT_EQ(scpi.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(scpi.serve().dir().path()), (std::vector<std::string>{"1024 312 64", "1024 275 0"}));
}

// In the interactive program the SCPI port shows on row 7; while a value
// entry is open a set is -221 and the screen does not move.
TEST(ScpiInteractive, ASetDuringAValueEntryIsASettingsConflict) {
    ProgramRun run(std::string(kDefaultLine), {"--scpi=127.0.0.1:0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return t.rowText(7).find("scpi: 127.0.0.1:") != std::string::npos; }))
        << t.screenText();
    const std::string row = t.trimmedRow(7);
    const uint16_t port = static_cast<uint16_t>(std::stoul(row.substr(row.rfind(':') + 1)));
    TcpClient client(port);
    ASSERT_TRUE(t.waitForText(7, ", 1 client")) << t.trimmedRow(7);
    ASSERT_TRUE(run.waitWords(2));
    run.type("1");
    run.type("43");
    ASSERT_TRUE(t.waitForText(8, "fs / MHz : ? 43")) << t.screenText();
    const std::string before = t.screenText();
    client.send("FREQ 146MHZ;:SYST:ERR?;:FREQ?\n");
    const std::string refused = "-221,\"Settings conflict;a value entry or page is open\";500000007.451\n";
    EXPECT_EQ(client.readAtLeast(refused.size()), refused);
    t.waitForQuiet();
    EXPECT_EQ(t.screenText(), before);
    EXPECT_EQ(run.words().size(), 2u);
    run.type("5\r");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    client.clear();
    client.send("FREQ 440MHZ;*OPC?\n");
    EXPECT_EQ(client.readAtLeast(2), "1\n");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 440.000010 MHz")) << t.screenText();
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "440,0,12.8000001907349,10,.1,1,632,1024\r\n");
}

// In the interactive program a sweep shows each point on the main screen
// as a hop does; a key on the terminal ends it on a point, the one the
// screen, FREQ? and the recording's last word then hold, and the key does
// nothing else.
TEST(ScpiInteractive, AKeyOnTheTerminalEndsASweepOnAPoint) {
    ProgramRun run(std::string(kDefaultLine), {"--scpi=127.0.0.1:0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return t.rowText(7).find("scpi: 127.0.0.1:") != std::string::npos; }))
        << t.screenText();
    const std::string row = t.trimmedRow(7);
    TcpClient client(static_cast<uint16_t>(std::stoul(row.substr(row.rfind(':') + 1))));
    ASSERT_TRUE(run.waitWords(2));
    // Two points a second apart: the second is on the screen for a while.
    client.send("LIST:FREQ 430MHZ,431MHZ;DWEL 1;:FREQ:MODE LIST;:INIT:CONT ON;:STAT:OPER:COND?\n");
    EXPECT_EQ(client.readAtLeast(2), "8\n");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 431.000010 MHz", 5000)) << t.screenText();
    const size_t words = run.words().size();
    run.type("t");  // a value entry's key, were no sweep running
    client.clear();
    client.send("STAT:OPER:COND?;:FREQ?\n");
    EXPECT_EQ(client.readAtLeast(16), "0;431000006.422\n");
    t.waitForQuiet();
    EXPECT_EQ(t.trimmedRow(8).find("t / s"), std::string::npos) << "no entry opened: " << t.screenText();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(run.words().size(), words) << "nothing after the key";
    EXPECT_NE(t.rowText(10).find("1.  fs = 431.000010 MHz"), std::string::npos) << t.screenText();
    // the hopping pair is the held point's, as Up would now hop
    EXPECT_NE(t.rowText(18).find("between  431000.000 kHz and 431125.000 kHz"), std::string::npos)
        << t.screenText();
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat").substr(0, 4), "431,");
}

// --scpi as serve and the command line take it: from ravelock.conf, a bad
// address, one in use, and a command that has no server.
TEST(ScpiOptions, TheAddressFromTheFileAndTheCommandLine) {
    TempDir dir("ravelock-scpi");
    writeFile(dir.file("ravelock.conf"), "scpi=127.0.0.1:0\nport=none\n");
    {
        Child serve({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0"}, dir.path(), "serve");
        ASSERT_TRUE(waitFor([&] { return scpiPort(serve.err()).has_value() || !serve.running(); })) << serve.err();
        const uint16_t port = scpiPort(serve.err()).value_or(0);
        ASSERT_NE(port, 0) << serve.err();
        TcpClient c(port);
        c.send("*TST?\n");
        EXPECT_EQ(c.readAtLeast(2), "0\n");
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.wait(), 128 + SIGTERM);
    }
    std::filesystem::remove(dir.file("ravelock.conf"));
    std::filesystem::remove(dir.file("pllset.dat"));
    const HeldPort held;
    const std::string taken = "127.0.0.1:" + std::to_string(held.port());
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"serve", "--scpi=" + taken, "--port=none"},
         "ravelock: " + taken + " is in use; is another instrument server running? choose another with --scpi=PORT\n"},
        {{"serve", "--scpi=127.0.0.1:99999", "--port=none"}, "ravelock: bad --scpi: "},
        {{"calc", "--scpi"}, "ravelock: --scpi does not go with calc\n"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> argv{RAVELOCK_BINARY};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        const ToolRun r = runTool(argv, dir.path());
        EXPECT_EQ(r.status, 2) << k.args[1];
        EXPECT_TRUE(r.err.starts_with(k.err)) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("pllset.dat"))) << "nothing is saved when it cannot listen";
}

#ifdef RAVELOCK_FAKEHW_PRELOAD
// serve on an FTDI adapter, the test double of libftdi1 preloaded in front
// of the real library: the test sets its lock-detect input and unplugs it.
class AdapterServe {
public:
    explicit AdapterServe(const std::vector<std::string>& args) {
        put("ftdi", "A50285BI FT232R USB UART\n");
        setLock(true);
        std::vector<std::string> argv{"env", std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD,
                                      "RAVELOCK_FAKE_HW=" + dir_.path(),
                                      "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0",
                                      RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--scpi=127.0.0.1:0",
                                      "--port=ftdi"};
        argv.insert(argv.end(), args.begin(), args.end());
        child_.emplace(argv, dir_.path(), "serve");
        waitFor([&] { return scpiPort(child_->err()).has_value() || !child_->running(); });
        port_ = scpiPort(child_->err()).value_or(0);
    }
    ~AdapterServe() {
        child_->signal(SIGTERM);
        child_->wait();
    }
    void put(const std::string& name, const std::string& text) const { writeFile(dir_.file(name), text); }
    void setLock(bool high) const { put("lock", high ? "1\n" : "0\n"); }
    void unplug() const { put("unplugged", ""); }
    void plugIn() const { std::filesystem::remove(dir_.file("unplugged")); }
    // The write calls the adapter got.
    size_t writes() const {
        std::ifstream in(dir_.file("ftdi-writes"));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    uint16_t port() const { return port_; }
    std::string log() { return child_->err(); }

private:
    TempDir dir_{"ravelock-scpi"};
    std::optional<Child> child_;
    uint16_t port_ = 0;
};

// Asks until the reply is want (the lock check ends on deadlines of its
// own after a load); the last reply.
std::string askUntil(TcpClient& c, const std::string& message, const std::string& want) {
    std::string got;
    waitFor([&] {
        c.clear();
        c.send(message);
        got = c.readAtLeast(1, 5000);
        if (!got.empty() && got.back() != '\n') got = c.readAtLeast(want.size() > got.size() ? want.size() - got.size() : 1, 5000);
        return got == want;
    });
    c.clear();
    return got;
}

// QUEStionable bit 5 is set while the lock read-back says not locked; its
// event latches the rising edge and is cleared when read.
TEST(ScpiAdapter, QuestionableFrequencyFollowsTheLockReadBack) {
    AdapterServe serve({"--lock=DSR"});
    ASSERT_NE(serve.port(), 0) << serve.log();
    TcpClient c(serve.port());
    EXPECT_EQ(askUntil(c, "STAT:QUES:COND?\n", "0\n"), "0\n");
    serve.setLock(false);
    c.send("FREQ 435MHZ;*OPC?\n");
    EXPECT_EQ(c.readAtLeast(2), "1\n");
    EXPECT_EQ(askUntil(c, "STAT:QUES:COND?\n", "32\n"), "32\n") << serve.log();
    c.clear();
    // (MAV in *STB?: the replies before it wait to be read.)
    c.send("STAT:QUES?;:STAT:QUES?;*STB?;:STAT:QUES:ENAB 32;:STAT:QUES:COND?\n");
    EXPECT_EQ(c.readAtLeast(11), "32;0;16;32\n");
    serve.setLock(true);
    c.clear();
    c.send("FREQ 440MHZ;*OPC?\n");
    EXPECT_EQ(c.readAtLeast(2), "1\n");
    EXPECT_EQ(askUntil(c, "STAT:QUES:COND?\n", "0\n"), "0\n") << serve.log();
    // A session that comes later starts with the condition as it is.
    serve.setLock(false);
    c.clear();
    c.send("FREQ 435MHZ;*OPC?\n");
    EXPECT_EQ(c.readAtLeast(2), "1\n");
    EXPECT_EQ(askUntil(c, "STAT:QUES:COND?\n", "32\n"), "32\n");
    TcpClient late(serve.port());
    late.send("STAT:QUES:COND?\n");
    EXPECT_EQ(late.readAtLeast(3), "32\n");
}

// An adapter unplugged: the set is -240 with the port's status. Back, the
// next set is the chip's power-up sequence, which pauses: its *OPC? is
// answered once the last word of it is out.
TEST(ScpiAdapter, ASetWhoseLoadPausesIsAnsweredAfterItsLastWord) {
    AdapterServe serve({"--chip=max2871"});
    ASSERT_NE(serve.port(), 0) << serve.log();
    TcpClient c(serve.port());
    const size_t first = serve.writes();
    EXPECT_EQ(first, 12u) << "the power-up sequence at the start";
    serve.unplug();
    c.send("FREQ 145MHZ;:SYST:ERR?\n");
    const std::string& refused = c.readAtLeast(1);
    EXPECT_TRUE(c.readUntilLine(c.got().substr(0, c.got().find('\n'))));
    EXPECT_TRUE(refused.starts_with("-240,\"Hardware error;")) << refused;
    EXPECT_NE(refused.find("A50285BI"), std::string::npos) << refused;
    serve.plugIn();
    c.clear();
    c.send("FREQ 146MHZ;*OPC?;:FREQ?\n");
    const std::string done = "1;146000000.000\n";
    EXPECT_EQ(c.readAtLeast(done.size()), done);
    // By the time of the reply, the whole sequence had gone out.
    EXPECT_EQ(serve.writes(), first + 12);
    c.clear();
    c.send("SYST:ERR?\n");
    EXPECT_EQ(c.readAtLeast(13), "0,\"No error\"\n");
}
#endif

}  // namespace
}  // namespace rl::test
