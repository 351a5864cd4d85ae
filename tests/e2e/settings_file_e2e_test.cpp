// pllset.dat that is not a regular file, end to end: the program neither
// hangs on it nor writes through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>

#include "e2e/program_run.h"

namespace rl::test {
namespace {

// What pllset.dat is: a FIFO, a link to a FIFO, or a link to the terminal
// (the program's own, in the session). A writer keeps the FIFO open without
// sending anything, so a blocking read of it would wait for good.
enum class Kind { Fifo, LinkToFifo, LinkToTerminal };

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Fifo: return "Fifo";
        case Kind::LinkToFifo: return "LinkToFifo";
        default: return "LinkToTerminal";
    }
}

void PrintTo(Kind k, std::ostream* os) { *os << kindName(k); }

class NotARegularFile : public ::testing::TestWithParam<Kind> {
protected:
    void prepare(ProgramRun& run) {
        const std::string fifo = run.path(GetParam() == Kind::Fifo ? "pllset.dat" : "fifo");
        if (GetParam() != Kind::LinkToTerminal) {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
            writer_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(writer_, 0);
        }
        const char* link = GetParam() == Kind::LinkToFifo ? "fifo" : "/dev/tty";
        if (GetParam() != Kind::Fifo) {
            ASSERT_EQ(::symlink(link, run.path("pllset.dat").c_str()), 0);
        }
    }
    void TearDown() override {
        if (writer_ >= 0) ::close(writer_);
    }
    // Nothing was written into the FIFO, and it is still there.
    void expectFifoUntouched(ProgramRun& run) {
        if (GetParam() == Kind::LinkToTerminal) return;
        char c;
        EXPECT_EQ(::read(writer_, &c, 1), -1);
        EXPECT_EQ(errno, EAGAIN);
        struct stat st {};
        ASSERT_EQ(::stat(run.path("pllset.dat").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    int writer_ = -1;
};

TEST_P(NotARegularFile, StartUpTakesTheRecoveryAndASaveWritesNothing) {
    ProgramRun run([&](ProgramRun& r) { prepare(r); });
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***", 20000)) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    EXPECT_NE(t.rowText(10).find("1.  fs = 500.000010 MHz"), std::string::npos);
    // SIGTERM saves, and that save fails on what is not a file.
    t.kill(SIGTERM);
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 128 + SIGTERM);
    EXPECT_NE(t.transcript().find("settings not saved: Path/File access error"), std::string::npos);
    expectFifoUntouched(run);
}

TEST_P(NotARegularFile, CalcUsesTheDefaultsAtOnce) {
    ProgramRun run([&](ProgramRun& r) { prepare(r); }, {"calc"}, false, StartUp::AsByDefault);
    TerminalSession& t = run.term();
    const ExitStatus status = t.waitExit(5000);
    EXPECT_FALSE(status.timedOut) << t.screenText();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(t.screenText().find("fref=12.500000186264515"), std::string::npos) << t.screenText();
    expectFifoUntouched(run);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         ::testing::Values(Kind::Fifo, Kind::LinkToFifo, Kind::LinkToTerminal),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace rl::test
