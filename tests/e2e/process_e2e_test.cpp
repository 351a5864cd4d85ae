// How the program meets the process around it, end to end: outside signals
// (which end it, which save, what the terminal is left as) and standard
// descriptors closed at its start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "support/terminal_checks.h"

namespace rl::test {
namespace {

// Written so that a save (which writes the canonical line) shows.
const std::string kSaved = "145.5,-10.7,12.8,5,2,1.9,888,512,as typed\r\n";

// The operator changes c, so that a save would show in pllset.dat.
void changeC(ProgramRun& run) {
    ASSERT_TRUE(run.waitMainScreen()) << run.term().screenText();
    run.type("3");
    run.type("7\r");
    ASSERT_TRUE(run.term().waitForText(12, "3.  c  =   7"));
}

// Every signal whose default action ends a program (other than a crash),
// besides SIGTERM and SIGHUP, restores the terminal and ends with 128 + its
// number, without saving.
class EndingSignalE2E : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignalE2E, RestoresTheTerminalAndEndsWithoutSaving) {
    const int signo = GetParam();
    ProgramRun run(kSaved);
    TerminalSession& t = run.term();
    changeC(run);
    t.kill(signo);
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 128 + signo);
    EXPECT_EQ(run.readFile("pllset.dat"), kSaved);
    expectRestored(t);
}

std::vector<int> endingSignals() {
    std::vector<int> s = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF, SIGXCPU,
                          SIGXFSZ, SIGTRAP, SIGPWR,  SIGSTKFLT, SIGSYS,   SIGIO};
    for (const int r : {SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) s.push_back(r);
    return s;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalE2E, ::testing::ValuesIn(endingSignals()),
                         [](const auto& info) { return "signal" + std::to_string(info.param); });

// SIGINT from outside ends the program at once with 130: no "*Break*", no
// key awaited, nothing saved.
TEST(InterruptE2E, FromOutsideEndsAtOnceWith130WithoutSaving) {
    ProgramRun run(kSaved);
    TerminalSession& t = run.term();
    changeC(run);
    t.kill(SIGINT);
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 130);
    EXPECT_EQ(t.transcript().find("*Break*"), std::string::npos);
    EXPECT_EQ(t.transcript().find("Hit any key"), std::string::npos);
    EXPECT_EQ(run.readFile("pllset.dat"), kSaved);
    expectRestored(t);
}

// SIGPIPE does not end the program.
TEST(BrokenPipeE2E, SigpipeIsIgnored) {
    ProgramRun run(kSaved);
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    t.kill(SIGPIPE);
    run.type("3");
    run.type("7\r");
    EXPECT_TRUE(t.waitForText(12, "3.  c  =   7")) << t.screenText();
    t.send("x");
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "145.5,-10.7,12.8,7,2,1.9,888,512\r\n");
}

// A signal during the start-up (here: the calibration, which takes some
// seconds) ends the program at once: the chip is not loaded and the
// settings are not saved, also for SIGTERM, which saves later on.
// The signal comes as soon as the terminal is taken over (the handlers are
// in place by then and the calibration run begins), or during the
// one-second check that follows the calibration run.
class StartUpSignalE2E : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(StartUpSignalE2E, EndsBeforeAnythingIsLoadedOrSaved) {
    const auto [signo, duringCheck] = GetParam();
    ProgramRun run(kSaved, {}, true, StartUp::AsByDefault);
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitUntil([&] { return t.altScreen(); }, 10000));
    if (duringCheck) {
        ASSERT_TRUE(t.waitForText(10, "ktd =", 10000)) << t.screenText();
    }
    t.kill(signo);
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 128 + signo);
    EXPECT_TRUE(run.recorded().empty()) << run.recorded().size() << " bytes sent to the port";
    EXPECT_EQ(run.readFile("pllset.dat"), kSaved);
    EXPECT_EQ(t.transcript().find("ZENKA"), std::string::npos) << "the main screen was drawn";
    expectRestored(t);
}

INSTANTIATE_TEST_SUITE_P(Signals, StartUpSignalE2E,
                         ::testing::Values(std::pair{SIGTERM, false}, std::pair{SIGHUP, false},
                                           std::pair{SIGINT, false}, std::pair{SIGUSR1, false},
                                           std::pair{SIGTERM, true}, std::pair{SIGINT, true}),
                         [](const auto& info) {
                             return "signal" + std::to_string(info.param.first) +
                                    (info.param.second ? "DuringTheCheck" : "AtOnce");
                         });

// Standard error closed at the start (2>&-): the recording opened later must
// not become standard error, so what the program writes there at its end
// ("*Break*" after Ctrl+C in an entry) never lands among the port bytes.
TEST(DescriptorsE2E, ClosedStandardErrorNeverReachesTheRecording) {
    const TempDir dir("ravelock-e2e");
    {
        writeFile(dir.file("pllset.dat"), kDefaultLine);
        SessionOptions options;
        options.workDir = dir.path();
        TerminalSession t({"/bin/sh", "-c", "exec \"$0\" \"$1\" --port=record:rec.bin 2>&-", RAVELOCK_BINARY, kGivenKtd},
                          options);
        ASSERT_TRUE(t.waitUntil([&] { return t.rowText(30).find("ZENKA") != std::string::npos; }, 20000))
            << t.screenText();
        t.send("1");
        ASSERT_TRUE(t.waitForText(8, "fs / MHz : ?"));
        t.send("\x03");
        ASSERT_TRUE(t.waitForText(0, "Hit any key to return to system")) << t.screenText();
        t.send(" ");
        const ExitStatus status = t.waitExit(5000);
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, 0);
    }
    const std::string bytes = readFile(dir.file("rec.bin"));
    EXPECT_EQ(bytes.find("Break"), std::string::npos);
    ChipModel chip;
    for (const char b : bytes) chip.writeByte(static_cast<uint8_t>(b));
    EXPECT_EQ(chip.writes(), 111u) << "one update, nothing else";
    EXPECT_TRUE(chip.breaches().empty());
}

// Up arriving split (Esc, a pause of a slow link, "OA") starts hopping; it
// is not Esc and "A", which would act as F7 and end the program.
TEST(KeyboardE2E, SplitUpStartsHoppingInsteadOfExiting) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    const size_t before = run.settledWords();
    t.send("\033");
    t.waitUntil([] { return false; }, 150);
    t.send(t.keySequence(Key::Up, true).substr(1));
    EXPECT_TRUE(run.waitWords(before + 2, 10000)) << "no hop";
    EXPECT_TRUE(t.running());
    t.sendKey(Key::Esc);
    run.settledWords(1500);
    t.send("x");
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace rl::test
