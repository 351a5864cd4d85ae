// record:, vcd: and none opened for a chip on I2C: the words taken whole,
// each register write recorded as the levels of SCL and SDA, read back by
// the trace reader and by sigrok-cli's I2C decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/i2c_lines.h"
#include "core/serial_load.h"
#include "ports/backends.h"
#include "ports/trace_reader.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

using test::readFile;
using test::TempDir;

SerialWord i2cWord(uint8_t reg, std::vector<uint8_t> bytes) {
    SerialWord w;
    w.i2cRegister = reg;
    w.i2cBytes = std::move(bytes);
    return w;
}

// A clock chip's start: outputs off, drivers down, load capacitance, a PLL's
// eight registers, the PLL reset, outputs on.
const std::vector<SerialWord> kWords{
    i2cWord(3, {0xFF}),
    i2cWord(16, {0x80, 0x80, 0x80}),
    i2cWord(183, {0xD2}),
    i2cWord(26, {0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}),
    i2cWord(177, {0xAC}),
    i2cWord(3, {0xFE}),
};

PortOptions onI2c() {
    PortOptions o;
    o.chipTitle = "Si5351A";
    o.chipBus = kBusI2c;
    return o;
}

void send(Port& port, const std::vector<SerialWord>& words) {
    LineState lines;
    for (const SerialWord& w : words) loadWord(w, lines, port, 632);
    port.endUpdate();
}

void expectTheWords(const std::vector<I2cRegisterWrite>& got, const std::vector<SerialWord>& words,
                    const std::string& what) {
    ASSERT_EQ(got.size(), words.size()) << what;
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(got[i].address, kI2cDefaultAddress) << what << " write " << i;
        EXPECT_EQ(got[i].reg, words[i].i2cRegister) << what << " write " << i;
        EXPECT_EQ(got[i].bytes, words[i].i2cBytes) << what << " write " << i;
        EXPECT_EQ(got[i].problem, "") << what << " write " << i;
    }
}

std::vector<I2cRegisterWrite> writesOf(const Trace& t) { return i2cRegisterWrites(t.initial, t.writes); }

TEST(I2cRecording, RecordAppendsTheLevelsOfSclAndSdaOfEachWord) {
    TempDir dir;
    const std::string path = dir.file("i2c.bin");
    {
        auto port = openPort("record:" + path, onI2c());
        EXPECT_TRUE(port->takesWords());
        LineState lines;
        for (size_t i = 0; i < kWords.size(); ++i) {
            loadWord(kWords[i], lines, *port, 632);
            // In the file at the end of each word.
            expectTheWords(writesOf(readTrace(path)), {kWords.begin(), kWords.begin() + long(i) + 1},
                           "word " + std::to_string(i + 1));
        }
        port->endUpdate();
        EXPECT_EQ(port->status(), "");
    }
    const std::string first = readFile(path);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(uint8_t(first[0]), 0x18);  // the bus idle: SDA (Data, D4) and SCL (Clock, D3) high
    EXPECT_EQ(uint8_t(first[1]), 0x08);  // START: SDA low under a high SCL
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(uint8_t(first[i]) & ~0x18, 0) << "byte " << i;
    expectTheWords(writesOf(readTrace(path)), kWords, "one update");

    // A second run appends; the recording reads back as both.
    {
        auto port = openPort("record:" + path, onI2c());
        send(*port, {kWords[3]});
    }
    std::vector<SerialWord> both = kWords;
    both.push_back(kWords[3]);
    expectTheWords(writesOf(readTrace(path)), both, "two runs");
}

TEST(I2cRecording, VcdDumpsSclAndSdaAndReadsBackAsI2c) {
    TempDir dir;
    const std::string path = dir.file("i2c.vcd");
    {
        auto port = openPort("vcd:" + path, onI2c());
        EXPECT_TRUE(port->takesWords());
        LineState lines;
        loadWord(kWords[0], lines, *port, 632);
        expectTheWords(writesOf(readTrace(path)), {kWords[0]}, "one word");  // flushed at the word's end
        send(*port, {kWords.begin() + 1, kWords.end()});
        EXPECT_EQ(port->status(), "");
        send(*port, {kWords[4]});
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n$upscope $end"), std::string::npos)
        << text.substr(0, 400);
    for (const char* latched : {" Data ", " Clock ", " Enable ", " Trigg "}) {
        EXPECT_EQ(text.find(latched), std::string::npos) << latched;
    }
    EXPECT_NE(text.find("#0\n$dumpvars\n1c\n1d\n$end\n"), std::string::npos);  // idle: both high

    TraceReader reader(path);
    EXPECT_TRUE(reader.i2c());
    const Trace trace = readTrace(path);
    EXPECT_TRUE(trace.i2c);
    EXPECT_TRUE(trace.initial == i2cIdle());
    std::vector<SerialWord> all = kWords;
    all.push_back(kWords[4]);
    expectTheWords(writesOf(trace), all, "closed");
}

// sigrok-cli's I2C decoder finds the two wires by name and decodes the
// address and every byte written, each acknowledged.
TEST(I2cRecording, SigrokDecodesTheAddressAndBytesOfEachWrite) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed (Debian's sigrok-cli; scripts/prepare.sh test installs it)";
    }
    TempDir dir;
    const std::string path = dir.file("i2c.vcd");
    {
        auto port = openPort("vcd:" + path, onI2c());
        send(*port, kWords);
    }
    std::string want;
    for (const SerialWord& w : kWords) {
        want += "Start\nWrite\nAddress write: 60\nACK\n";  // the direction bit, then the address
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", w.i2cRegister);
        want += std::string("Data write: ") + hex + "\nACK\n";
        for (const uint8_t b : w.i2cBytes) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            want += std::string("Data write: ") + hex + "\nACK\n";
        }
        want += "Stop\n";
    }
    for (const char* input : {"vcd", "vcd:compress=1"}) {
        const std::string out = dir.file("sigrok.txt");
        const std::string command = std::string("sigrok-cli -I ") + input + " -i '" + path +
                                    "' -P i2c:scl=SCL:sda=SDA -A i2c=start:stop:ack:nack:address-write:data-write"
                                    " > '" + out + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << readFile(out);
        std::istringstream in(readFile(out));
        std::string got;
        for (std::string line; std::getline(in, line);) {
            const std::string prefix = "i2c-1: ";
            if (line.rfind(prefix, 0) == 0) got += line.substr(prefix.size()) + "\n";
        }
        EXPECT_EQ(got, want) << input;
    }
}

// The levels as a VCD of SCL and SDA, a write every 10 ns.
std::string vcdOf(const std::vector<LineLevels>& levels) {
    std::string vcd = "$timescale 1 ns $end\n$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n"
                      "$enddefinitions $end\n#0\n$dumpvars 1c 1d $end\n";
    LineLevels before = i2cIdle();
    unsigned long long t = 0;
    for (const LineLevels& l : levels) {
        vcd += "#" + std::to_string(t += 10) + "\n";
        if (l[Line::Clock] != before[Line::Clock]) vcd += l[Line::Clock] ? "1c\n" : "0c\n";
        if (l[Line::Data] != before[Line::Data]) vcd += l[Line::Data] ? "1d\n" : "0d\n";
        before = l;
    }
    return vcd + "#" + std::to_string(t + 10) + "\n";
}

std::string hexByte(unsigned v) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", v & 0xFF);
    return hex;
}

// The reader against sigrok's own I2C decoder on a bus of every kind of
// transaction: writes and reads to several addresses, repeated STARTs,
// bytes acknowledged and not, as a pseudo-random mix from a fixed seed.
TEST(I2cRecording, TheReaderAgreesWithSigrokOnAMixedBus) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed (Debian's sigrok-cli; scripts/prepare.sh test installs it)";
    }
    uint32_t seed = 27;
    const auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<LineLevels> levels;
    I2cLineWriter bus(levels);
    for (int i = 0; i < 40; ++i) {
        bus.start();
        const uint8_t address = next(4) == 0 ? uint8_t(next(128)) : kI2cDefaultAddress;
        const bool read = next(3) == 0;
        bus.byte(uint8_t(address << 1 | (read ? 1 : 0)), next(6) != 0);
        const uint32_t n = next(5);
        for (uint32_t k = 0; k < n; ++k) bus.byte(uint8_t(next(256)), next(5) != 0);
        if (next(4) != 0) bus.stop();  // otherwise the next START is a repeated one
    }
    bus.stop();

    // What sigrok prints of the transactions as this reader reads them.
    std::string want;
    bool repeated = false;
    for (const I2cTransaction& t : i2cTransactions(i2cIdle(), levels)) {
        want += repeated ? "Start repeat\n" : "Start\n";
        want += t.read ? "Read\n" : "Write\n";
        want += std::string(t.read ? "Address read: " : "Address write: ") + hexByte(t.address) + "\n";
        want += t.addressAcked ? "ACK\n" : "NACK\n";
        for (const I2cByte& b : t.bytes) {
            want += std::string(t.read ? "Data read: " : "Data write: ") + hexByte(b.value) + "\n";
            want += b.acked ? "ACK\n" : "NACK\n";
        }
        EXPECT_EQ(t.looseBits, 0);
        repeated = t.end == I2cTransaction::End::RepeatedStart;
        if (!repeated) want += "Stop\n";
    }

    TempDir dir;
    const std::string path = dir.file("bus.vcd");
    test::writeFile(path, vcdOf(levels));
    const std::string out = dir.file("sigrok.txt");
    const std::string command = "sigrok-cli -I vcd -i '" + path +
                                "' -P i2c:scl=SCL:sda=SDA -A i2c=start:repeat-start:stop:ack:nack:address-read:"
                                "address-write:data-read:data-write > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << readFile(out);
    std::istringstream in(readFile(out));
    std::string got;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("i2c-1: ", 0) == 0) got += line.substr(7) + "\n";
    }
    EXPECT_EQ(got, want);
}

// A port on I2C records register writes only; none takes them and drops
// them. Opened for the latched lines or SPI, all three take line levels as
// they always have.
TEST(I2cRecording, WhatEachBusMakesTheThreePortsTake) {
    TempDir dir;
    for (const std::string device : {"record:", "vcd:"}) {
        auto port = openPort(device + dir.file(device + "latched"), onI2c());
        SerialWord latched;
        latched.groups = {BitGroup{16, 2049.0f}};
        latched.count = 1;
        send(*port, {latched});
        EXPECT_EQ(port->status(), "this recording is of an I2C bus: a word of the latched lines cannot go on it")
            << device;
        send(*port, {kWords[0]});
        EXPECT_EQ(port->status(), "") << device;
    }
    auto none = openPort("none", onI2c());
    EXPECT_TRUE(none->takesWords());
    send(*none, kWords);
    EXPECT_EQ(none->status(), "");

    for (const unsigned bus : {unsigned(kBusLines), unsigned(kBusSpi)}) {
        PortOptions o;
        o.chipBus = bus;
        for (const std::string device : {"record:", "vcd:", "none"}) {
            const std::string name = device == "none" ? device : device + dir.file(device + std::to_string(bus));
            EXPECT_FALSE(openPort(name, o)->takesWords()) << device << " bus " << bus;
        }
    }
}

// The trace reader takes SCL and SDA in any case and with any identifiers,
// but not a dump that names both a latched line and the I2C wire on it.
TEST(I2cRecording, TheTraceReaderTakesForeignI2cDumpsAndRefusesAmbiguousOnes) {
    std::string vcd = "$timescale 1 us $end\n$var wire 1 ! sda $end\n$var wire 1 # Scl $end\n"
                      "$var wire 1 % other $end\n$enddefinitions $end\n#0 1! 1# 0%\n";
    unsigned long long t = 0;
    LineLevels before = i2cIdle();
    for (const LineLevels& l : i2cWriteLevels(0x60, 177, {0xAC})) {
        vcd += "#" + std::to_string(t += 5);
        if (l[Line::Data] != before[Line::Data]) vcd += std::string(" ") + (l[Line::Data] ? "1!" : "0!");
        if (l[Line::Clock] != before[Line::Clock]) vcd += std::string(" ") + (l[Line::Clock] ? "1#" : "0#");
        vcd += "\n";
        before = l;
    }
    const Trace trace = parseTrace(vcd);
    EXPECT_TRUE(trace.i2c);
    const std::vector<I2cRegisterWrite> w = writesOf(trace);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 177);
    EXPECT_EQ(w[0].bytes, std::vector<uint8_t>{0xAC});

    EXPECT_FALSE(parseTrace("$var wire 1 d Data $end $var wire 1 c Clock $end $var wire 1 e Enable $end\n#0 0d\n")
                     .i2c);
    try {
        parseTrace("$var wire 1 d Data $end $var wire 1 c Clock $end $var wire 1 e Enable $end "
                   "$var wire 1 s SDA $end\n#0 0d\n");
        FAIL();
    } catch (const TraceError& e) {
        EXPECT_STREQ(e.what(), "not a readable trace: the dump has wires named both Data and SDA: which one to read "
                               "cannot be told");
    }
    try {
        parseTrace("$var wire 1 s SDA $end\n#0 0s\n");
        FAIL();
    } catch (const TraceError& e) {
        EXPECT_STREQ(e.what(), "not a readable trace: the dump has no wires named Data, Clock and Enable (nor SCL "
                               "and SDA)");
    }
}

}  // namespace
}  // namespace rl
