#include "settings/settings_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "platform/process.h"
#include "support/default_settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

using namespace std::string_literals;

// Values no file gives, to see which fields a failed read has stored.
Settings untouched() { return Settings{-1.0, -1.0, -1.0, -1, -1.0f, -1.0f, -1, -1}; }

Settings make(double fs, double fi, double fo, int16_t c, float t, float twait, int16_t lpt, int16_t R) {
    return Settings{fs, fi, fo, c, t, twait, lpt, R};
}

void expectSame(const Settings& got, const Settings& want, const std::string& context) {
    EXPECT_EQ(got.fs, want.fs) << context;
    EXPECT_EQ(got.fi, want.fi) << context;
    EXPECT_EQ(got.fo, want.fo) << context;
    EXPECT_EQ(got.c, want.c) << context;
    EXPECT_EQ(got.t, want.t) << context;
    EXPECT_EQ(got.twait, want.twait) << context;
    EXPECT_EQ(got.lpt, want.lpt) << context;
    EXPECT_EQ(got.R, want.R) << context;
}

// The message of the run-time error fn raises, or "" when it raises none.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const RuntimeError& e) {
        return e.what();
    }
    return "";
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// ---- Reading text --------------------------------------------------------

struct ReadCase {
    std::string text;
    Settings want;
};

TEST(ParseSettings, SeparatorsAndLineEnds) {
    const Settings sample = make(145.5, -10.7, 12.8, 5, 2.0f, 1.9f, 888, 512);
    const ReadCase cases[] = {
        {"145.5,-10.7,12.8,5,2,1.9,888,512\r\n", sample},
        {"145.5\r\n-10.7\r\n12.8\r\n5\r\n2\r\n1.9\r\n888\r\n512\r\n", sample},
        {"145.5 -10.7   12.8 5 2 1.9 888 512", sample},
        {"  145.5 , -10.7 \r\n12.8,5 2\r\n1.9,888,512", sample},
        // Null characters are dropped, also inside a value.
        {"14\0"s "5.5,-10.7,12.8,5,\0"s "2,1.9,888,512", sample},
        // Text after the eighth value is never read.
        {"145.5,-10.7,12.8,5,2,1.9,888,512,99,40000,junk", sample},
        {"145.5,-10.7,12.8,5,2,1.9,888,512garbage", sample},
        // Empty fields and an empty line read as 0.
        {",,,,,,,\r\n", make(0, 0, 0, 0, 0, 0, 0, 0)},
        {"1\r\n\r\n3,4,5,6,7,8", make(1, 0, 3, 4, 5, 6, 7, 8)},
        // A carriage return without a line feed ends a value too.
        {"1\r2\r3\r4\r5\r6\r7\r8", make(1, 2, 3, 4, 5, 6, 7, 8)},
        // A non-numeric field is 0 without a failure.
        {"abc,x1,-,5,.,e5,632,none", make(0, 0, 0, 5, 0, 0, 632, 0)},
    };
    for (const ReadCase& k : cases) {
        Settings s = untouched();
        EXPECT_EQ(errorOf([&] { parseSettings(k.text, s); }), "") << printable(k.text);
        expectSame(s, k.want, printable(k.text));
    }
}

struct FailCase {
    std::string text;
    const char* message;
    Settings after;  // the fields read before the failure are stored
};

TEST(ParseSettings, FailuresKeepTheValuesReadBefore) {
    const Settings none = untouched();
    Settings seven = make(1, 2, 3, 4, 5, 6, 7, -1);
    Settings three = untouched();
    three.fs = 1, three.fi = 2, three.fo = 3;
    Settings six = make(1, 2, 3, 4, 5, 6, -1, -1);
    Settings lfOnly = untouched();
    lfOnly.fs = 145.5;  // "145.5-10.7..." converts up to the second sign
    const FailCase cases[] = {
        {"", msg::kInputPastEnd, none},
        {"   ", msg::kInputPastEnd, none},
        {"\0\0"s, msg::kInputPastEnd, none},
        {"1,2,3,4,5,6,7", msg::kInputPastEnd, seven},
        {"1,2,3,4,5,6,7,", msg::kInputPastEnd, seven},
        {"1,2,3,4,5,6,7 ", msg::kInputPastEnd, seven},
        // Ctrl-Z ends the data.
        {"1,2,3\x1a,4,5,6,7,8", msg::kInputPastEnd, three},
        // Line feeds alone do not end a value: the first one takes the rest.
        {"145.5\n-10.7\n12.8\n5\n2\n1.9\n888\n512\n", msg::kInputPastEnd, lfOnly},
        {"1,2,3,40000,5,6,7,8", msg::kOverflow, three},
        {"1,2,3,4,5,6,40000,8", msg::kOverflow, six},
        {"1,2,3,4,5,6,7,40000", msg::kOverflow, seven},
        {"1,2,3,4,1E39,6,7,8", msg::kOverflow, [] {
             Settings s = untouched();
             s.fs = 1, s.fi = 2, s.fo = 3, s.c = 4;
             return s;
         }()},
        {"1D309,2,3,4,5,6,7,8", msg::kOverflow, none},
    };
    for (const FailCase& k : cases) {
        Settings s = untouched();
        EXPECT_EQ(errorOf([&] { parseSettings(k.text, s); }), k.message) << printable(k.text);
        expectSame(s, k.after, printable(k.text));
    }
}

// The text of the first field, stored into fs (double), t (single) or
// c (16-bit) by putting it at that place of an otherwise plain line.
std::string lineWith(int field, const std::string& text) {
    std::string line;
    for (int i = 0; i < 8; ++i) line += (i ? "," : "") + (i == field ? text : "1"s);
    return line;
}

struct NumberCase {
    std::string text;
    double value;  // ignored when message is set
    const char* message = "";
};

void checkNumbers(int field, const std::vector<NumberCase>& cases) {
    for (const NumberCase& k : cases) {
        Settings s = untouched();
        const std::string err = errorOf([&] { parseSettings(lineWith(field, k.text), s); });
        EXPECT_EQ(err, k.message) << printable(k.text);
        if (!err.empty()) continue;
        const double got = field == 0 ? s.fs : field == 4 ? static_cast<double>(s.t) : static_cast<double>(s.c);
        EXPECT_EQ(got, k.value) << printable(k.text);
        EXPECT_EQ(std::signbit(got), std::signbit(k.value)) << printable(k.text);
    }
}

TEST(NumberSyntax, IntoADoubleField) {
    const std::string zeros(1000, '0');
    checkNumbers(0, {
        {"1.5E2", 150}, {"1.5e2", 150}, {"1.5D2", 150}, {"1.5d+2", 150}, {"-1.5E-2", -0.015},
        {"+.5", 0.5}, {"7.", 7}, {"-0", -0.0}, {"", 0}, {".", 0}, {"E5", 0},
        // Conversion stops at the first character that cannot go on.
        {"12abc", 12}, {"1.2.3", 1.2}, {"1E2E3", 100}, {"1E", 1}, {"1E+", 1}, {"1E+-2", 1}, {"+-5", 0},
        // Tabs and line feeds inside a value are skipped.
        {"-\t5", -5}, {"1\n2.\t5", 12.5},
        {"&H1F", 31}, {"&h1f", 31}, {"&O17", 15}, {"&o17", 15}, {"-&H10", -16}, {"&H", 0}, {"&X1", 0},
        {"&H1Fg", 31}, {"&O78", 7},
        // Beyond 64 bits a hexadecimal number is rounded once, to even.
        // (2^81 + 2^28 is halfway between two doubles.)
        {"&H2" + std::string(12, '0') + "1" + std::string(7, '0'), std::ldexp(1.0, 81)},
        {"&H2" + std::string(12, '0') + "1" + std::string(6, '0') + "1", std::ldexp(1.0, 81) + std::ldexp(1.0, 29)},
        // Correctly rounded from the decimal text: 2^53 + 1 + a little is
        // nearer 2^53 + 2, which a detour through the 64-bit type misses.
        {"9007199254740993.0000001", 9007199254740994.0},
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993." + zeros, 9007199254740992.0},
        {"9007199254740993." + zeros + "1", 9007199254740994.0},
        {"0." + zeros + "1E1001", 1.0},
        {"1.7976931348623157D308", DBL_MAX},
        {"1D-400", 0}, {"1E-99999999999999999999", 0},
        {"1D309", 0, msg::kOverflow}, {"-1.8D308", 0, msg::kOverflow},
        {"1E99999999999999999999", 0, msg::kOverflow},
    });
}

TEST(NumberSyntax, IntoASingleField) {
    checkNumbers(4, {
        {"0.1", static_cast<double>(0.1f)},
        {"1.9", static_cast<double>(1.9f)},
        // Halfway between two singles plus 10^-9: the double nearest to the
        // text is the halfway point itself, so rounding through double
        // would go to even (16777216).
        {"16777217.000000001", 16777218.0},
        {"3.4028235E38", static_cast<double>(FLT_MAX)},
        {"1E-50", 0},
        {"3.5E38", 0, msg::kOverflow},
        {"-1D39", 0, msg::kOverflow},
    });
}

TEST(NumberSyntax, IntoA16BitFieldRoundsHalfToEven) {
    checkNumbers(3, {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"0.5", 0}, {"0.51", 1}, {"-0.5", 0}, {"2.50", 2},
        // The exact decimal value decides, not a binary approximation.
        {"2.5000000000000000000000001", 3},
        {"12.5E-1", 1}, {"0.00049E3", 0}, {"1E4", 10000}, {"1E-100000", 0},
        {"32767.4", 32767}, {"-32768.5", -32768}, {"&H7FFF", 32767}, {"-&H8000", -32768}, {"&O77777", 32767},
        {"32767.5", 0, msg::kOverflow}, {"-32768.50001", 0, msg::kOverflow}, {"40000", 0, msg::kOverflow},
        {"1E5", 0, msg::kOverflow}, {"&H8000", 0, msg::kOverflow}, {"&HFFFF", 0, msg::kOverflow},
        {"1E99999999999999999999", 0, msg::kOverflow},
    });
}

// ---- File text -----------------------------------------------------------

TEST(SettingsText, DefaultsAndTheSampleLine) {
    EXPECT_EQ(settingsText(Settings{}), test::kDefaultLine);
    Settings s = untouched();
    parseSettings("145.5,-10.7,12.8,5,2,1.9,888,512\r\n", s);
    EXPECT_EQ(settingsText(s), "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
}

TEST(SettingsText, NumberForms) {
    struct Case {
        double fs;  // double precision, 15 digits
        float t;    // single precision, 7 digits
        const char* fsText;
        const char* tText;
    };
    const Case cases[] = {
        {0.0, 0.9f, "0", ".9"},
        {-0.0, 0.35f, "0", ".35"},
        {-10.7, -2.5f, "-10.7", "-2.5"},
        {1e16, 12345678.0f, "1D+16", "1.234568E+07"},
        {1e15, 1234567.0f, "1D+15", "1234567"},
        {999999999999999.0, 1e7f, "999999999999999", "1E+07"},
        {1.5e14, 1e6f, "150000000000000", "1000000"},
        {0.1 + 0.2, 0.1234567f, ".3", ".1234567"},
        {1e-15, 1e-7f, ".000000000000001", ".0000001"},
        {1.5e-16, 1.5e-8f, "1.5D-16", "1.5E-08"},
        {1e-9, 0.001234567f, ".000000001", "1.234567E-03"},
        {1e100, FLT_MAX, "1D+100", "3.402823E+38"},
        {-1e-100, -FLT_MIN, "-1D-100", "-1.175494E-38"},
        // 16 digits first, then 15: 0.12345678901234549695... goes to
        // ...455 and then up to ...46 (not down to ...45).
        {0.12345678901234549999, 0.0f, ".123456789012346", "0"},
    };
    for (const Case& k : cases) {
        Settings s;
        s.fs = k.fs;
        s.t = k.t;
        const std::string text = settingsText(s);
        std::vector<std::string> fields;
        std::stringstream in(text.substr(0, text.size() - 2));
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 8u) << text;
        EXPECT_EQ(fields[0], k.fsText) << k.fs;
        EXPECT_EQ(fields[4], k.tText) << k.t;
    }
}

TEST(SettingsText, ReadsBackAsWritten) {
    const Settings values[] = {
        Settings{},
        make(-1234.5678901234567, 1e-300, 1e300, -32768, 1e-30f, 3e38f, 32767, 0),
        make(145.5, -10.7, 12.8, 5, 2.0f, 1.9f, 888, 512),
    };
    for (const Settings& v : values) {
        const std::string text = settingsText(v);
        Settings back = untouched();
        parseSettings(text, back);
        EXPECT_EQ(settingsText(back), text);
    }
}

// A single field is written to 7 digits, fewer than a single needs, so the
// first written text of a value at the edge of single precision reads back
// one step away; what the format guarantees is that write, read, write is
// stable. These two inputs once failed the fuzzer's stricter rule (they are
// in fuzz/corpus as single-edge-t and single-edge-twait).
TEST(SettingsText, WriteReadWriteIsStable) {
    struct Case {
        const char* input;
        const char* first;   // written from the values read from input
        const char* second;  // written again after reading first back
    };
    const Case cases[] = {
        {"500,0,12.8000001907349,10,1.00000006E+28,1,632,1024\r\n",
         "500,0,12.8000001907349,10,1E+28,1,632,1024\r\n",
         "500,0,12.8000001907349,10,9.999999E+27,1,632,1024\r\n"},
        {"500,0,12.8000001907349,10,.1,1.00000018E+28,632,1024\r\n",
         "500,0,12.8000001907349,10,.1,1E+28,632,1024\r\n",
         "500,0,12.8000001907349,10,.1,9.999999E+27,632,1024\r\n"},
    };
    for (const Case& k : cases) {
        Settings s = untouched();
        parseSettings(k.input, s);
        const std::string first = settingsText(s);
        Settings back = untouched();
        parseSettings(first, back);
        const std::string second = settingsText(back);
        Settings again = untouched();
        parseSettings(second, again);
        EXPECT_EQ(settingsText(again), second) << k.input;
        // The rule the fuzzer had, "write, read, write gives the first
        // text", does not hold here:
        EXPECT_NE(first, second) << k.input;
        EXPECT_EQ(first, k.first) << k.input;
        EXPECT_EQ(second, k.second) << k.input;
    }
}

// ---- Files ---------------------------------------------------------------

using test::readFile;
using test::writeFile;

// What fn reports, run in a child process (for resource limits, another
// user or another lock owner that must not touch this process).
std::string inChild(const std::function<std::string()>& fn) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string out;
        try {
            out = fn();
        } catch (const RuntimeError& e) {
            out = e.what();
        } catch (...) {
            out = "unexpected exception";
        }
        if (::write(pipefd[1], out.data(), out.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + out;
    return out;
}

// Gives up root for an ordinary user, so that file modes apply.
bool becomeOrdinaryUser() {
    if (::geteuid() != 0) return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir_.c_str(), 0777);  // also reachable for the ordinary user
        file_ = dir_ + "/pllset.dat";
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string loadError(const std::string& path) {
        Settings s;
        return errorOf([&] { loadSettings(s, path); });
    }

    const test::TempDir tmp_{"rl-settings"};
    const std::string dir_ = tmp_.path();
    std::string file_;
};

TEST_F(SettingsFile, LoadReadsTheFileAndNamesItWhenItFails) {
    writeFile(file_, "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    Settings s = untouched();
    loadSettings(s, file_);
    expectSame(s, make(145.5, -10.7, 12.8, 5, 2.0f, 1.9f, 888, 512), file_);

    writeFile(file_, "1,2,3,4,5,6,7");
    try {
        loadSettings(s, file_);
        ADD_FAILURE() << "a seven-value file read without failure";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), msg::kInputPastEnd);
        EXPECT_EQ(e.where(), "loadSettings (" + file_ + ")");
    }
}

TEST_F(SettingsFile, LoadFailuresOfTheFileSystem) {
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0777), 0);
    writeFile(dir_ + "/plain", "x");
    EXPECT_EQ(loadError(file_), msg::kFileNotFound);
    EXPECT_EQ(loadError(dir_ + "/missing/pllset.dat"), msg::kPathNotFound);
    EXPECT_EQ(loadError(dir_ + "/plain/pllset.dat"), msg::kPathNotFound);
    EXPECT_EQ(loadError(dir_ + "/sub"), msg::kAccessError);  // a directory

    writeFile(file_, "1,2,3,4,5,6,7,8\r\n");
    EXPECT_EQ(inChild([&] {
                  const rlimit none{0, 0};
                  if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return "setrlimit failed"s;
                  return loadError(file_);
              }),
              msg::kTooManyFiles);

    ::chmod(file_.c_str(), 0);
    EXPECT_EQ(inChild([&] { return becomeOrdinaryUser() ? loadError(file_) : "cannot drop root"s; }),
              msg::kAccessError);
}

// A name that holds no regular file (after following links) is never read
// and never written: a FIFO with a writer that sends nothing, or a terminal,
// would block the read for good. Each case runs in a child with an alarm,
// so that a read that blocks fails the test instead of hanging it.
TEST_F(SettingsFile, AnythingButARegularFileIsNeitherReadNorWritten) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // A writer that keeps the FIFO open and sends nothing.
    const int keep = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    ASSERT_EQ(::symlink("fifo", (dir_ + "/to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir_ + "/to-null").c_str()), 0);
    const bool haveTty = ::access("/dev/tty", R_OK) == 0;
    if (haveTty) {
        ASSERT_EQ(::symlink("/dev/tty", (dir_ + "/to-tty").c_str()), 0);
    }
    std::vector<std::string> names = {"fifo", "to-fifo", "to-null"};
    if (haveTty) names.push_back("to-tty");
    for (const std::string& name : names) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(inChild([&] {
                      ::alarm(5);
                      return loadError(path);
                  }),
                  msg::kAccessError)
            << name;
        EXPECT_EQ(inChild([&] {
                      ::alarm(5);
                      return errorOf([&] { saveSettings(Settings{}, path); });
                  }),
                  msg::kAccessError)
            << name;
    }
    // Nothing went into the FIFO, and it is still one.
    char c;
    EXPECT_EQ(::read(keep, &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(keep);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(), names);  // no temporary file left behind
}

// An outside signal recorded before or while the file is read ends the read.
TEST_F(SettingsFile, APendingSignalEndsTheRead) {
    writeFile(file_, "1,2,3,4,5,6,7,8\r\n");
    Settings s = untouched();
    g_pendingSignal = SIGTERM;
    EXPECT_FALSE(loadSettings(s, file_));
    EXPECT_EQ(takePendingSignal(), SIGTERM) << "left for the event loop";
    expectSame(s, untouched(), "nothing read");
}

TEST_F(SettingsFile, LoadFindsTheFileInTheCurrentDirectory) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_EQ(loadError(kSettingsFile), msg::kFileNotFound);
    writeFile(kSettingsFile, "1,2,3,4,5,6,7,8");
    Settings s = untouched();
    loadSettings(s);
    std::filesystem::current_path(cwd);
    expectSame(s, make(1, 2, 3, 4, 5, 6, 7, 8), "pllset.dat in the current directory");
}

TEST_F(SettingsFile, AHugeFileIsReadOnlyAsFarAsNeeded) {
    // A gibibyte of null characters (a sparse file): the data is over before
    // a first value; and eight values followed by as much are read at once.
    for (const std::string& head : {""s, "1,2,3,4,5,6,7,8,"s}) {
        writeFile(file_, head);
        std::filesystem::resize_file(file_, std::uintmax_t{1} << 30);
        Settings s = untouched();
        const std::string err = errorOf([&] { loadSettings(s, file_); });
        EXPECT_EQ(err, head.empty() ? msg::kInputPastEnd : "") << head;
    }
    // One value's text that never ends: "1" and line feeds only.
    {
        std::ofstream out(file_, std::ios::binary);
        out << "1";
        const std::string lfs(1 << 20, '\n');
        for (int i = 0; i < 10; ++i) out << lfs;
    }
    Settings s = untouched();
    EXPECT_EQ(errorOf([&] { loadSettings(s, file_); }), msg::kInputPastEnd);
    EXPECT_EQ(s.fs, 1.0);
}

TEST_F(SettingsFile, SaveWritesExactlyTheLine) {
    const mode_t before = ::umask(027);
    saveSettings(Settings{}, file_);
    ::umask(before);
    EXPECT_EQ(readFile(file_), test::kDefaultLine);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Text after the eighth value is gone after the next save; the old
    // file's permissions stay.
    writeFile(file_, "145.5,-10.7,12.8,5,2,1.9,888,512,7,7,7\r\nmore\r\n");
    ::chmod(file_.c_str(), 0604);
    Settings s = untouched();
    loadSettings(s, file_);
    saveSettings(s, file_);
    EXPECT_EQ(readFile(file_), "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(entries(), std::vector<std::string>{"pllset.dat"});
}

TEST_F(SettingsFile, SaveFollowsASymbolicLink) {
    ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0777), 0);
    const std::string target = dir_ + "/real/settings.txt";
    writeFile(target, "old\r\n");
    ASSERT_EQ(::symlink("real/settings.txt", file_.c_str()), 0);
    saveSettings(Settings{}, file_);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(readFile(target), settingsText(Settings{}));

    // A link to a file that does not exist yet creates that file.
    std::filesystem::remove(target);
    saveSettings(Settings{}, file_);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(readFile(target), settingsText(Settings{}));
}

TEST_F(SettingsFile, AFailedSaveLeavesTheOldFileAsItWas) {
    const std::string old = "1,2,3,4,5,6,7,8\r\nand some more text\r\n";
    writeFile(file_, old);
    ::chmod(file_.c_str(), 0666);

    // The disk fills while the new text is written.
    EXPECT_EQ(inChild([&] {
                  ::signal(SIGXFSZ, SIG_IGN);
                  const rlimit small{8, 8};
                  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed"s;
                  return errorOf([&] { saveSettings(Settings{}, file_); });
              }),
              msg::kDiskFull);
    EXPECT_EQ(readFile(file_), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"pllset.dat"});

    // A read-only file, also for root.
    ::chmod(file_.c_str(), 0444);
    EXPECT_EQ(errorOf([&] { saveSettings(Settings{}, file_); }), msg::kAccessError);
    EXPECT_EQ(readFile(file_), old);

    // A file of root's that an ordinary user may not write.
    if (::geteuid() == 0) {
        ::chmod(file_.c_str(), 0644);
        EXPECT_EQ(inChild([&] {
                      if (!becomeOrdinaryUser()) return "cannot drop root"s;
                      return errorOf([&] { saveSettings(Settings{}, file_); });
                  }),
                  msg::kAccessError);
        EXPECT_EQ(readFile(file_), old);
    }

    // A directory the ordinary user cannot write in.
    ::chmod(file_.c_str(), 0666);
    ::chmod(dir_.c_str(), 0555);
    EXPECT_EQ(inChild([&] {
                  if (!becomeOrdinaryUser()) return "cannot drop root"s;
                  return errorOf([&] { saveSettings(Settings{}, file_); });
              }),
              msg::kAccessError);
    ::chmod(dir_.c_str(), 0777);
    EXPECT_EQ(readFile(file_), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"pllset.dat"});
}

TEST_F(SettingsFile, SaveFailuresOfThePath) {
    EXPECT_EQ(errorOf([&] { saveSettings(Settings{}, dir_ + "/missing/pllset.dat"); }), msg::kPathNotFound);
    ASSERT_EQ(::mkdir(file_.c_str(), 0777), 0);
    EXPECT_EQ(errorOf([&] { saveSettings(Settings{}, file_); }), msg::kAccessError);
    try {
        saveSettings(Settings{}, file_);
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.where(), "saveSettings (" + file_ + ")");
    }
}

TEST_F(SettingsFile, AFileLockedByAnotherProgram) {
    const std::string old = "1,2,3,4,5,6,7,8\r\n";
    writeFile(file_, old);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(file_.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        char c;
        if (::read(release[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(errorOf([&] { saveSettings(Settings{}, file_); }), msg::kPermissionDenied);
    EXPECT_EQ(loadError(file_), msg::kPermissionDenied);
    ::close(release[1]);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(readFile(file_), old);
    EXPECT_EQ(loadError(file_), "");
}

}  // namespace
}  // namespace rl
