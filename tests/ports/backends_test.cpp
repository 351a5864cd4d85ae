/*
 * Tests the backends that openPort builds from a device string: which strings are accepted, which
 * bytes or levels they put out, and what status() reports after a load that failed. Several tests
 * send one default update, which defaultUpdate runs both through the port and through a
 * MemoryPort, so the memory copy is the expected byte stream. Record files are compared with it
 * directly, VCD dumps by way of readTrace and linesOfByte. Several parallel port tests put a
 * temporary directory in place of the kernel's port list and of /dev, so they give the same result
 * on machines with and without a port.
 */
#include "ports/backends.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli.h"
#include "core/chip_model.h"
#include "core/chips/mb1501.h"
#include "core/memory_port.h"
#include "platform/process.h"
#include "ports/direct_io.h"
#include "ports/none.h"
#include "ports/parallel_port.h"
#include "ports/port_help.h"
#include "ports/ppdev.h"
#include "ports/record_vcd.h"
#include "ports/port_test_support.h"
#include "ports/trace_reader.h"
#include "support/files.h"
#include "support/temp_dir.h"

#ifdef RAVELOCK_HAVE_FTDI
#include <ftdi.h>

#include "fakes/fake_hw.h"
#endif

namespace rl {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::TempDir;
using test::writeFile;

// The bytes of a full update with the default settings.
std::vector<uint8_t> defaultUpdate(Port& port) {
    // The update runs twice from the same settings and dividers, first into memory and then into
    // the port under test. The returned bytes are therefore what the port should have received,
    // worked out without asking the port itself.
    Settings s;
    DividerSet d;
    LineState lines;
    UpdateDisplay display;
    MemoryPort memory;
    Synth toMemory{s, d, lines, memory, display};
    fullUpdate(toMemory);
    // The second run needs its own LineState. The first run has already changed the levels held in
    // lines, and starting from those could give the port other bytes than the memory copy.
    LineState freshLines;
    Synth synth{s, d, freshLines, port, display};
    fullUpdate(synth);
    return memory.bytes;
}

// The concrete class behind the returned pointer shows which backend a string selects. Names are
// case-sensitive, and record: and vcd: need a path after the colon. For the bad strings openPort
// throws and checkPortDevice returns a non-empty message, so both must agree on what is valid.
TEST(OpenPort, KnownAndUnknownDevices) {
    TempDir dir;
    EXPECT_NE(dynamic_cast<PpdevPort*>(openPort("auto").get()), nullptr);
    EXPECT_NE(dynamic_cast<DirectIoPort*>(openPort("io").get()), nullptr);
    EXPECT_NE(dynamic_cast<NullPort*>(openPort("none").get()), nullptr);
    EXPECT_NE(dynamic_cast<RecordPort*>(openPort("record:" + dir.file("r")).get()), nullptr);
    EXPECT_NE(dynamic_cast<VcdPort*>(openPort("vcd:" + dir.file("v")).get()), nullptr);
    for (const char* bad : {"", "lpt", "AUTO", "record:", "vcd:", "file:x"}) {
        EXPECT_THROW(openPort(bad), std::invalid_argument) << bad;
        EXPECT_NE(checkPortDevice(bad), "") << bad;
    }
    EXPECT_EQ(checkPortDevice("record:x"), "");
    try {
        openPort("lpt1");
        FAIL();
    } catch (const std::invalid_argument& e) {
        // The whole text is compared, so adding or renaming a backend means changing this list of
        // accepted forms too.
        EXPECT_STREQ(e.what(), "unknown port device 'lpt1' (use auto, io, record:PATH, vcd:PATH, none, ftdi[:DEVICE], ftdi-spi[:DEVICE], gpio:CHIP, spidev:/dev/spidevB.C or i2c:/dev/i2c-N)");
    }
    // A file that cannot be created is an error at opening, naming the path.
    for (const std::string device : {"record:", "vcd:"}) {
        const std::string path = dir.file("no/such/dir/f");
        try {
            openPort(device + path);
            FAIL() << device;
        } catch (const std::invalid_argument&) {
            // The two exception types carry a meaning: invalid_argument stands for a device string
            // that is wrong, runtime_error for a good string whose file could not be created.
            // Neither type derives from the other, so the order of the handlers does not matter.
            FAIL() << device;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
        }
    }
}

// The documented form ftdi[:DEVICE][@A..@D] with the interface alone right
// after the name: the suffix reaches the ftdi port, as it does after ':'.
TEST(OpenPort, AnFtdiInterfaceMayFollowTheNameDirectly) {
#ifdef RAVELOCK_HAVE_FTDI
    // The fake devices are shared state that outlives a test, so they are cleared before the
    // adapter is added and again at the end, to keep it out of later tests. The reference dual
    // must not be used after that last reset.
    fakehw::resetFtdi();
    fakehw::FtdiDevice& dual = fakehw::addFtdiDevice();
    dual.product = 0x6010;
    dual.bcdDevice = 0x0700;  // FT2232H: interfaces A and B
    for (const char* device : {"ftdi@B", "ftdi:@B"}) {
        EXPECT_EQ(checkPortDevice(device), "") << device;
        // The same fake adapter serves both spellings. Clearing its writes makes the check for
        // non-empty writes below speak of this pass of the loop alone.
        dual.writes.clear();
        auto port = openPort(device);
        test::Loader().full(*port);
        EXPECT_EQ(port->status(), "") << device;
        EXPECT_EQ(dual.interface, INTERFACE_B) << device;
        EXPECT_FALSE(dual.writes.empty()) << device;
    }
    for (const char* device : {"ftdi@E", "ftdi:@E"}) {
        try {
            openPort(device);
            // ADD_FAILURE does not leave the function, unlike FAIL, so the second spelling is
            // still tried when the first one is wrongly accepted.
            ADD_FAILURE() << device;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "ftdi interface '@E' is not one of @A, @B, @C, @D") << device;
        }
    }
    fakehw::resetFtdi();
#else
    // In a build without the library the name is still recognised: the answer says that the port
    // was not built in, not that the device is unknown.
    EXPECT_NE(checkPortDevice("ftdi@B").find("built without the ftdi port"), std::string::npos);
#endif
    // No other backend takes a suffix.
    for (const char* device : {"none@B", "auto@A", "ftdix@B", "@B"}) {
        EXPECT_NE(checkPortDevice(device).find("unknown port device"), std::string::npos) << device;
    }
}

// Loads the two words by hand, then opens the same file again for a default update. The file must
// then hold the same 111 bytes twice, which shows both that opening appends and that the hand-made
// words equal the default update.
TEST(RecordPort, AppendsEveryByteAndFlushesEachWord) {
    TempDir dir;
    const std::string path = dir.file("rec.bin");
    std::vector<uint8_t> expected;
    {
        RecordPort port(path);
        LineState lines;
        loadWord(0, {{16, 2049.0f}}, lines, port, 632);
        // The sizes fit three bytes per bit and three more per word: 16 bits give 16 * 3 + 3 = 51,
        // and the next word of 11 + 8 = 19 bits gives 19 * 3 + 3 = 60, so 51 + 60 = 111. Reading
        // the file before the port is destroyed shows that the word was flushed.
        EXPECT_EQ(readFile(path).size(), 51u);  // readable while the port is open
        loadWord(1, {{11, 312.0f}, {8, 128.0f}}, lines, port, 632);
        EXPECT_EQ(readFile(path).size(), 111u);
        EXPECT_EQ(port.status(), "");
    }
    {
        // The first port has been destroyed at the end of its block, so this one opens a file that
        // already holds 111 bytes.
        RecordPort port(path);
        expected = defaultUpdate(port);
    }
    const std::string got = readFile(path);
    // This has to be an ASSERT: with a shorter file, substr(111) could throw and begin() + 111
    // would point past the end.
    ASSERT_EQ(got.size(), 222u);  // appended, not replaced
    EXPECT_EQ(got.substr(0, 111), got.substr(111));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 111, got.end()), expected);
}

// Collects the times of a dump in file order. It expects a timestamp at the start of its line, as
// VcdPort writes it; stoull ignores text after the digits and throws when there are none.
std::vector<unsigned long long> timestamps(const std::string& vcd) {
    std::vector<unsigned long long> out;
    std::istringstream in(vcd);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '#') out.push_back(std::stoull(line.substr(1)));
    }
    return out;
}

// Checks the dump twice: as text, for the header, the initial values and the rising times, and
// then through readTrace, for the levels after each write.
TEST(VcdPort, DumpsTheFourWiresWithATimestampPerWrite) {
    TempDir dir;
    const std::string path = dir.file("load.vcd");
    std::vector<uint8_t> bytes;
    {
        VcdPort port(path);
        bytes = defaultUpdate(port);
        EXPECT_EQ(port.status(), "");
        // Flushed after each word: readable while the port is open.
        const Trace open = readTrace(path);
        // The count is already 111 while the port is open, and it is compared with the same number
        // of bytes after closing. The end mark thus adds a timestamp to the file but no write to
        // the trace.
        EXPECT_EQ(open.writes.size(), 111u);
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
    for (const char* var : {"$var wire 1 d Data $end", "$var wire 1 c Clock $end", "$var wire 1 e Enable $end",
                            "$var wire 1 t Trigg $end"}) {
        EXPECT_NE(text.find(var), std::string::npos) << var;
    }
    // The dump begins with all four wires low at time 0. That gives a reader defined levels before
    // the first write.
    EXPECT_NE(text.find("#0\n$dumpvars\n0d\n0c\n0e\n0t\n$end\n"), std::string::npos);

    const std::vector<unsigned long long> times = timestamps(text);
    ASSERT_EQ(times.size(), 1u + 111u + 1u);  // initial values, the writes, the end mark
    EXPECT_EQ(times.front(), 0u);
    // Times must rise strictly. Two writes at one time would merge into one step for a reader, and
    // a short pulse between them would be lost.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << "timestamp " << i;

    const Trace trace = readTrace(path);
    EXPECT_EQ(trace.format, Trace::Format::Vcd);
    ASSERT_EQ(trace.writes.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A byte and a VCD step cannot be compared directly, so the byte is first turned into the
        // levels it puts on the lines.
        const LineLevels want = linesOfByte(bytes[i]);
        const LineLevels& got = trace.writes[i];
        EXPECT_TRUE(got == want)
            << "write " << i + 1;
    }
}

// sigrok-cli reads the dump: with idle periods compressed to one sample, it
// shows the initial levels and then the levels of each of the 111 writes.
TEST(VcdPort, SigrokReadsTheDefaultUpdate) {
    // The shell's exit status tells whether the tool is installed; without it the test is skipped
    // and does not fail.
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is not installed";
    TempDir dir;
    const std::string path = dir.file("load.vcd");
    std::vector<uint8_t> bytes;
    {
        VcdPort port(path);
        bytes = defaultUpdate(port);
    }
    const std::string csv = dir.file("load.csv");
    // The quotes keep the two paths whole in the shell. Turning dedup off keeps a row for a write
    // that leaves the levels as they were, which the count of 112 rows below depends on.
    const std::string command = "sigrok-cli -I vcd:compress=1 -i '" + path +
                                "' -O csv:dedup=false:header=false:label=channel > '" + csv + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::istringstream in(readFile(csv));
    std::string line;
    // Skips whatever sigrok-cli prints ahead of the channel names. The loop also ends when the
    // output runs out, and the assertion after it tells the two cases apart.
    while (std::getline(in, line) && line != "Data,Clock,Enable,Trigg") {
    }
    ASSERT_EQ(line, "Data,Clock,Enable,Trigg");  // the channels, in the order of the dump
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        if (!line.empty()) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u + 111u);
    EXPECT_EQ(rows[0], "0,0,0,0");
    for (size_t i = 0; i < bytes.size(); ++i) {
        const LineLevels l = linesOfByte(bytes[i]);
        const std::string want = std::string(l[Line::Data] ? "1" : "0") + "," + (l[Line::Clock] ? "1" : "0") + "," +
                                 (l[Line::Enable] ? "1" : "0") + "," + (l[Line::Trigg] ? "1" : "0");
        // Row 0 holds the initial levels, so write i is found in row i + 1.
        EXPECT_EQ(rows[i + 1], want) << "write " << i + 1;
    }
}

// Feeds parseTrace text that VcdPort would not write, then malformed text, then raw bytes, and
// last asks readTrace for a file that does not exist. No dump here declares Trigg, and the first
// one is still accepted, so that wire is optional.
TEST(TraceFile, ReadsForeignDumpsAndRejectsBrokenOnes) {
    // Another tool's layout: changes on the timestamp line, other identifiers,
    // other wires, names in another case, no $dumpvars.
    const Trace t = parseTrace(
        "$timescale 1 us $end\n$scope module x $end\n"
        "$var wire 1 ! DATA $end\n$var wire 1 \" clock $end\n$var wire 1 # Enable $end\n"
        "$var wire 1 % other $end\n$upscope $end\n$enddefinitions $end\n"
        "#0 1! 0\" 0# 1%\n#10 1\"\n#20 0\" 0%\n#20\n#35 1#\n#40 0# 0!\n#50\n");
    // Time 0 gives the initial levels, with Data high. The writes are #10 Clock up, #20 Clock
    // down, #35 Enable up, and #40 Enable and Data down together. The repeated #20 and the closing
    // #50 add none, and the wire named other is ignored.
    ASSERT_EQ(t.writes.size(), 4u);
    EXPECT_TRUE(t.initial[Line::Data]);
    EXPECT_FALSE(t.initial[Line::Clock]);
    EXPECT_TRUE(t.writes[0][Line::Clock]);
    EXPECT_FALSE(t.writes[1][Line::Clock]);
    EXPECT_TRUE(t.writes[2][Line::Enable]);
    EXPECT_FALSE(t.writes[3][Line::Enable]);
    EXPECT_FALSE(t.writes[3][Line::Data]);

    // The entries with a bad time or a bad token declare the three required wires first, so that a
    // wire not declared cannot be the reason for the error.
    const char* broken[] = {
        "$var wire 1 ! Data $end\n$var wire 1 \" Clock $end\n#0 0! 0\"\n",            // no Enable
        "$var wire 1 ! Data $end $var wire 1 \" Clock $end $var wire 1 # Enable $end\n#5\n#3\n",  // backwards
        "$var wire 1 ! Data $end $var wire 1 \" Clock $end $var wire 1 # Enable $end\n#x1\n",  // bad time
        "$var wire 1 ! Data $end $var wire 1 \" Clock $end $var wire 1 # Enable $end\n#0 hello\n",
        "$comment never closed\n",
    };
    for (const char* text : broken) EXPECT_THROW(parseTrace(text), TraceError) << text;

    // Raw bytes: one write each, from all lines low.
    const Trace raw = parseTrace(std::string("\x00\x08\x00\x12", 4));
    EXPECT_EQ(raw.format, Trace::Format::Raw);
    ASSERT_EQ(raw.writes.size(), 4u);
    EXPECT_TRUE(raw.writes[1][Line::Clock]);
    EXPECT_TRUE(raw.writes[3][Line::Data] && raw.writes[3][Line::Enable]);

    TempDir dir;
    try {
        readTrace(dir.file("missing"));
        FAIL();
    } catch (const TraceError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + dir.file("missing") + ": No such file or directory");
    }
}

// The first number in base-addr is the port's base, and the directory name gives the device path
// below the given root. parport1 is written first yet listed second, and its base is the lower
// one, so the result follows the names and not the addresses. The default directory has no
// base-addr and is left out; a list that does not exist gives an empty result, not an error.
TEST(ListParallelPorts, ReadsTheKernelList) {
    TempDir dir;
    writeFile(dir.file("proc/parport1/base-addr"), "632\t1656\n");
    writeFile(dir.file("proc/parport0/base-addr"), "888\t1912\n");
    writeFile(dir.file("proc/default/timeslice"), "200\n");
    const auto ports = listParallelPorts(dir.file("proc"), "/devx");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].device, "/devx/parport0");
    EXPECT_EQ(ports[0].base, 888u);
    EXPECT_EQ(ports[1].device, "/devx/parport1");
    EXPECT_EQ(ports[1].base, 632u);
    EXPECT_TRUE(listParallelPorts(dir.file("none")).empty());
}

// Looks at the real machine, since listParallelPorts is called with its default directories. The
// next test uses it to skip itself where a port at the default address would be found and written
// to.
bool machineHasPortAt(unsigned base) {
    for (const ParallelPort& p : listParallelPorts()) {
        if (p.base == base) return true;
    }
    return false;
}

// Opening succeeds without a port, and the update runs to its end. The reason is kept in status(),
// and asking for it does not clear it.
TEST(PpdevPort, WithoutAPortTheLoadGoesOnAndSaysWhy) {
    if (machineHasPortAt(632)) GTEST_SKIP() << "this machine has a parallel port at 632";
    auto port = openPort("auto");
    defaultUpdate(*port);
    EXPECT_EQ(port->status(), "no parallel port at address 632");
    EXPECT_EQ(port->status(), "no parallel port at address 632");  // nothing new written: same answer
}

// One port object is loaded at three addresses in turn, and its status must follow the latest one:
// 632 is not listed, 888 is listed but its device is a plain file, and 956 is listed with no
// device file at all. The address is thus looked up per load, not once at opening.
TEST(PpdevPort, FindsThePortOfEachAddress) {
    TempDir dir;
    writeFile(dir.file("proc/parport0/base-addr"), "888\t1912\n");
    writeFile(dir.file("proc/parport1/base-addr"), "956\t1980\n");
    writeFile(dir.file("dev/parport0"), "");  // a plain file: the driver's ioctls fail on it
    PpdevPort port(dir.file("proc"), dir.file("dev"));
    LineState lines;

    loadWord(0, {{16, 2049.0f}}, lines, port, 632);
    EXPECT_EQ(port.status(), "no parallel port at address 632");
    loadWord(0, {{16, 2049.0f}}, lines, port, 888);
    EXPECT_EQ(port.status(), "cannot claim " + dir.file("dev/parport0") + ": Inappropriate ioctl for device");
    loadWord(0, {{16, 2049.0f}}, lines, port, 956);
    EXPECT_EQ(port.status(), dir.file("dev/parport1") + " is missing: load the ppdev driver (sudo modprobe ppdev)");
    // Nothing was written into the stand-in device file.
    EXPECT_EQ(readFile(dir.file("dev/parport0")), "");
}

// The claim takes the real-time signal of its time-out only while it waits:
// afterwards that signal, sent from outside, ends the program as every
// real-time signal does (it is recorded for the program to act on).
TEST(PpdevPort, AfterAClaimItsSignalFromOutsideIsTheProgramsAgain) {
    TempDir dir;
    writeFile(dir.file("proc/parport0/base-addr"), "888\t1912\n");
    writeFile(dir.file("dev/parport0"), "");
    // The handlers and the signal are kept in a child process, so that they cannot disturb the
    // test program. The child reports its finding through its exit status.
    const pid_t child = fork();
    if (child == 0) {
        installSignalHandlers();
        PpdevPort port(dir.file("proc"), dir.file("dev"));
        LineState lines;
        loadWord(0, {{16, 2049.0f}}, lines, port, 888);  // the claim is tried (and fails on the plain file)
        ::kill(::getpid(), SIGRTMIN + 3);
        // A signal that a process sends itself is delivered before kill returns when it is not
        // blocked, so the result can be read at once. _exit skips the destructors; otherwise the
        // child would remove the temporary directory that the parent still owns.
        _exit(pendingSignal() == SIGRTMIN + 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the signal has no exit status to read, so this case is told apart before
    // WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the signal was swallowed by the claim's handler";
}

// The lock input of the parallel port: a status pin read through ppdev. No
// library stands in for ppdev, so only its failures can be shown here.
TEST(PpdevPort, TheLockInputSaysWhyItCannotBeRead) {
    TempDir dir;
    writeFile(dir.file("proc/parport0/base-addr"), "888\t1912\n");
    writeFile(dir.file("dev/parport0"), "");
    PpdevPort port(dir.file("proc"), dir.file("dev"));
    port.setLockInput(parallelStatusPin("13"));
    // The address comes with a load, so before the first one there is no port to read from and the
    // error says so. Later errors repeat the reason the load itself failed.
    EXPECT_EQ(port.readLockInput().error, "the parallel port has not been loaded yet");
    LineState lines;
    loadWord(0, {{16, 2049.0f}}, lines, port, 632);
    PinRead r = port.readLockInput();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no parallel port at address 632");
    loadWord(0, {{16, 2049.0f}}, lines, port, 888);
    r = port.readLockInput();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot claim " + dir.file("dev/parport0") + ": Inappropriate ioctl for device");
    // The lock options are checked when the port is opened.
    EXPECT_THROW(openPort("auto", PortOptions{"", LockPin{"14"}, 0}), std::invalid_argument);
    EXPECT_THROW(openPort("io", PortOptions{"", LockPin{"13"}, 0}), std::invalid_argument);
    EXPECT_NO_THROW(openPort("auto", PortOptions{"", LockPin{"11", true}, 0}));
}

// The temporary directory lists no ports, so the address has nothing to vouch for it. An address
// given as a negative 16-bit number is read as unsigned: -1 has all 16 bits set and is reported as
// 65535.
TEST(DirectIoPort, RefusesAnAddressThatIsNoParallelPort) {
    TempDir dir;
    DirectIoPort port(dir.file("proc"));
    LineState lines;
    loadWord(0, {{16, 2049.0f}}, lines, port, 1234);
    EXPECT_EQ(port.status(), "address 1234 is not a parallel port");
    loadWord(0, {{16, 2049.0f}}, lines, port, int16_t{-1});
    EXPECT_EQ(port.status(), "address 65535 is not a parallel port");
}

// The parallel port and what records its bytes are paced by the settle
// count alone.
TEST(OpenPort, TheParallelPortBackendsArePacedByTheSettleCount) {
    TempDir dir;
    for (const std::string& device :
         std::vector<std::string>{"auto", "io", "none", "record:" + dir.file("r"), "vcd:" + dir.file("v")}) {
        // The pacing is copied, because the port is a temporary that is destroyed at the end of
        // this statement.
        const Pacing pacing = openPort(device)->pacing();
        EXPECT_EQ(pacing.settlePasses, 50) << device;
        EXPECT_EQ(pacing.shortestState, std::chrono::nanoseconds::zero()) << device;
    }
}

// The registry's part of --help, as it has always read.
TEST(PortDevicesHelp, IsThePortSectionOfTheUsageText) {
    const std::string help = portDevicesHelp();
    // The section must appear in the usage text unchanged, so the full comparison below also fixes
    // what --help prints.
    EXPECT_NE(usageText().find(help), std::string::npos) << help;
    const std::string common =
        "Port devices:\n"
        "  auto         the parallel port listed at the LPT address in\n"
        "               /proc/sys/dev/parport, through /dev/parportN (ppdev; group lp)\n"
        "  io           direct I/O at the LPT address (root or CAP_SYS_RAWIO; only at a\n"
        "               listed port or at 0x3BC, 0x378, 0x278)\n"
        "  record:PATH  append every byte to PATH as one raw byte\n"
        "  vcd:PATH     write a Value Change Dump of Data, Clock, Enable, Trigg to PATH\n"
        "  none         write nothing\n"
        "  ftdi[:DEVICE]\n"
        "               an FTDI USB adapter in bit-bang mode; DEVICE is d:BUS/ADDR,\n"
        "               i:VID:PID[:INDEX] or s:VID:PID:SERIAL, then @A..@D for the\n"
        "               interface; without it the one adapter connected (group plugdev)\n";
    const std::string ftdiMissing = "               (not in this build: it needs libftdi1-dev)\n";
    const std::string ftdiSpi =
        "  ftdi-spi[:DEVICE]\n"
        "               the MPSSE of an FT232H, FT2232H, FT4232H or FT2232D as SPI;\n"
        "               DEVICE as for ftdi, then @A or @B and ,speed=HZ (default\n"
        "               1 MHz); AD0 clock, AD1 data, AD3 chip select to LE; the\n"
        "               trigger (--pins=trigg=GPIOLn, default GPIOL0) and --lock on\n"
        "               GPIOL0..3 (group plugdev)\n";
    const std::string gpio =
        "  gpio:CHIP    four lines of a GPIO chip (gpiochip0, /dev/gpiochip0 or a label);\n"
        "               --pins is required (group gpio)\n";
    const std::string gpioMissing = "               (not in this build: it needs libgpiod-dev)\n";
    const std::string buses =
        "  spidev:/dev/spidevB.C\n"
        "               a hardware SPI controller (Linux spidev), chip select as LE;\n"
        "               then ,speed=HZ (default 1000000) and ,mode=0..3 (default 0);\n"
        "               --trigg and --lock take GPIO lines, gpiochipN:LINE (group spi)\n"
        "  i2c:/dev/i2c-N\n"
        "               an I2C adapter (Linux i2c-dev), for a chip on I2C; then\n"
        "               ,addr=0xNN (default 0x60) (group i2c)\n";
#ifdef RAVELOCK_HAVE_FTDI
    const bool ftdi = true;
#else
    const bool ftdi = false;
#endif
#ifdef RAVELOCK_HAVE_GPIOD
    const bool gpiod = true;
#else
    const bool gpiod = false;
#endif
    // A backend that is not built in stays listed, followed by a note naming the package it needs.
    // The ftdi note comes twice, since ftdi and ftdi-spi depend on the same library; a build with
    // neither library shows three notes in all.
    EXPECT_EQ(help, common + (ftdi ? "" : ftdiMissing) + ftdiSpi + (ftdi ? "" : ftdiMissing) + gpio +
                        (gpiod ? "" : gpioMissing) + buses);
}

// Discarding the bytes is not a failure here, so the status stays empty after a full update.
TEST(NullPort, TakesEverythingSilently) {
    auto port = openPort("none");
    defaultUpdate(*port);
    EXPECT_EQ(port->status(), "");
}

}  // namespace
}  // namespace rl
