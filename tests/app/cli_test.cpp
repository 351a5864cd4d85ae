// The command line, run as the real program in a scratch directory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/cli.h"
#include "core/chip_model.h"
#include "core/chips/mb1501.h"
#include "ports/backends.h"
#include "ports/parallel_port.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::readFile;
using test::writeFile;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool contains(const std::vector<std::string>& all, const std::string& line) {
    for (const auto& l : all) {
        if (l == line) return true;
    }
    return false;
}

// A scratch directory (no pllset.dat unless a test writes one) in which the
// program runs with its output captured.
class Cli : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return dir_.file(name); }

    Outcome run(const std::vector<std::string>& args) const { return test::runProgram(dir_.path(), args); }

    // "name=value" lines of calc / load, in order.
    static std::vector<std::pair<std::string, std::string>> fields(const std::string& out) {
        std::vector<std::pair<std::string, std::string>> f;
        for (const auto& l : lines(out)) {
            const size_t eq = l.find('=');
            if (eq != std::string::npos) f.emplace_back(l.substr(0, eq), l.substr(eq + 1));
        }
        return f;
    }
    static std::string field(const std::string& out, const std::string& name) {
        for (const auto& [n, v] : fields(out)) {
            if (n == name) return v;
        }
        return "(missing)";
    }
    // A member of a one-line JSON object of numbers and strings.
    static std::string json(const std::string& line, const std::string& name) {
        const std::string key = "\"" + name + "\":";
        const size_t at = line.find(key);
        if (at == std::string::npos) return "(missing)";
        size_t start = at + key.size(), end = start;
        if (line[start] == '"') {
            end = line.find('"', start + 1) + 1;
        } else {
            end = line.find_first_of(",}", start);
        }
        return line.substr(start, end - start);
    }

    // Starts the program in the scratch directory; setup() runs in the
    // child just before the program, to arrange its descriptors.
    pid_t spawn(const std::vector<std::string>& args, const std::function<void()>& setup) const {
        return test::spawnProgram(dir_.path(), args, setup);
    }
    struct Ended {
        int status = -1;  // exit status, 128 + signal, or -1 when it did not end in time (killed)
        long maxRssKb = 0;
    };
    static Ended reap(pid_t pid, int timeoutMs = 60000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        Ended e;
        int status = 0;
        rusage use {};
        for (;;) {
            const pid_t r = ::wait4(pid, &status, WNOHANG, &use);
            if (r == pid) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::wait4(pid, &status, 0, &use);
                return e;
            }
            ::usleep(2000);
        }
        e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        e.maxRssKb = use.ru_maxrss;
        return e;
    }

    test::TempDir dir_{"ravelock-cli"};
};

// Program start, the default settings: the exact bytes of both words.
const std::vector<uint8_t> kDefaultUpdateBytes = {
    // reference word 2049: start write, then 16 bits
    0x00,
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,  // bits 15..12: 0
    0x10, 0x18, 0x10,                                                        // bit 11: 1
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,  // bits 10..1: 0
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00,
    0x10, 0x18, 0x10,  // bit 0: 1
    0x12, 0x10,        // Enable pulse
    // divider word: start write with the trigger, N = 312 in 11 bits, A x 2 = 128 in 8 bits
    0x11,
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00,                    // N bits 10, 9: 0
    0x10, 0x18, 0x10,                                      // N bit 8: 1
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00,                    // N bits 7, 6: 0
    0x10, 0x18, 0x10, 0x10, 0x18, 0x10, 0x10, 0x18, 0x10,  // N bits 5, 4, 3: 1
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,  // N bits 2, 1, 0: 0
    0x10, 0x18, 0x10,                                      // A x 2 bit 7: 1
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,  // bits 6..0: 0
    0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00,
    0x03, 0x01,  // Enable pulse with the trigger
};

TEST_F(Cli, LoadRecordsTheExactDefaultByteSequence) {
    ASSERT_EQ(kDefaultUpdateBytes.size(), 111u);
    const Outcome r = run({"load", "--port=record:rec.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string got = readFile(file("rec.bin"));
    ASSERT_EQ(got.size(), 111u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(got[i]), kDefaultUpdateBytes[i]) << "byte " << i;
    }
    EXPECT_FALSE(fs::exists(file("pllset.dat")));
}

TEST_F(Cli, CalcPrintsTheDefaultUpdateAtFullPrecision) {
    const Outcome r = run({"calc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto f = fields(r.out);
    const std::vector<std::string> names = {"fref", "df", "fskhz", "fs2khz", "rword", "fv",
                                            "fvkhz", "Ntot", "N", "A", "fsact"};
    ASSERT_EQ(f.size(), names.size()) << r.out;
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(f[i].first, names[i]);
    // Each double printed so that it reads back as the same double.
    const std::map<std::string, double> want = {
        {"fref", 12.500000186264515}, {"df", 125.00000186264515}, {"fskhz", 500000},
        {"fs2khz", 500125.00000186265}, {"fv", 500}, {"fvkhz", 500000},
        {"Ntot", 39999.99940395356}, {"fsact", 500.0000074505806},
    };
    for (const auto& [name, value] : want) EXPECT_EQ(std::strtod(field(r.out, name).c_str(), nullptr), value) << name;
    EXPECT_EQ(field(r.out, "rword"), "2049");
    EXPECT_EQ(field(r.out, "N"), "312");
    EXPECT_EQ(field(r.out, "A"), "64");

    // load prints the same; --json gives one object with the same values.
    const Outcome load = run({"load", "--port=none"});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, r.out);
    const Outcome j = run({"calc", "--json"});
    EXPECT_EQ(j.status, 0);
    const auto jl = lines(j.out);
    ASSERT_EQ(jl.size(), 1u);
    EXPECT_EQ(jl[0].rfind("{\"fref\":", 0), 0u);
    EXPECT_EQ(jl[0].back(), '}');
    for (const auto& [name, value] : f) EXPECT_EQ(json(jl[0], name), value) << name;
}

TEST_F(Cli, ValuesComeFromArgumentsThenTheSettingsFileThenTheDefaults) {
    writeFile(file("pllset.dat"), "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    Outcome r = run({"calc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "fref"), "25");
    EXPECT_EQ(field(r.out, "df"), "125");  // c = 5
    EXPECT_EQ(std::strtod(field(r.out, "fv").c_str(), nullptr), 145.5 + -10.7);
    EXPECT_EQ(field(r.out, "fsact"), "145.5");

    r = run({"calc", "fs=&H64", "c=2.5", "fi=0", "R=1E3"});  // read as typed entries: 100, 2, 0, 1000
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "fv"), "100");
    EXPECT_EQ(field(r.out, "fref"), "12.800000000000001");  // fo 12.8 from the file, R 1000
    EXPECT_EQ(std::strtod(field(r.out, "df").c_str(), nullptr), 2 * std::strtod(field(r.out, "fref").c_str(), nullptr));
    EXPECT_EQ(readFile(file("pllset.dat")), "145.5,-10.7,12.8,5,2,1.9,888,512\r\n");  // never written

    // A settings file that does not read: the defaults.
    writeFile(file("pllset.dat"), "1,2,3\r\n");
    r = run({"calc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "fref"), "12.500000186264515");
}

TEST_F(Cli, RunTimeErrorsAndUnreachedPorts) {
    Outcome r = run({"calc", "R=0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravelock: Division by zero\n");
    EXPECT_EQ(r.out, "");

    r = run({"load", "R=0", "--port=record:rec.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravelock: Division by zero\n");
    EXPECT_EQ(readFile(file("rec.bin")), "");  // nothing sent

    r = run({"load", "--port=record:no/such/dir/rec.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no/such/dir/rec.bin"), std::string::npos) << r.err;

    bool portAt632 = false;
    for (const ParallelPort& p : listParallelPorts()) portAt632 = portAt632 || p.base == 632;
    if (!portAt632) {
        r = run({"load"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ravelock: no parallel port at address 632 (the chip was not loaded)\n");
        // A load that did not get through is not checked for lock.
        r = run({"load", "--lock=13"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ravelock: no parallel port at address 632 (the chip was not loaded)\n");
        EXPECT_EQ(r.out.find("lock="), std::string::npos) << r.out;
    }
}

// On a machine without any of them, ports says so; elsewhere it lists them.
TEST_F(Cli, PortsListsWhatThereIs) {
    const Outcome r = run({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* part : {"Parallel ports (--port=auto, lpt = the address):\n", "FTDI adapters (--port=ftdi:DEVICE or --port=ftdi-spi:DEVICE):\n",
                             "GPIO chips (--port=gpio:CHIP):\n", "Port backends in this build: auto io record vcd none"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    bool anyUsbFtdi = false;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
        std::ifstream vendor(d.path() / "idVendor");
        std::string v;
        if (vendor >> v && v == "0403") anyUsbFtdi = true;
    }
    bool anyGpio = false;
    for (const auto& d : fs::directory_iterator("/dev", ec)) {
        if (d.path().filename().string().rfind("gpiochip", 0) == 0) anyGpio = true;
    }
    const bool none = !fs::exists("/proc/sys/dev/parport") && !anyUsbFtdi && !anyGpio;
    if (!none) GTEST_SKIP() << "this machine has a parallel port, an FTDI adapter or a GPIO chip:\n" << r.out;
    EXPECT_NE(r.out.find("  none (the kernel lists none in /proc/sys/dev/parport)\n"), std::string::npos) << r.out;
#ifdef RAVELOCK_HAVE_FTDI
    EXPECT_NE(r.out.find("  none connected\n"), std::string::npos) << r.out;
#else
    EXPECT_NE(r.out.find("Not in this build: ftdi (needs libftdi1-dev)"), std::string::npos) << r.out;
#endif
    EXPECT_NE(r.out.find("There are no parallel ports, FTDI adapters, GPIO chips, SPI devices or I2C adapters on this machine.\n"), std::string::npos)
        << r.out;
}

// The interactive program started where there is no terminal says what to
// use instead, and ends with status 2.
TEST_F(Cli, WithoutATerminalTheInteractiveProgramSaysWhatToUse) {
    const fs::path err = file("err");
    const pid_t pid = test::spawnProgram(dir_.path(), {"--port=none"}, [&] {
        ::setsid();  // no controlling terminal
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDWR);
        if (e < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(in, 1);
        ::dup2(e, 2);
    });
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readFile(err),
              "ravelock: the interactive program needs a terminal; for scripts use 'ravelock calc' or 'ravelock load'\n");
}

TEST_F(Cli, BadArgumentsGiveTheUsageAndStatus2) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"frobnicate"}, "ravelock: unknown command 'frobnicate'"},
        {{"calc", "x=1"}, "ravelock: unknown name 'x' (names: fs fi fo c t R lpt)"},
        {{"calc", "r=1"}, "ravelock: unknown name 'r' (names: fs fi fo c t R lpt)"},
        {{"calc", "fs"}, "ravelock: 'fs' is not NAME=VALUE"},
        {{"calc", "c=40000"}, "ravelock: bad value for c: '40000' is out of range (Overflow)"},
        {{"calc", "fs=1,5"}, "ravelock: bad value for fs: '1,5' is not a number"},
        {{"calc", "c=1.5%"}, "ravelock: bad value for c: '1.5%' is a type mismatch"},
        {{"load", "--port=lpt1"}, "ravelock: unknown port device 'lpt1' (use auto, io, record:PATH, vcd:PATH, none, ftdi[:DEVICE], ftdi-spi[:DEVICE], gpio:CHIP, spidev:/dev/spidevB.C or i2c:/dev/i2c-N)"},
        {{"--port=bogus"}, "ravelock: unknown port device 'bogus' (use auto, io, record:PATH, vcd:PATH, none, ftdi[:DEVICE], ftdi-spi[:DEVICE], gpio:CHIP, spidev:/dev/spidevB.C or i2c:/dev/i2c-N)"},
        {{"--verbose"}, "ravelock: unknown option '--verbose'"},
        {{"decode"}, "ravelock: decode needs the FILE to read"},
        {{"decode", "f", "R=4"}, "ravelock: decode takes fo=MHZ and fi=MHZ, not 'R'"},
        // The delay loop's rate: a positive number as an entry reads it.
        {{"--ktd=0"}, "ravelock: --ktd needs a positive rate"},
        {{"--ktd=-1E6"}, "ravelock: --ktd needs a positive rate"},
        {{"--ktd=fast"}, "ravelock: --ktd needs a positive rate"},
        {{"--ktd=1E39"}, "ravelock: --ktd needs a positive rate"},
        {{"serve", "--ktd="}, "ravelock: --ktd needs a positive rate"},
        {{"calc", "--ktd=1E8"}, "ravelock: --ktd does not go with calc"},
        // The chip: its name and keys, checked before anything is opened.
        {{"calc", "--chip=xyz123"}, "ravelock: unknown chip 'xyz123' (ravelock chips lists them)"},
        {{"load", "--chip="}, "ravelock: --chip needs a chip's name (ravelock chips lists them)"},
        {{"calc", "--chip=MB1501,bogus=1"},
         "ravelock: --chip=mb1501: no chip has a key 'bogus' (mb1501 takes no keys)"},
        {{"calc", "--chip=mb1501,cp1=1"},
         "ravelock: --chip=mb1501: 'cp1' is a key of other chips, not of mb1501 (mb1501 takes no keys)"},
        {{"serve", "--chip=lmx2306,cp1=1"},
         "ravelock: --chip=lmx2306: 'cp1' is a key of other chips, not of lmx2306 (lmx2306 takes fvmin, pd, ldp, "
         "muxout, sequence)"},
        {{"--chip=adf4351,spacing=1.5"},
         "ravelock: --chip=adf4351: spacing=1.5: spacing takes whole Hz up to 4400M (as 10k or 12.5k)"},
        {{"calc", "--chip=adf4113,cp1=9"}, "ravelock: --chip=adf4113: cp1=9: cp1 takes 0..7"},
        {{"calc", "--chip=mb1501,x=1,X=2"}, "ravelock: --chip=mb1501: the key 'x' is given twice"},
        {{"chips", "--chip=mb1501"}, "ravelock: --chip does not go with chips"},
        {{"chips", "all"}, "ravelock: chips takes no arguments"},
        // The port options, checked before anything is opened or written.
        {{"load", "--pins=data=D4,clock=D3,enable=D1,trigg=D0"},
         "ravelock: --pins goes with the ftdi, ftdi-spi or gpio port; a parallel port's wiring is fixed"},
        {{"load", "--port=record:r", "--lock=13"}, "ravelock: --lock needs a port that reads a pin: auto, ftdi, ftdi-spi, gpio or spidev"},
        {{"load", "--lock=14"}, "ravelock: the parallel port's lock input '14' is not one of its status pins 10, 11, 12, 13 and 15"},
        {{"load", "--lock=13:lo"}, "ravelock: --lock=13:lo: after the pin, ':low' says that a low level means locked"},
        {{"load", "--port=ftdi", "--rate=fast"}, "ravelock: --rate needs a number of writes a second, as in --rate=100000"},
        {{"load", "--port=gpio:"}, "ravelock: port device gpio: needs a chip, as in gpio:gpiochip0"},
#if defined(RAVELOCK_HAVE_FTDI) && defined(RAVELOCK_HAVE_GPIOD)
        {{"load", "--port=ftdi", "--pins=data=D4,clock=D3,enable=D1"},
         "ravelock: --pins gives no pin for the trigg line: use --pins=data=P,clock=P,enable=P,trigg=P"},
        {{"load", "--port=ftdi", "--pins=data=D4,clock=D3,enable=D1,trigg=D4"},
         "ravelock: FTDI pin D4 (DTR#) is given for both the data and the trigg line"},
        {{"load", "--port=ftdi", "--lock=D3"},
         "ravelock: FTDI pin D3 (CTS#) drives a line of the synthesizer; --lock needs another pin"},
        {{"load", "--port=gpio:gpiochip0", "--rate=1000"}, "ravelock: --rate goes with the ftdi port"},
        {{"load", "--port=ftdi", "--rate=300000"}, "ravelock: --rate=300000 is outside 50 .. 250000 writes a second"},
        {{"load", "--port=ftdi:@E"}, "ravelock: ftdi interface '@E' is not one of @A, @B, @C, @D"},
        {{"load", "--port=gpio:gpiochip0"},
         "ravelock: --port=gpio:gpiochip0 needs --pins=data=P,clock=P,enable=P,trigg=P (P a line offset or name)"},
#endif
#ifndef RAVELOCK_HAVE_FTDI
        {{"load", "--port=ftdi"},
         "ravelock: this ravelock was built without the ftdi port: install libftdi1-dev (sudo apt-get install "
         "libftdi1-dev) and build it again"},
#endif
#ifndef RAVELOCK_HAVE_GPIOD
        {{"--port=gpio:gpiochip0", "--pins=data=1,clock=2,enable=3,trigg=4"},
         "ravelock: this ravelock was built without the gpio port: install libgpiod-dev (sudo apt-get install "
         "libgpiod-dev) and build it again"},
#endif
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        const auto l = lines(r.err);
        ASSERT_FALSE(l.empty()) << c.args[0];
        EXPECT_EQ(l[0], c.message);
        EXPECT_NE(r.err.find("usage: ravelock"), std::string::npos) << c.args[0];
        EXPECT_EQ(r.out, "");
    }
}

// Every option a command does not take is refused alike, before its value
// or the port device is looked at; --help and --version ignore the others.
TEST_F(Cli, OptionsACommandDoesNotTakeAreRefusedAlike) {
    writeFile(file("rec.bin"), "");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"calc", "--lock=10"}, "ravelock: --lock does not go with calc"},
        {{"calc", "--port=none"}, "ravelock: --port does not go with calc"},
        {{"calc", "--port", "bogus"}, "ravelock: --port does not go with calc"},
        {{"calc", "--pins=data=D4"}, "ravelock: --pins does not go with calc"},
        {{"calc", "--rate=fast"}, "ravelock: --rate does not go with calc"},
        {{"calc", "--listen"}, "ravelock: --listen does not go with calc"},
        {{"decode", "rec.bin", "--lock=10"}, "ravelock: --lock does not go with decode"},
        {{"decode", "rec.bin", "--port=none"}, "ravelock: --port does not go with decode"},
        {{"decode", "rec.bin", "--listen=4532"}, "ravelock: --listen does not go with decode"},
        {{"ports", "--lock=10"}, "ravelock: --lock does not go with ports"},
        {{"ports", "--json"}, "ravelock: --json does not go with ports"},
        {{"ports", "--port=none"}, "ravelock: --port does not go with ports"},
        {{"load", "--listen=[::1:4532", "--port=none"}, "ravelock: --listen does not go with load"},
        {{"serve", "--json"}, "ravelock: --json does not go with serve"},
        {{"--json"}, "ravelock: --json does not go with the interactive program"},
        {{"--port=none", "--json"}, "ravelock: --json does not go with the interactive program"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        const auto l = lines(r.err);
        ASSERT_FALSE(l.empty()) << c.message;
        EXPECT_EQ(l[0], c.message);
        EXPECT_EQ(l.at(1).rfind("usage: ravelock", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Outcome help = run({"calc", "--lock=10", "--frob", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, run({"--help"}).out);
    const Outcome version = run({"ports", "--json", "--version", "--port=bogus"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "ravelock 1.0.0\n");
}

// Without a command the interactive program runs, on the port given.
TEST(CommandLine, NoCommandSelectsTheInteractiveProgramAndItsPort) {
    struct Case {
        std::vector<std::string> args;
        const char* port;
    } cases[] = {
        {{}, "auto"},
        {{"--port=none"}, "none"},
        {{"--port", "vcd:trace.vcd"}, "vcd:trace.vcd"},
        {{"--port=record:a", "--port=io"}, "io"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"ravelock"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        InteractiveChoice run;
        run.port.device = "unset";
        EXPECT_EQ(runCommandLine(static_cast<int>(storage.size()), argv.data(), run), -1) << c.port;
        EXPECT_EQ(run.port.device, c.port);
    }
}

// Every chip with its ranges, keys and defaults; the default chip named as
// such, and the same numbers whether it is named or not.
TEST_F(Cli, ChipsListsEachChipAndTheDefaultChipComputesAsWithoutIt) {
    const Outcome r = run({"chips"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("mb1501  MB1501 / MB1502 / LMX1501 (the default)\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("    R 8..16383, N 16..2047, A 0..127\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    defaults without pllset.dat: 500,0,12.8000001907349,10,.1,1,632,1024\n"),
              std::string::npos)
        << r.out;
    const Outcome plain = run({"calc", "fs=435"});
    const Outcome named = run({"calc", "fs=435", "--chip=MB1501"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, plain.out);
}

// calc for the chips of the other families: their numbers and the words of
// a full update in the order they are sent, checked against worked examples;
// the chip's own defaults without pllset.dat; a channel it cannot make.
TEST_F(Cli, CalcComputesEachFamilysNumbersAndWords) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each must be a line of the output
    } cases[] = {
        // An ADF4110 at 144.3 MHz from 25 MHz in 100 kHz steps: P 8, B 180, A 3.
        {{"calc", "--chip=ADF4110,cp1=0,cp2=0", "fs=144.3", "fo=25", "R=250"},
         {"chip=adf4110", "P=8", "B=180", "A=3", "N=1443", "word_function=0x000092", "word_R=0x0003E8",
          "word_N=0x00B40D"}},
        // The ADF4351 at 433.92 MHz from 25 MHz in 10 kHz steps: divided by 8,
        // 4/5 at a 3.47136 GHz VCO; MUXOUT digital lock detect, R5 DB20:19 set.
        {{"calc", "--chip=adf4351", "fs=433.92", "fo=25", "R=1"},
         {"chip=adf4351", "made_hz=433920000", "rf_divider=8", "prescaler=4/5", "INT=138", "FRAC=534", "MOD=625",
          "word_R5=0x00580005", "word_R4=0x00BC843C", "word_R3=0x000004B3", "word_R2=0x18006E42",
          "word_R1=0x00009389", "word_R0=0x004510B0"}},
        // Without pllset.dat the chip's own defaults: 433.92 MHz from 25 MHz, R 1.
        {{"calc", "--chip=adf4351"}, {"made_hz=433920000", "word_R0=0x004510B0"}},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& line : c.lines) {
            EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << " in\n" << r.out;
        }
    }
    const Outcome json = run({"calc", "--chip=adf4351", "--json"});
    EXPECT_NE(json.out.find("\"word_R0\":\"0x004510B0\""), std::string::npos) << json.out;
    const Outcome far = run({"calc", "--chip=adf4351", "fs=5000"});
    EXPECT_EQ(far.status, 1);
    EXPECT_EQ(far.err, "ravelock: adf4351: the channel 5000 MHz is outside 35-4400 MHz\n");
    EXPECT_EQ(far.out, "");
}

// decode --chip=NAME reads what load --chip=NAME sent: each word's latch and
// fields, and what the loop then makes; a word of another length is a breach.
TEST_F(Cli, DecodeReadsAnotherChipsWords) {
    ASSERT_EQ(run({"load", "--port=record:intn.bin", "--chip=adf4110", "fs=144.3", "fo=25", "R=250"}).status, 0);
    Outcome r = run({"decode", "--chip=adf4110", "intn.bin", "fo=25"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"write 224: 24 bits 000000000000001111101000: R, R = 250, ABP = 0, test = 0, LDP = 0, SYNC = 0, "
                             "DLY = 0",
                             "write 299: 24 bits 000000001011010000001101: N, A = 3, B = 180, CP gain = 0",
                             "write 299: locks to 144.3 MHz, signal 144.3 MHz", "300 writes, 4 words latched, no breaches"}) {
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << r.out;
    }
    r = run({"decode", "--chip=adf4110", "intn.bin", "--json"});
    EXPECT_NE(r.out.find("\"A\":3,\"B\":180,\"CP_gain\":0,\"latch\":\"N\""), std::string::npos) << r.out;

    ASSERT_EQ(run({"load", "--port=record:frac.bin", "--chip=adf4351", "fs=433.92", "fo=25", "R=1"}).status, 0);
    r = run({"decode", "--chip=adf4351", "frac.bin", "fo=25"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": R0, FRAC = 534, INT = 138\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": makes 433.92 MHz, signal 433.92 MHz\n"), std::string::npos) << r.out;
    // Read as the wrong chip, every word is a breach.
    r = run({"decode", "--chip=adf4110", "frac.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("breach: word of 32 bits (the chip takes 24-bit words)"), std::string::npos) << r.out;
}

// load sends a chip's first load after power-up, bit for bit, in its order
// and lengths; a channel the chip cannot make is refused before the port is
// opened.
TEST_F(Cli, LoadSendsTheFirstLoadOfAnotherChip) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> words;  // as sent, in hexadecimal
    } cases[] = {
        // The ADF4110 by its initialization latch: init, function, R, N.
        {{"--chip=adf4110,cp1=0,cp2=0", "fs=144.3", "fo=25", "R=250"},
         {"0x000093", "0x000092", "0x0003E8", "0x00B40D"}},
        // The counter-reset method: function with F1 set, R, N, function.
        {{"--chip=adf4110,cp1=0,cp2=0,sequence=reset", "fs=144.3", "fo=25", "R=250"},
         {"0x000096", "0x0003E8", "0x00B40D", "0x000092"}},
        // The ADF4351: R5 down to R0.
        {{"--chip=adf4351", "fs=433.92", "fo=25", "R=1"},
         {"0x00580005", "0x00BC843C", "0x000004B3", "0x18006E42", "0x00009389", "0x004510B0"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir_.file("rec.bin"));
        std::vector<std::string> args{"load", "--port=record:rec.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ChipModel chip;
        for (const char b : test::readFile(dir_.file("rec.bin"))) chip.writeByte(static_cast<uint8_t>(b));
        std::vector<std::string> sent;
        for (const LatchedWord& w : chip.words()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%0*lX", static_cast<int>((w.bitCount + 3) / 4),
                          std::stoul(w.bits, nullptr, 2));
            sent.push_back(hex);
        }
        EXPECT_EQ(sent, c.words) << c.args[0];
        // The trigger line is high in the frequency word (the last N or R0
        // word) alone.
        std::vector<bool> triggered;
        bool trig = false, enable = false;
        for (const char b : test::readFile(dir_.file("rec.bin"))) {
            const auto byte = static_cast<uint8_t>(b);
            trig = trig || (byte & portBit(Line::Trigg)) != 0;
            const bool en = (byte & portBit(Line::Enable)) != 0;
            if (enable && !en) {
                triggered.push_back(trig);
                trig = false;
            }
            enable = en;
        }
        std::vector<bool> expected(c.words.size(), false);
        expected[c.args[0].find("sequence=reset") != std::string::npos ? 2 : c.words.size() - 1] = true;
        EXPECT_EQ(triggered, expected) << c.args[0];
        for (const std::string& w : c.words) EXPECT_NE(r.out.find("=" + w + "\n"), std::string::npos) << w;
    }
    const Outcome far = run({"load", "--port=record:far.bin", "--chip=adf4350", "fs=30"});
    EXPECT_EQ(far.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("far.bin"))) << "the port was opened";
}

TEST_F(Cli, HelpAndVersion) {
    Outcome r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ravelock 1.0.0\n");
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* part : {"calc", "load", "decode", "--port=DEVICE", "--json", "record:PATH", "vcd:PATH", "lpt",
                             "Exit status", "breach"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

TEST_F(Cli, DecodeTheDefaultUpdate) {
    ASSERT_EQ(run({"load", "--port=record:rec.bin"}).status, 0);
    const Outcome r = run({"decode", "rec.bin", "fo=12.800000190734863"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "write 50: 16 bits 0 00010000000000 1: reference word, R = 1024",
                                "write 110: 19 bits 00100111000 1000000 0: divider word, N = 312, A = 64",
                                "write 110: locks to 500.0000074505806 MHz (R = 1024, N = 312, A = 64), "
                                "signal 500.0000074505806 MHz",
                                "111 writes, 2 words latched, no breaches",
                            }));
    // fi shifts the signal frequency; without fo no frequencies.
    const Outcome withFi = run({"decode", "rec.bin", "fo=12.800000190734863", "fi=-10.7"});
    EXPECT_TRUE(contains(lines(withFi.out), "write 110: locks to 500.0000074505806 MHz (R = 1024, N = 312, A = 64), "
                                            "signal 510.7000074505806 MHz"))
        << withFi.out;
    const Outcome bare = run({"decode", "rec.bin"});
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out.find("locks"), std::string::npos);

    // The same load through a VCD decodes the same.
    ASSERT_EQ(run({"load", "--port=vcd:load.vcd"}).status, 0);
    const Outcome v = run({"decode", "load.vcd", "fo=12.800000190734863"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, r.out);

    const Outcome j = run({"decode", "rec.bin", "fo=12.800000190734863", "--json"});
    const auto jl = lines(j.out);
    ASSERT_EQ(jl.size(), 3u) << j.out;
    EXPECT_EQ(json(jl[0], "kind"), "\"reference\"");
    EXPECT_EQ(json(jl[0], "R"), "1024");
    EXPECT_EQ(json(jl[1], "word"), "\"0010011100010000000\"");
    EXPECT_EQ(std::strtod(json(jl[1], "fvco").c_str(), nullptr), 500.0000074505806);
    EXPECT_EQ(json(jl[2], "breaches"), "0");
}

TEST_F(Cli, DecodeAHoppingRecording) {
    const std::string path = file("hop.bin").string();
    std::vector<std::pair<int, int>> sent;
    {
        auto port = openPort("record:" + path);
        Settings s;
        s.c = 7;
        DividerSet d;
        LineState lines;
        UpdateDisplay display;
        Synth synth{s, d, lines, *port, display};
        fullUpdate(synth);
        sent.emplace_back(d.N, d.A);
        for (int hop = 0; hop < 3; ++hop) {
            s.fs += (hop % 2 == 0 ? 1 : -1) * d.df / 1000;
            dividerUpdate(synth);
            sent.emplace_back(d.N, d.A);
        }
    }
    const Outcome r = run({"decode", "hop.bin", "--json"});
    EXPECT_EQ(r.status, 0) << r.out;
    const auto jl = lines(r.out);
    ASSERT_EQ(jl.size(), 1u + sent.size() + 1u) << r.out;
    EXPECT_EQ(json(jl[0], "R"), "1024");
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(json(jl[i + 1], "N"), std::to_string(sent[i].first)) << "word " << i + 2;
        EXPECT_EQ(json(jl[i + 1], "A"), std::to_string(sent[i].second)) << "word " << i + 2;
    }
    EXPECT_NE(sent[0], sent[1]);
    EXPECT_EQ(json(jl.back(), "writes"), std::to_string(111 + 3 * 60));
}

// Hand-made streams: each kind of breach gives status 1 and its line; the
// same stream as a VCD gives the same.
TEST_F(Cli, DecodeReportsBreaches) {
    auto bits = [](const std::string& b) {
        std::string out(1, '\x00');
        for (char c : b) {
            const char d = c == '1' ? '\x10' : '\x00';
            out += {d, static_cast<char>(d | 0x08), d};
        }
        const char last = b.back() == '1' ? '\x10' : '\x00';
        out += {static_cast<char>(last | 0x02), last};
        return out;
    };
    std::string clockInEnable = bits("0000100000000001");
    clockInEnable[48] = '\x18';
    clockInEnable[49] = '\x1A';
    std::string dataWithClock = bits("0000100000000001");
    dataWithClock[2] = '\x18';  // Data rises with the Clock edge of bit 15
    std::string dataInClock = bits("0000100000000001");
    dataInClock[3] = '\x18';  // Data rises inside the Clock pulse of bit 15
    struct Case {
        std::string stream;
        const char* line;
    } cases[] = {
        {dataWithClock, "write 3: breach: Data changed together with the rising edge of Clock"},
        {dataInClock, "write 4: breach: Data changed while Clock was high"},
        {clockInEnable, "write 50: breach: Clock high during the Enable pulse"},
        {bits("00001000000001"), "write 44: breach: word of 14 bits (the chip takes 16-bit and 19-bit words)"},
        {bits("0000100000000000"), "write 50: breach: 16-bit word with control bit 0 (a reference word ends in 1)"},
        {bits("0010011100010000001"), "write 59: breach: 19-bit word with control bit 1 (a divider word ends in 0)"},
    };
    for (const Case& c : cases) {
        writeFile(file("s.bin"), c.stream);
        const Outcome r = run({"decode", "s.bin"});
        EXPECT_EQ(r.status, 1) << c.line << "\n" << r.out;
        EXPECT_TRUE(contains(lines(r.out), c.line)) << r.out;
        EXPECT_NE(r.out.find(" 1 breaches"), std::string::npos) << r.out;

        // The same writes as a VCD.
        std::string vcd =
            "$timescale 1 ns $end\n$var wire 1 d Data $end\n$var wire 1 c Clock $end\n"
            "$var wire 1 e Enable $end\n$var wire 1 t Trigg $end\n$enddefinitions $end\n#0\n$dumpvars 0d 0c 0e 0t $end\n";
        for (size_t i = 0; i < c.stream.size(); ++i) {
            const unsigned b = static_cast<unsigned char>(c.stream[i]);
            vcd += "#" + std::to_string(10 * (i + 1)) + " " + ((b & 16) ? "1d " : "0d ") + ((b & 8) ? "1c " : "0c ") +
                   ((b & 2) ? "1e " : "0e ") + ((b & 1) ? "1t\n" : "0t\n");
        }
        writeFile(file("s.vcd"), vcd);
        const Outcome v = run({"decode", "s.vcd"});
        EXPECT_EQ(v.status, 1) << c.line;
        EXPECT_EQ(v.out, r.out);
    }
}

TEST_F(Cli, DecodeOfAFileItCannotRead) {
    Outcome r = run({"decode", "missing.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: cannot read missing.bin: No such file or directory\n");
    writeFile(file("bad.vcd"), "$var wire 1 d Data $end\n#0 0d\n");
    r = run({"decode", "bad.vcd"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: bad.vcd: not a readable trace: the dump has no wires named Data, Clock and Enable (nor SCL and SDA)\n");
    fs::create_directory(file("adir"));
    r = run({"decode", "adir"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: cannot read adir: Is a directory\n");
}

// load into a recording, then decode it: the chip gets R, N and A of calc,
// as the bit widths carry them, with a warning where they do not fit.
TEST_F(Cli, LoadAndDecodeRoundTrip) {
    struct Case {
        std::vector<std::string> values;
        int R, N, A;  // as the chip receives them
        bool warned;
    } cases[] = {
        {{}, 1024, 312, 64, false},
        {{"fs=2900"}, 1024, 1812, 64, false},                      // N above 1023: eleventh bit set
        {{"fs=145.5", "fi=-10.7", "fo=12.8", "R=512"}, 512, 42, 16, false},
        {{"fs=102.39", "fo=12.8", "R=512"}, 512, 32, 0, false},    // remainder 127.6 carried into N
        {{"fs=5600.5"}, 1024, 428, 40, true},                      // N = 3500
        {{"R=20000"}, 3616, 983, 66, true},                        // N = 6103
        {{"R=-1"}, 16383, 1023, 89, true},                         // N = -1
        {{"fs=5", "fi=-10.7", "fo=12.8", "R=512"}, 512, 1022, 28, true},  // N = -2
        {{"fs=0.5"}, 1024, 0, 40, true},                           // A above N
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& v : c.values) label += v + " ";
        std::vector<std::string> calcArgs = {"calc", "--json"};
        calcArgs.insert(calcArgs.end(), c.values.begin(), c.values.end());
        const Outcome calc = run(calcArgs);
        ASSERT_EQ(calc.status, 0) << label << calc.err;
        EXPECT_EQ(calc.err.find("ravelock: warning: ") == 0, c.warned) << label << calc.err;

        fs::remove(file("rt.bin"));
        std::vector<std::string> loadArgs = {"load", "--port=record:rt.bin", "--json"};
        loadArgs.insert(loadArgs.end(), c.values.begin(), c.values.end());
        const Outcome load = run(loadArgs);
        ASSERT_EQ(load.status, 0) << label << load.err;
        EXPECT_EQ(load.out, calc.out) << label;
        EXPECT_EQ(load.err, calc.err) << label;

        const Outcome dec = run({"decode", "rt.bin", "--json"});
        ASSERT_EQ(dec.status, 0) << label << dec.out;
        const auto jl = lines(dec.out);
        size_t at = 0;
        if (jl.size() > 1 && jl[1].find("\"warning\"") != std::string::npos) at = 1;  // R out of range
        ASSERT_GE(jl.size(), 3u + at) << label << dec.out;
        EXPECT_EQ(json(jl[0], "R"), std::to_string(c.R)) << label;
        const std::string& div = jl[1 + at];
        EXPECT_EQ(json(div, "N"), std::to_string(c.N)) << label;
        EXPECT_EQ(json(div, "A"), std::to_string(c.A)) << label;
        // Inside the ranges, the received numbers are calc's own.
        if (!c.warned) {
            EXPECT_EQ(json(calc.out, "N"), std::to_string(c.N)) << label;
            EXPECT_EQ(json(calc.out, "A"), std::to_string(c.A)) << label;
        }
    }
}

// ---- Standard output and descriptors ---------------------------------------

// Output that cannot be written (a full disk, a pipe nobody reads) is a
// write error with status 1, for every command that prints.
TEST_F(Cli, OutputThatCannotBeWrittenIsAnError) {
    ASSERT_EQ(run({"load", "--port=record:rec.bin"}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"calc"}, {"load", "--port=none"}, {"decode", "rec.bin"}, {"--help"}, {"--version"}};
    for (const auto& args : commands) {
        const std::string label = args[0];
        // A full disk.
        const pid_t full = spawn(args, [&] {
            const int fd = ::open("/dev/full", O_WRONLY);
            const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || err < 0) ::_exit(126);
            ::dup2(fd, 1);
            ::dup2(err, 2);
        });
        EXPECT_EQ(reap(full).status, 1) << label;
        EXPECT_EQ(readFile(file(".stderr")), "ravelock: write error: No space left on device\n") << label;

        // A pipe whose reader has gone: no SIGPIPE, the error is reported.
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        ::close(p[0]);
        const pid_t piped = spawn(args, [&] {
            const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) ::_exit(126);
            ::signal(SIGPIPE, SIG_DFL);  // as a shell would leave it
            ::dup2(p[1], 1);
            ::dup2(err, 2);
        });
        ::close(p[1]);
        EXPECT_EQ(reap(piped).status, 1) << label;
        EXPECT_EQ(readFile(file(".stderr")), "ravelock: write error: Broken pipe\n") << label;
    }
}

// Standard output closed at the start (>&-): it is /dev/null meanwhile, so
// nothing opened later takes its place, and what a command prints there is
// lost: a write error, status 1.
TEST_F(Cli, ClosedStandardOutputIsAWriteError) {
    ASSERT_EQ(run({"load", "--port=record:in.bin"}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"calc"}, {"load", "--port=record:rec.bin"}, {"decode", "in.bin"}, {"ports"}, {"--help"}, {"--version"}};
    for (const auto& args : commands) {
        const pid_t pid = spawn(args, [&] {
            const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) ::_exit(126);
            ::dup2(err, 2);
            ::close(1);
        });
        EXPECT_EQ(reap(pid).status, 1) << args[0];
        EXPECT_EQ(readFile(file(".stderr")), "ravelock: write error: standard output is closed\n") << args[0];
    }
    EXPECT_EQ(readFile(file("rec.bin")).size(), 111u);  // the chip was loaded, and nothing else went there
}

// Under a file-size limit (ulimit -f) a write past it is a failed write like
// any other, with no SIGXFSZ: standard output's is a write error, the
// recording's a load that did not reach the chip. serve ends on the signal
// as on any other that it does not save for.
TEST_F(Cli, AWritePastTheFileSizeLimitIsAFailedWrite) {
    ASSERT_EQ(run({"load", "--port=record:in.bin"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        bool outToFile;  // else a pipe, which no limit applies to
        int status;
        std::string err;  // the whole of standard error, or a line in it
    } cases[] = {
        {{"calc"}, true, 1, "ravelock: write error: File too large\n"},
        {{"decode", "in.bin"}, true, 1, "ravelock: write error: File too large\n"},
        {{"ports"}, true, 1, "ravelock: write error: File too large\n"},
        {{"--help"}, true, 1, "ravelock: write error: File too large\n"},
        {{"--version"}, true, 1, "ravelock: write error: File too large\n"},
        {{"load", "--port=record:rec.bin"}, false, 1,
         "ravelock: write to rec.bin failed: File too large (the chip was not loaded)\n"},
        {{"serve", "--listen=127.0.0.1:0", "--port=record:rec.bin"}, false, 128 + SIGXFSZ,
         "ravelock: ending on signal " + std::to_string(SIGXFSZ) + "; settings not saved\n"},
    };
    for (const Case& c : cases) {
        fs::remove(file("rec.bin"));
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = spawn(c.args, [&] {
            const rlimit limit{4, 4};
            const int o = c.outToFile ? ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644) : out[1];
            if (o < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
            ::dup2(o, 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
        });
        ::close(out[1]);
        ::close(err[1]);
        // What it writes fits the pipes' buffers; read once it has ended.
        const Ended ended = reap(pid);
        auto drain = [](int fd) {
            std::string got;
            char b[4096];
            for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) got.append(b, static_cast<size_t>(n));
            ::close(fd);
            return got;
        };
        ::close(out[0]);
        const std::string errText = drain(err[0]);
        EXPECT_EQ(ended.status, c.status) << c.args[0] << "\n" << errText;
        if (c.args[0] == "serve") {
            EXPECT_NE(errText.find(c.err), std::string::npos) << errText;
            EXPECT_FALSE(fs::exists(file("pllset.dat")));
        } else {
            EXPECT_EQ(errText, c.err) << c.args[0];
        }
    }
}

// JSON has no inf or nan: a number that is not finite is null there, while
// the text keeps its form.
TEST_F(Cli, JsonWritesANumberThatIsNotFiniteAsNull) {
    ASSERT_EQ(run({"load", "--port=record:rec.bin"}).status, 0);
    const Outcome j = run({"decode", "rec.bin", "fo=1e308", "--json"});
    EXPECT_EQ(j.status, 0) << j.err;
    const auto jl = lines(j.out);
    ASSERT_EQ(jl.size(), 3u) << j.out;
    EXPECT_EQ(jl[1], "{\"write\":110,\"bits\":19,\"word\":\"0010011100010000000\",\"kind\":\"divider\",\"N\":312,"
                     "\"A\":64,\"fvco\":null,\"fsignal\":null}");
    const Outcome t = run({"decode", "rec.bin", "fo=1e308"});
    EXPECT_TRUE(contains(lines(t.out), "write 110: locks to inf MHz (R = 1024, N = 312, A = 64), signal inf MHz"))
        << t.out;
}

// ---- decode: streams, any length, cut short ---------------------------------

// Writes all of data to fd (a pipe), as long as the reader takes it.
bool writeAllTo(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Each word is printed when it is latched, while the rest of the input has
// not come yet.
TEST_F(Cli, DecodePrintsEachWordAsItIsLatched) {
    const std::string update(kDefaultUpdateBytes.begin(), kDefaultUpdateBytes.end());
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = spawn({"decode", "/dev/stdin"}, [&] {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
    });
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    // Reads the program's output until text shows (or 20 s pass).
    auto waitFor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[4096];
            const ssize_t n = ::read(out[0], b, sizeof b);
            if (n <= 0) break;
            got.append(b, static_cast<size_t>(n));
        }
        return got.find(text) != std::string::npos;
    };
    ASSERT_TRUE(writeAllTo(in[1], update));
    EXPECT_TRUE(waitFor("write 110: 19 bits 00100111000 1000000 0: divider word, N = 312, A = 64\n")) << got;
    ASSERT_TRUE(writeAllTo(in[1], update));
    EXPECT_TRUE(waitFor("write 221: 19 bits")) << got;
    ::close(in[1]);
    EXPECT_TRUE(waitFor("222 writes, 4 words latched, no breaches\n")) << got;
    ::close(out[0]);
    EXPECT_EQ(reap(pid).status, 0);
}

// The memory decode needs does not grow with the length of its input: 64 MB
// of recording take no more than 2 MB do (the whole input would not fit the
// difference allowed). The sanitizer's quarantine of freed memory is kept
// small for this, as it would otherwise hold on to what decode frees.
TEST_F(Cli, DecodeMemoryDoesNotGrowWithTheInput) {
    const std::string update(kDefaultUpdateBytes.begin(), kDefaultUpdateBytes.end());
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += update;
    auto peak = [&](size_t megabytes) {
        int in[2];
        if (::pipe(in) != 0) return Ended{};
        const pid_t pid = spawn({"decode", "/dev/stdin", "--json"}, [&] {
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(in[0], 0);
            ::dup2(null, 1);
            ::close(in[1]);
        });
        ::close(in[0]);
        bool fed = true;
        for (size_t i = 0; i < megabytes && fed; ++i) fed = writeAllTo(in[1], chunk);
        ::close(in[1]);
        Ended e = reap(pid, 240000);
        if (!fed) e.status = -2;
        return e;
    };
    const Ended small = peak(2);
    const Ended large = peak(64);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(large.status, 0);
    EXPECT_LT(large.maxRssKb - small.maxRssKb, 16 * 1024) << "2 MB: " << small.maxRssKb << " kB, 64 MB: "
                                                          << large.maxRssKb << " kB";
}

// A timestamp too large for any clock, and recordings cut short (a full
// disk while tracing): what is complete is decoded, the cut is reported,
// status 2.
TEST_F(Cli, DecodeOfAnOversizedOrCutDump) {
    writeFile(file("big.vcd"),
              "$var wire 1 d Data $end $var wire 1 c Clock $end $var wire 1 e Enable $end\n"
              "#0\n#999999999999999999999999\n1c\n");
    Outcome r = run({"decode", "big.vcd"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: big.vcd: not a readable trace: timestamp '#999999999999999999999999' at byte 79 "
                     "is too large (the largest is #18446744073709551615)\n");

    ASSERT_EQ(run({"load", "--port=vcd:load.vcd"}).status, 0);
    const std::string whole = readFile(file("load.vcd"));
    const Outcome full = run({"decode", "load.vcd"});
    ASSERT_EQ(full.status, 0);
    // The timestamps of the last writes: #A (write 110, Enable and Trigg
    // rise), #B (write 111, Enable falls), #C (the end mark).
    const size_t endMark = whole.rfind('#');
    const size_t last = whole.rfind('#', endMark - 1);
    const size_t before = whole.rfind('#', last - 1);
    ASSERT_NE(before, std::string::npos);
    struct Case {
        const char* what;
        size_t length;         // of the cut file
        const char* summary;   // the last line of the output
        std::string where;     // in the message
    } cases[] = {
        // In the middle of write 111's timestamp: 110 writes are complete.
        {"in a timestamp", last + 3, "110 writes, 2 words latched, no breaches",
         "byte " + std::to_string(last + 1) + ", in the middle of '" + whole.substr(last, 3) + "'"},
        // In the middle of write 110's value changes: 109 writes are.
        {"in a value change", before + whole.substr(before).find('\n') + 2,
         "109 writes, 1 words latched, no breaches", ", in the middle of '"},
        // In the declarations: nothing to decode.
        {"in the declarations", whole.find("$var") + 12, "0 writes, 0 words latched, no breaches",
         ", inside a $var declaration"},
        // After two of the initial values, before the $end of $dumpvars.
        {"in the initial values", whole.find("$dumpvars\n0d\n0c\n") + 16, "0 writes, 0 words latched, no breaches",
         "byte " + std::to_string(whole.find("$dumpvars\n0d\n0c\n") + 17) + ", inside the $dumpvars section"},
    };
    for (const Case& c : cases) {
        writeFile(file("cut.vcd"), whole.substr(0, c.length));
        r = run({"decode", "cut.vcd"});
        EXPECT_EQ(r.status, 2) << c.what;
        const auto got = lines(r.out);
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_EQ(got.back(), c.summary) << c.what;
        EXPECT_EQ(r.err.rfind("ravelock: cut.vcd: the recording is cut short at ", 0), 0u) << c.what << r.err;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find("; the writes before it are decoded\n"), std::string::npos) << c.what << r.err;
        // What is decoded is what the whole file gives up to there.
        for (const auto& l : got) {
            if (l.rfind("write ", 0) == 0) {
                EXPECT_TRUE(contains(lines(full.out), l)) << c.what << ": " << l;
            }
        }
    }
}

}  // namespace
}  // namespace rl
