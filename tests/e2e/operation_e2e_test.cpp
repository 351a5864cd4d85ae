// Operating the synthesizer end to end: key scripts typed into the real
// program in a real terminal, checked against the screen, the bytes the chip
// was sent, pllset.dat and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace rl::test {
namespace {

bool rowHas(TerminalSession& t, int row, const std::string& text) {
    return t.waitForText(row, text, 3000);
}

struct EntryCase {
    const char* name;
    std::string keys;  // typed after the main screen is up
    int row;
    std::string shown;  // expected on that row afterwards
    int N, A;           // the last divider word sent
    std::string saved;  // pllset.dat after "x"
};

void PrintTo(const EntryCase& k, std::ostream* os) { *os << k.name; }

class ValueEntryE2E : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ValueEntryE2E, StoresShowsLoadsAndSaves) {
    const EntryCase& k = GetParam();
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    const size_t before = run.words().size();
    for (char ch : k.keys) run.type(std::string(1, ch));
    EXPECT_TRUE(rowHas(t, k.row, k.shown)) << t.screenText();
    ASSERT_TRUE(run.waitWords(before + 2)) << "no full update after the entry";
    const LatchedWord last = run.words().back();
    EXPECT_EQ(last.kind, WordKind::Divider);
    EXPECT_EQ(last.N, k.N);
    EXPECT_EQ(last.A, k.A);
    // The prompt area is blanked by the update.
    EXPECT_EQ(t.rowText(8).substr(29, 29), std::string(29, ' '));
    t.send("x");
    const ExitStatus status = t.waitExit();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), k.saved + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ValueEntryE2E,
    ::testing::Values(
        EntryCase{"fs", "1145.5\r", 10, "1.  fs = 145.500000 MHz", 90, 120,
                  "145.5,0,12.8000001907349,10,.1,1,632,1024"},
        EntryCase{"fs_by_letter_after_redo", "s1,5\r1.5e2\r", 11, "fs / MHz : ? 1.5e2", 93, 96,
                  "150,0,12.8000001907349,10,.1,1,632,1024"},
        EntryCase{"fi", "2-10.7\r", 11, "2.  fi = -10.700000 MHz", 305, 104,
                  "500,-10.7,12.8000001907349,10,.1,1,632,1024"},
        EntryCase{"c", "35\r", 17, "<- / ->: freq. down / up       62.500 kHz", 312, 64,
                  "500,0,12.8000001907349,5,.1,1,632,1024"},
        EntryCase{"c_rounds_half_to_even", "c2.5\r", 12, "3.  c  =   2  ; shift / channels", 312, 64,
                  "500,0,12.8000001907349,2,.1,1,632,1024"},
        EntryCase{"c_after_overflow", "340000\r7\r", 11, "Redo from start", 312, 64,
                  "500,0,12.8000001907349,7,.1,1,632,1024"},
        EntryCase{"t", "42.5\r", 13, "4.  t  =   2.5 s ; time on freq.", 312, 64,
                  "500,0,12.8000001907349,10,2.5,2.4,632,1024"},
        EntryCase{"t_raised_to_the_limit", "t0\r", 13, "4.  t  =   0.1 s", 312, 64,
                  "500,0,12.8000001907349,10,.1,0,632,1024"},
        EntryCase{"fo", "510\r", 11, "5.  fo =  10.000 MHz", 400, 0, "500,0,10,10,.1,1,632,1024"},
        EntryCase{"R", "6512\r", 21, "R =  512", 156, 32, "500,0,12.8000001907349,10,.1,1,632,512"},
        EntryCase{"lpt_in_hex", "7&H378\r", 13, "7.  LPT addr.  = 888", 312, 64,
                  "500,0,12.8000001907349,10,.1,1,888,1024"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OperationE2E, OverflowAndRedoRowsOfARejectedEntry) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    run.type("3");
    run.type("40000\r");
    EXPECT_TRUE(rowHas(t, 10, "Overflow"));
    EXPECT_TRUE(rowHas(t, 11, "Redo from start"));
    EXPECT_TRUE(rowHas(t, 12, "c : ? "));
    run.type("12\r");
    EXPECT_TRUE(rowHas(t, 12, "3.  c  =  12"));
}

TEST(OperationE2E, StepsAndReloads) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    struct Step {
        std::string keys;
        int A;  // of the divider word loaded by it
    } steps[] = {{TerminalSession::keySequence(Key::Right, false), 74},
                 {"M", 84},
                 {TerminalSession::keySequence(Key::Left, false), 74},
                 {"K", 64},
                 {" ", 64},
                 {"\r", 64},
                 {"m", -1},  // lower case: nothing happens
                 {"X", -1}};
    size_t words = run.settledWords();
    for (const Step& s : steps) {
        t.send(s.keys);
        const size_t now = run.settledWords(400);
        if (s.A < 0) {
            EXPECT_EQ(now, words) << "key " << s.keys << " loaded something";
            continue;
        }
        ASSERT_EQ(now, words + 2) << "key " << s.keys;
        EXPECT_EQ(run.words()[now - 2].kind, WordKind::Reference);
        EXPECT_EQ(run.words().back().A, s.A) << "key " << s.keys;
        words = now;
    }
    EXPECT_TRUE(t.running());
}

// Hopping with the default wait of 1 s between hops.
// One press of Esc always ends hopping, whichever frequency is on when it
// comes; hopping still ends on the base frequency.
TEST(OperationE2E, OneStopKeyEndsHoppingAtOnceOnTheBaseAndAfterTheNextBaseLoadOnTheShifted) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    const size_t start = run.words().size();  // 2: the first full update
    // Esc while the base frequency is on: hopping ends there, with nothing
    // more loaded and nothing on the screen changed.
    t.sendKey(Key::Up);
    ASSERT_TRUE(run.waitWords(start + 2));  // reference and base
    t.waitSettled();  // the base shown, the program in its dwell
    const std::string screen = t.screenText();
    t.sendKey(Key::Esc);
    size_t total = run.settledWords(1800);
    ASSERT_EQ(total, start + 2) << "a stop key while the base frequency is on ends hopping at once";
    EXPECT_EQ(t.screenText(), screen);
    // Esc while the shifted frequency is on: stops at the next base load.
    t.sendKey(Key::Up);
    ASSERT_TRUE(run.waitWords(total + 3));  // reference, base, shifted
    t.waitSettled();  // in the dwell after the shifted load
    t.sendKey(Key::Esc);
    const size_t second = total;
    total = run.settledWords(1800);
    EXPECT_EQ(total, second + 4);
    const auto w = run.words();
    EXPECT_EQ(w[start + 1].A, 64);  // the base
    // Only divider words while hopping; base and shifted alternate.
    EXPECT_EQ(w[second].kind, WordKind::Reference);
    EXPECT_EQ(w[second + 1].A, 64);
    EXPECT_EQ(w[second + 2].A, 74);
    EXPECT_EQ(w[second + 3].A, 64);
    for (size_t i = second + 1; i < second + 4; ++i) EXPECT_EQ(w[i].kind, WordKind::Divider) << "word " << i;
    EXPECT_TRUE(rowHas(t, 10, "1.  fs = 500.000010 MHz"));
    // Saved: the base frequency, exactly as typed in the file.
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), kDefaultLine);
}

TEST(OperationE2E, InfoPagesOpenWithSemicolonAndLeaveWithA) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    const size_t before = run.settledWords();
    run.type(";");
    EXPECT_TRUE(rowHas(t, 3, "****   Remarks on Ravelock         ****"));
    run.type("q");  // not a page key
    EXPECT_TRUE(rowHas(t, 3, "Remarks on Ravelock"));
    run.type("Q");
    EXPECT_TRUE(rowHas(t, 3, "Stroke the following keys to input values:"));
    run.type(" ");
    run.type(" ");
    run.type(" ");  // page 4 leads back to page 1
    EXPECT_TRUE(rowHas(t, 3, "Remarks on Ravelock"));
    run.type("A");  // leaves the pages, does not end the program
    ASSERT_TRUE(run.waitMainScreen());
    EXPECT_EQ(t.trimmedRow(30), "    < F1 > info                                        < F7 > exit      ZENKA");
    EXPECT_EQ(run.settledWords(), before + 2) << "leaving the pages reloads the chip";
    EXPECT_TRUE(t.running());
}

TEST(OperationE2E, CtrlCInAnEntryEndsWithoutSaving) {
    ProgramRun run("145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    run.type("3");
    run.type("99");
    t.send("\x03");
    EXPECT_TRUE(t.waitForText(0, "*Break*"));
    EXPECT_TRUE(t.waitForText(0, "Hit any key to return to system"));
    t.send("z");
    const ExitStatus status = t.waitExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    EXPECT_FALSE(t.altScreen());
}

// The break shows where the entry's cursor was, and the key wait below it;
// with standard output redirected there is no key wait and the program ends
// at once. Nothing is loaded or saved either way.
TEST(OperationE2E, CtrlCInAnEntryBreaksAtTheCursor) {
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "standard output redirected" : "at a terminal");
        const TempDir dir("ravelock-e2e");
        writeFile(dir.file("pllset.dat"), std::string(kDefaultLine));
        SessionOptions options;
        options.workDir = dir.path();
        std::vector<std::string> argv{RAVELOCK_BINARY, kGivenKtd, "--port=record:" + dir.file("rec.bin")};
        if (redirected) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/null"});
        TerminalSession t(argv, options);
        ASSERT_TRUE(t.waitUntil([&] { return t.rowText(23).find("N =") != std::string::npos; }, 20000));
        const std::string recorded = readFile(dir.file("rec.bin"));
        t.send("1");
        ASSERT_TRUE(t.waitForText(8, "fs / MHz : ? "));
        t.send("12\x03");
        if (!redirected) {
            ASSERT_TRUE(t.waitForText(9, "Hit any key to return to system")) << t.screenText();
            EXPECT_EQ(t.trimmedRow(8).substr(29), "fs / MHz : ? 12*Break*");
            t.waitForQuiet(300, 2000);
            EXPECT_TRUE(t.running()) << "waits for the key";
            t.send("q");
        }
        const ExitStatus status = t.waitExit(5000);
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, 0);
        if (redirected) {
            EXPECT_EQ(t.transcript().find("Hit any key"), std::string::npos);
        }
        EXPECT_EQ(readFile(dir.file("rec.bin")), recorded) << "something was loaded";
        EXPECT_EQ(readFile(dir.file("pllset.dat")), std::string(kDefaultLine));
    }
}

TEST(OperationE2E, NoSettingsFileGivesTheNoticeThenDefaults) {
    ProgramRun run(std::nullopt);
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***", 20000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(13), "                        *** NO   pllset.dat    !!! ***");
    EXPECT_EQ(t.trimmedRow(15), "                        Default values loaded  !!! ***");
    EXPECT_EQ(t.trimmedRow(17), "                        <Enter> to continue");
    EXPECT_EQ(t.trimmedRow(18), "?");
    run.type("\r");
    ASSERT_TRUE(run.waitMainScreen());
    EXPECT_EQ(t.trimmedRow(10), "         1.  fs = 500.000010 MHz");
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), kDefaultLine);
}

TEST(OperationE2E, BadSettingsValueGivesTheNotice) {
    ProgramRun run("500,0,12.8,40000,.1,1,632,1024\r\n");
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***", 20000)) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(run.waitMainScreen());
    EXPECT_TRUE(rowHas(t, 12, "3.  c  =  10"));
}

// A typed number whose update would raise is refused at the entry, as an
// overflow is: the error's text, "Redo from start" and the prompt again. The
// old value stays and the chip is not touched until a good number comes.
TEST(OperationE2E, EntryThatWouldRaiseIsAskedForAgain) {
    struct Case {
        const char* name;
        std::string open, bad;
        const char* error;
        const char* prompt;
        std::string good;
        int row;
        const char* shown;
    } cases[] = {
        {"R empty is 0", "r", "\r", "Division by zero", "R : ? ", "512\r", 12, "6.  Ref.d.r. R = 512"},
        {"fs in kHz", "s", "145500\r", "Overflow", "fs / MHz : ? ", "433.92\r", 10, "1.  fs = 433.9"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string saved = "145.5,-10.7,12.8,5,2,1.9,888,512\r\n";
        ProgramRun run(saved);
        TerminalSession& t = run.term();
        ASSERT_TRUE(run.waitMainScreen());
        const size_t before = run.settledWords();
        run.type(k.open);
        run.type(k.bad);
        EXPECT_TRUE(t.waitForText(0, k.error, 3000)) << t.screenText();
        EXPECT_TRUE(t.waitForText(0, "Redo from start", 3000)) << t.screenText();
        EXPECT_EQ(run.settledWords(300), before) << "the chip was touched by a refused entry";
        EXPECT_FALSE(t.screenText().find("NO   pllset.dat") != std::string::npos);
        run.type(k.good);
        ASSERT_TRUE(run.waitWords(before + 2));
        EXPECT_TRUE(rowHas(t, k.row, k.shown)) << t.screenText();
        t.send("x");
        EXPECT_EQ(t.waitExit().code, 0);
        EXPECT_NE(run.readFile("pllset.dat"), std::string(kDefaultLine));
    }
}

// A save that fails at the exit keeps the operator's values: the first says
// so and goes back to the main screen; the next is the error stop, which a
// key or a SIGTERM ends without writing the file. Start-up recovery or not.
class FailedSaveE2E : public ::testing::TestWithParam<bool> {};

TEST_P(FailedSaveE2E, FirstSaysSoNextIsTheErrorStop) {
    const bool endBySignal = GetParam();
    // Without the signal variant the start-up recovery has run first (R = 0).
    const std::string saved = endBySignal ? "145.5,-10.7,12.8,5,2,1.9,888,512\r\n" : "145.5,-10.7,12.8,5,2,1.9,888,0\r\n";
    ProgramRun run(saved);
    TerminalSession& t = run.term();
    if (!endBySignal) {
        ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***", 20000)) << t.screenText();
        run.type("\r");
    }
    ASSERT_TRUE(run.waitMainScreen());
    run.type("3");
    run.type("7\r");
    ASSERT_EQ(chmod(run.path("pllset.dat").c_str(), 0444), 0);
    run.type("x");
    ASSERT_TRUE(t.waitForText(13, "*** pllset.dat not saved ***")) << t.screenText();
    EXPECT_TRUE(t.waitForText(15, "Path/File access error")) << t.screenText();
    EXPECT_TRUE(t.waitForText(17, "<Enter> to continue")) << t.screenText();
    EXPECT_EQ(t.rowText(13).find("***"), 24u);
    run.type("\r");
    ASSERT_TRUE(run.waitMainScreen());
    EXPECT_TRUE(rowHas(t, 12, "3.  c  =   7"));  // the operator's values, not the defaults
    run.type("x");
    EXPECT_TRUE(t.waitForText(0, "Path/File access error")) << t.screenText();
    EXPECT_TRUE(t.waitForText(0, "Hit any key to return to system"));
    if (endBySignal) {
        t.kill(SIGTERM);
    } else {
        t.send(" ");
    }
    const ExitStatus status = t.waitExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 255);
    EXPECT_EQ(run.readFile("pllset.dat"), saved);
}

INSTANTIATE_TEST_SUITE_P(KeyOrSignal, FailedSaveE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EndedBySigterm" : "AfterRecoveryEndedByKey"; });

// A SIGTERM while hopping saves the base frequency, never the shifted one,
// and no divider word is loaded after it.
TEST(OperationE2E, SigtermWhileHoppingSavesTheBaseFrequency) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    const size_t start = run.settledWords();
    t.sendKey(Key::Up);
    ASSERT_TRUE(run.waitWords(start + 2));  // reference and base: fs now moves to the shifted one and dwells 1 s
    t.waitUntil([] { return false; }, 100);
    const size_t atSignal = run.words().size();
    t.kill(SIGTERM);
    const ExitStatus status = t.waitExit();
    EXPECT_EQ(status.code, 128 + SIGTERM);
    EXPECT_EQ(run.words().size(), atSignal) << "a divider word was loaded after the signal";
    EXPECT_EQ(run.readFile("pllset.dat"), std::string(kDefaultLine));
}

// A script typed ahead all at once gives what the same keys typed one by one give.
TEST(OperationE2E, TypedAheadKeysAreProcessedInOrder) {
    const std::string script = "3" "2\r" "MMK" "2" "1.25\r" "4" "0.5\r" "o" "12.5\r" "MM" "6" "&H200\r"
                               "s" "433.92\r" "M" "7" "888\r" "c" "-1\r";
    ASSERT_EQ(script.size(), 50u);
    struct Outcome {
        std::string screen;
        std::vector<uint8_t> bytes;
        std::string saved;
    };
    auto runScript = [&](bool allAtOnce) {
        ProgramRun run;
        TerminalSession& t = run.term();
        EXPECT_TRUE(run.waitMainScreen());
        if (allAtOnce) {
            t.send(script);
        } else {
            for (char ch : script) run.type(std::string(1, ch));
        }
        run.settledWords(1000);
        t.waitForQuiet(300);
        Outcome o{t.screenText(), run.recorded(), {}};
        t.send("x");
        EXPECT_EQ(t.waitExit().code, 0);
        o.saved = run.readFile("pllset.dat");
        return o;
    };
    const Outcome slow = runScript(false);
    const Outcome fast = runScript(true);
    EXPECT_EQ(fast.saved, slow.saved);
    EXPECT_EQ(fast.bytes, slow.bytes);
    EXPECT_EQ(fast.screen, slow.screen);
    EXPECT_EQ(slow.saved, "433.968828125,1.25,12.5,-1,.5,.4,888,512\r\n");
}

}  // namespace
}  // namespace rl::test
