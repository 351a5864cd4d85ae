// ravelock sweep, the real program: every point's words on a record: port
// read back by the chip's model, in order, for the default chip and the
// ADF4351; the dwell between points on a vcd: port; --json records; a
// refused point refusing the whole sweep with nothing sent; a sweep without
// end in a real terminal, its progress bar drawn, ended by Ctrl+C on a point
// with the terminal's line as it was; the bar and the points' lines on one
// terminal; a failed write of the points; and the lock read per point on an
// adapter.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {
namespace {

namespace fs = std::filesystem;

std::vector<LatchedWord> latched(const std::string& recording, int bits = 0) {
    ChipModel chip;
    if (bits != 0) chip.takeWordsOf(bits);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    EXPECT_TRUE(chip.breaches().empty()) << chip.breaches().front().text;
    return chip.words();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The member's value in a JSON object on one line, as written ("430", "1").
std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "(none)";
    const size_t from = at + key.size();
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// The default chip, two passes of 11 points from 430 to 440 MHz: the
// reference word once, then a divider word per point, each the point's
// channel, in order; a line per point, and on standard error (no terminal)
// nothing.
TEST(SweepE2E, EveryPointsWordsReachTheRecordingInOrder) {
    const TempDir dir("ravelock-sweep");
    const Outcome r = runProgram(dir.path(), {"sweep", "430", "440", "11", "1E-3", "--count=2", "--port=record:rec.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<LatchedWord> w = latched(readFile(dir.file("rec.bin")));
    ASSERT_EQ(w.size(), 23u);
    EXPECT_EQ(w[0].kind, WordKind::Reference);
    EXPECT_EQ(w[0].R, 1024);
    // fs = ratio x 12.5 kHz: 430 MHz is 34400, and each 1 MHz step 80 more.
    for (size_t i = 1; i < w.size(); ++i) {
        ASSERT_EQ(w[i].kind, WordKind::Divider) << i;
        EXPECT_EQ(w[i].N * 128 + w[i].A, 34400 + 80 * static_cast<int>((i - 1) % 11)) << i;
    }
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 22u) << r.out;
    EXPECT_TRUE(out[0].starts_with("pass 1 point 1/11: fs = 430 MHz, made 430000006 Hz, at ")) << out[0];
    EXPECT_TRUE(out[21].starts_with("pass 2 point 11/11: fs = 440 MHz, made 440000007 Hz, at ")) << out[21];
}

// A point between two values of a few Hz is given to the Hz as asked, not
// with the last binary digits of its value (14.0005 is not 14.000499999999999).
TEST(SweepE2E, APointIsPrintedToTheHz) {
    const TempDir dir("ravelock-sweep");
    const Outcome r = runProgram(dir.path(), {"sweep", "14", "14.001", "3", "1E-3", "--chip=si5351a", "--port=none"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_TRUE(out[1].starts_with("pass 1 point 2/3: fs = 14.0005 MHz, made 14000500 Hz, at ")) << out[1];
    EXPECT_TRUE(out[2].starts_with("pass 1 point 3/3: fs = 14.001 MHz, made 14001000 Hz, at ")) << out[2];
}

// The ADF4351, logarithmic from 100 to 1000 MHz in 3 points, with --json:
// R5..R0 for the first point, then only the registers that change, R0
// last; a record per point with the channel made.
TEST(SweepE2E, TheAdf4351HopsByItsChangedRegistersWithARecordPerPoint) {
    const TempDir dir("ravelock-sweep");
    const Outcome r = runProgram(dir.path(), {"sweep", "100", "1000", "3", "0.002", "--log", "--chip=adf4351",
                                              "--json", "--port=record:rec.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> points(1);
    for (const LatchedWord& w : latched(readFile(dir.file("rec.bin")), 32)) {
        points.back().push_back(w.bits.substr(29));
        if (w.bits.substr(29) == "000") points.emplace_back();
    }
    points.pop_back();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (std::vector<std::string>{"101", "100", "011", "010", "001", "000"}));
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_LT(points[k].size(), 6u) << k;
        EXPECT_EQ(points[k].back(), "000");
    }
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    const std::vector<std::string> fs{"100", "316.22776601683796", "1000"};
    const std::vector<std::string> made{"100000000", "316230000", "1000000000"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(member(out[k], "pass"), "1");
        EXPECT_EQ(member(out[k], "point"), std::to_string(k + 1));
        EXPECT_EQ(member(out[k], "points"), "3");
        EXPECT_EQ(member(out[k], "fs"), fs[k]) << out[k];
        EXPECT_EQ(member(out[k], "made_hz"), made[k]) << out[k];
        EXPECT_GE(std::stoll(member(out[k], "held_us")), 2000) << out[k];
    }
    EXPECT_EQ(member(out[0], "lock"), "(none)");  // no lock input asked for
}

// On a vcd: port, the time from a point's last write to the next point's
// first: at least the dwell (50 ms), and not far beyond it.
TEST(SweepE2E, EachPointIsHeldForItsDwellOnTheWire) {
    const TempDir dir("ravelock-sweep");
    const Outcome r = runProgram(dir.path(), {"sweep", "430", "431", "4", "0.05", "--port=vcd:t.vcd"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each word: from its first write to the fall of its Enable pulse.
    struct Span {
        unsigned long long first = 0, last = 0;
    };
    std::vector<Span> words;
    bool inWord = false, body = false;
    unsigned long long now = 0;
    for (const std::string& line : lines(readFile(dir.file("t.vcd")))) {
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
    ASSERT_EQ(words.size(), 5u);  // the reference word, then a divider word per point
    for (size_t k = 2; k < words.size(); ++k) {
        const double gapMs = static_cast<double>(words[k].first - words[k - 1].last) / 1e6;
        EXPECT_GE(gapMs, 50.0) << "before point " << k;
        EXPECT_LT(gapMs, 50.0 + 250.0) << "before point " << k;
    }
    // The reference word and the first divider word go out together.
    EXPECT_LT(words[1].first - words[0].last, 10'000'000u);
}

// A point the chip cannot make: the sweep is refused (status 2, naming the
// point and why) before the port is opened, so the recording is not even
// made; so are bad values, as a usage error.
TEST(SweepE2E, ARefusedPointRefusesTheSweepWithNothingSent) {
    const TempDir dir("ravelock-sweep");
    const Outcome r = runProgram(dir.path(), {"sweep", "3000", "5000", "3", "0.01", "--chip=adf4351",
                                              "--port=record:rec.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: sweep refused: point 3 (5000 MHz): adf4351: the channel 5000 MHz is outside "
                     "35-4400 MHz\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.file("rec.bin")));

    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"sweep", "430", "440", "11"}, "ravelock: sweep needs START STOP POINTS DWELL"},
        {{"sweep", "430", "440", "1", "0.1"}, "ravelock: bad value for POINTS: '1' is not a whole number"},
        {{"sweep", "430", "440", "2.5", "0.1"}, "ravelock: bad value for POINTS: '2.5' is not a whole number"},
        {{"sweep", "430", "440", "11", "2000"}, "ravelock: bad value for DWELL: the dwell 2000 s is above 1000 s"},
        {{"sweep", "430", "x", "11", "0.1"}, "ravelock: bad value for STOP: 'x' is not a number"},
        {{"sweep", "0", "440", "11", "0.1", "--log"}, "ravelock: a logarithmic sweep needs a start and a stop"},
        {{"sweep", "430", "440", "11", "0.1", "--count=-1"}, "ravelock: --count needs a number of passes"},
        {{"load", "--count=2"}, "ravelock: --count does not go with load"},
    };
    for (const auto& [args, message] : bad) {
        std::vector<std::string> withPort = args;
        withPort.push_back("--port=record:rec.bin");
        const Outcome b = runProgram(dir.path(), withPort);
        EXPECT_EQ(b.status, 2) << message;
        EXPECT_TRUE(b.err.starts_with(message)) << b.err;
        EXPECT_FALSE(fs::exists(dir.file("rec.bin"))) << message;
    }
}

// A sweep without end (--count=0) in a real terminal, its points to a file:
// the progress bar on the terminal, Ctrl+C (or SIGTERM) ends it on a point
// (status 0), the bar's line cleared; the last point printed is the last
// one loaded.
TEST(SweepE2E, CtrlCEndsASweepWithoutEndOnAPoint) {
    for (const bool ctrlC : {true, false}) {
        SCOPED_TRACE(ctrlC ? "Ctrl+C" : "SIGTERM");
        const TempDir dir("ravelock-sweep");
        SessionOptions options;
        options.workDir = dir.path();
        TerminalSession t({"/bin/sh", "-c",
                           std::string("exec ") + RAVELOCK_BINARY +
                               " sweep 430 440 11 0.02 --count=0 --port=record:rec.bin > points.txt"},
                          options);
        ASSERT_TRUE(t.waitUntil([&] { return t.screenText().find("pass 2") != std::string::npos; }, 10000))
            << t.screenText();
        EXPECT_TRUE(t.trimmedRow(1).starts_with("[")) << t.trimmedRow(1);
        EXPECT_NE(t.trimmedRow(1).find("/11  pass 2  4"), std::string::npos) << t.trimmedRow(1);
        EXPECT_NE(t.trimmedRow(1).find(" MHz"), std::string::npos) << t.trimmedRow(1);
        if (ctrlC) {
            t.send("\x03");
        } else {
            t.kill(SIGTERM);
        }
        const ExitStatus end = t.waitExit(5000);
        ASSERT_TRUE(end.exited) << t.screenText();
        EXPECT_EQ(end.code, 0);
        EXPECT_EQ(t.trimmedRow(1), "");  // the bar gone, and the ^C with it
        const std::vector<std::string> out = lines(readFile(dir.file("points.txt")));
        const std::vector<LatchedWord> w = latched(readFile(dir.file("rec.bin")));
        ASSERT_GE(out.size(), 12u);
        ASSERT_EQ(w.size(), out.size() + 1);  // the reference word, then one divider word per point printed
        // The last point printed is the one cut short: the one the chip holds.
        const int ratio = w.back().N * 128 + w.back().A;
        const int index = (ratio - 34400) / 80;
        char expected[64];
        std::snprintf(expected, sizeof expected, "point %d/11: fs = %d MHz,", index + 1, 430 + index);
        EXPECT_NE(out.back().find(expected), std::string::npos) << out.back() << " / " << expected;
    }
}

// Standard output and error the same terminal: each point's line goes on a
// line of its own, the bar taken off before it and drawn again after it,
// and gone at the end.
TEST(SweepE2E, ThePointsAndTheBarShareATerminal) {
    const TempDir dir("ravelock-sweep");
    SessionOptions options;
    options.workDir = dir.path();
    options.cols = 120;  // a line is 82 columns
    TerminalSession t({RAVELOCK_BINARY, "sweep", "430", "440", "3", "0.05", "--port=record:rec.bin"}, options);
    const ExitStatus end = t.waitExit(5000);
    ASSERT_TRUE(end.exited) << t.screenText();
    EXPECT_EQ(end.code, 0);
    for (int row = 1; row <= 3; ++row) {
        char start[64];
        std::snprintf(start, sizeof start, "pass 1 point %d/3: fs = %d MHz, made ", row, 425 + 5 * row);
        EXPECT_TRUE(t.trimmedRow(row).starts_with(start)) << t.screenText();
    }
    EXPECT_EQ(t.trimmedRow(4), "") << t.screenText();
    EXPECT_NE(t.transcript().find("] 2/3  pass 1/1  435.000006 MHz"), std::string::npos);  // the bar was drawn
}

// A sweep without end whose points cannot be written (standard output a
// full device) ends at once, on a point, with the write error and status 1,
// instead of sweeping on unseen.
TEST(SweepE2E, AFailedWriteOfItsPointsEndsASweep) {
    const TempDir dir("ravelock-sweep");
    const std::string err = dir.file("err.txt");
    const pid_t pid = spawnProgram(dir.path(), {"sweep", "430", "440", "11", "0.001", "--count=0", "--port=record:rec.bin"},
                                   [&] {
                                       const int full = ::open("/dev/full", O_WRONLY);
                                       const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                                       const int in = ::open("/dev/null", O_RDONLY);
                                       ::dup2(in, 0);
                                       ::dup2(full, 1);
                                       ::dup2(e, 2);
                                   });
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(err), "ravelock: write error: No space left on device\n");
    // The first point, then the second, during whose dwell the first one's
    // line failed: the sweep ended there.
    EXPECT_EQ(latched(readFile(dir.file("rec.bin"))).size(), 3u);
}

#ifdef RAVELOCK_FAKEHW_PRELOAD
// On an FTDI adapter (the test double of libftdi1 preloaded in front of the
// real library) with --lock: the lock-detect input read as each point's
// dwell ends, in every record, as the pin stands and as --lock reads it.
TEST(SweepE2E, TheLockIsReadAtEachPointsEndOnAnAdapter) {
    struct Case {
        const char* lockFile;
        const char* option;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"1\n", "--lock=DSR", "\"LOCKED\""},
        {"0\n", "--lock=DSR", "\"NOT LOCKED\""},
        {"0\n", "--lock=D5:low", "\"LOCKED\""},
    };
    for (const Case& c : cases) {
        const TempDir dir("ravelock-sweep");
        writeFile(dir.file("ftdi"), "A50285BI FT232R USB UART\n");
        writeFile(dir.file("lock"), c.lockFile);
        const Outcome r = runProgram(dir.path(), {"sweep", "430", "440", "3", "0.002", "--port=ftdi", c.option, "--json"},
                                     {std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD, "RAVELOCK_FAKE_HW=" + dir.path(),
                                      "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 3u) << r.out;
        for (const std::string& line : out) EXPECT_EQ(member(line, "lock"), c.expected) << c.option << ": " << line;
    }
}
#endif

}  // namespace
}  // namespace rl::test
