/*
 * Checks parseMessage() by turning its result back into text: render() writes the commands that
 * were kept and then the error number, and expectAll() compares that with the string in each table
 * row. One string thus covers the entry chosen, the query flag, the parameter values and what was
 * kept before an error. Later tests look at what the text leaves out: the reason of an error, the
 * header as sent, the suffix flag and the list limit. The last two take a Number out of a FREQ
 * command with numberOf() and check its conversions to a scaled integer and to a double.
 */
#include "core/scpi/parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/scpi/command_table.h"
#include "core/scpi/errors.h"

namespace rl::scpi {

// How gtest shows an error that differs.
void PrintTo(const Error& e, std::ostream* os) { *os << e.code << " \"" << e.reason << "\""; }

namespace {

// A command's name in the tables below: its header notation without the
// optional nodes ("[SOURce:]FREQuency[:CW|:FIXed]" is "FREQuency").
std::string name(const CommandEntry& entry) {
    std::string out;
    int depth = 0;
    // The depth goes up before the append and down after it, so both brackets are dropped along
    // with what they enclose.
    for (char c : entry.header) {
        if (c == '[') ++depth;
        if (depth == 0) out += c;
        if (c == ']') --depth;
    }
    return out;
}

// 0.digits x 10^exponent written out as a plain decimal.
std::string plain(const Number& n) {
    // Zero has no digits, and returning here also drops its sign: "-0" is written as "0".
    if (n.digits.empty()) return "0";
    // Signed, because the exponent it is compared with can be negative.
    const auto len = static_cast<std::int64_t>(n.digits.size());
    std::string s;
    // Three places for the point: digits 25 with exponent 10 give 2500000000, with exponent 1 they
    // give 2.5, and digits 1 with exponent -2 give 0.001. No double is involved, so the expected
    // texts are exact to the last digit.
    if (n.exponent >= len) {
        s = n.digits + std::string(static_cast<std::size_t>(n.exponent - len), '0');
    } else if (n.exponent > 0) {
        s = n.digits.substr(0, static_cast<std::size_t>(n.exponent)) + "." +
            n.digits.substr(static_cast<std::size_t>(n.exponent));
    } else {
        s = "0." + std::string(static_cast<std::size_t>(-n.exponent), '0') + n.digits;
    }
    return n.negative ? "-" + s : s;
}

std::string render(const Param& p) {
    switch (p.kind) {
        case Param::Kind::Number: return plain(p.number);
        case Param::Kind::Word: return std::string(wordName(p.word));
        case Param::Kind::Boolean: return p.on ? "ON" : "OFF";
    }
    // Reached only by a kind outside the enumeration; the '?' then makes the comparison fail
    // visibly.
    return "?";
}

// The commands as "NAME[?] p1,p2" joined by " ; ", then " !CODE" for the
// error.
std::string render(const Message& m) {
    std::string out;
    for (const Command& c : m.commands) {
        if (!out.empty()) out += " ; ";
        out += name(*c.entry);
        if (c.query) out += '?';
        for (std::size_t i = 0; i < c.params.size(); ++i) {
            out += i == 0 ? " " : ",";
            out += render(c.params[i]);
        }
    }
    // Commands read before the error stay in the text, as in "*RST !-102". A message of which
    // nothing was kept gives "!-102" without the space.
    if (m.error) out += (out.empty() ? "!" : " !") + std::to_string(m.error->code);
    return out;
}

struct Case {
    // A std::string and not a char pointer, so that a row can hold a NUL byte; such a row must
    // give the length itself.
    std::string message;
    std::string parsed;
};

// A row that fails does not stop the ones after it, and the parser's reason is printed with it,
// since the expected text holds only the error number.
void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Message m = parseMessage(c.message);
        EXPECT_EQ(render(m), c.parsed) << "message: " << c.message
                                       << (m.error ? "\n  reason: " + m.error->reason : std::string());
    }
}

// The expected names leave out optional nodes, so all spellings of one header compare with the
// same text. A known header sent in a form its entry lacks, such as *RST? or SYST:ERR without '?',
// gets the same -113 as an unknown header.
TEST(ScpiParser, HeadersInLongAndShortFormAnyCaseWithOptionalNodes) {
    expectAll({
        {"FREQ 100MHZ", "FREQuency 100000000"},
        {"freq 100mhz", "FREQuency 100000000"},
        {"FREQUENCY 1.5E9", "FREQuency 1500000000"},
        {"SOUR:FREQ:CW 145.5 MHz", "FREQuency 145500000"},
        {"source:frequency:fixed 1e3khz", "FREQuency 1000000"},
        {":SOURce:FREQuency:CW 2.5GHZ", "FREQuency 2500000000"},
        {"Sour:Freq:Fix 1", "FREQuency 1"},
        {"FREQ:STEP:INCR 12.5KHZ", "FREQuency:STEP 12500"},
        {"FREQ:STEP DEF", "FREQuency:STEP DEFault"},
        {"POW 2DBM", "POWer 2"},
        {"SOUR:POW:LEV:IMM:AMPL -4 dbm", "POWer -4"},
        {"POW:AMPL 5", "POWer 5"},
        {"POWER:IMMEDIATE 2", "POWer 2"},
        {"OUTP ON", "OUTPut ON"},
        {"OUTPUT:STATE OFF", "OUTPut OFF"},
        {"INIT", "INITiate"},
        {"INIT:IMM", "INITiate"},
        {"TRIG:SEQ:SOUR BUS", "TRIGger:SOURce BUS"},
        {"trig:sour imm", "TRIGger:SOURce IMMediate"},
        {"STAT:OPER?", "STATus:OPERation?"},
        {"STAT:OPER:EVEN?", "STATus:OPERation?"},
        {"STATUS:QUESTIONABLE:CONDITION?", "STATus:QUEStionable:CONDition?"},
        {"SYST:ERR?", "SYSTem:ERRor?"},
        {"SYSTEM:ERROR:NEXT?", "SYSTem:ERRor?"},
        {"SYST:ERR:COUN?", "SYSTem:ERRor:COUNt?"},
        {"SYST:VERS?", "SYSTem:VERSion?"},
        {"*IDN?", "*IDN?"},
        {"*idn?", "*IDN?"},
        {"*ESE #B00100000", "*ESE 32"},
        {"*SRE #h20", "*SRE 32"},
        {"*ESE #Q40", "*ESE 32"},
        // Nothing between the short and the long form is a header.
        {"FREQU 1", "!-113"},
        {"FRE 1", "!-113"},
        {"SOURC:FREQ 1", "!-113"},
        {"FREQ:CWW 1", "!-113"},
        {"SOUR1:FREQ 1", "!-113"},
        {"*XYZ", "!-113"},
        {"A:B:C:D:E:F:G:H", "!-113"},
        // Command and query forms as the table has them.
        {"*IDN", "!-113"},
        {"*RST?", "!-113"},
        {"INIT?", "!-113"},
        {"SYST:ERR", "!-113"},
        {"LIST:POIN", "!-113"},
        {"STAT:PRES?", "!-113"},
    });
}

// "SYST:ERR?;ERR:COUN?" works because SYST:ERR leaves the path at SYST, under which ERR:COUN is
// then looked up. After SYST:ERR:NEXT? the path is SYST:ERR, so COUN? alone is enough.
// "STAT:OPER?;COND?" fails for the same reason: the path is STAT, and COND is not directly below
// it.
TEST(ScpiParser, PathRulesOfCompoundMessages) {
    expectAll({
        // After a header the path is the node of its last but one mnemonic.
        {"FREQ:STAR 100MHZ;STOP 200MHZ", "FREQuency:STARt 100000000 ; FREQuency:STOP 200000000"},
        {"SOUR:FREQ:STAR 1;STOP 2;CENT 3;SPAN 4",
         "FREQuency:STARt 1 ; FREQuency:STOP 2 ; FREQuency:CENTer 3 ; FREQuency:SPAN 4"},
        {"SWE:POIN 11;DWEL 0.1;SPAC LOG;DIR DOWN",
         "SWEep:POINts 11 ; SWEep:DWELl 0.1 ; SWEep:SPACing LOGarithmic ; SWEep:DIRection DOWN"},
        {"SYST:ERR:NEXT?;COUN?", "SYSTem:ERRor? ; SYSTem:ERRor:COUNt?"},
        {"SYST:ERR?;ERR:COUN?", "SYSTem:ERRor? ; SYSTem:ERRor:COUNt?"},
        {"STAT:OPER:ENAB 8;COND?;EVEN?",
         "STATus:OPERation:ENABle 8 ; STATus:OPERation:CONDition? ; STATus:OPERation?"},
        {"POW:AMPL 2;LEV 5", "POWer 2 ; POWer 5"},
        // ";:" goes back to the root.
        {"FREQ:STAR 100MHZ;:STOP 200MHZ", "FREQuency:STARt 100000000 !-113"},
        {"FREQ:STAR 1;:FREQ:STOP 2", "FREQuency:STARt 1 ; FREQuency:STOP 2"},
        {"SWE:POIN 5;:OUTP ON", "SWEep:POINts 5 ; OUTPut ON"},
        {"SWE:POIN 5;OUTP ON", "SWEep:POINts 5 !-113"},
        {"STAT:OPER?;COND?", "STATus:OPERation? !-113"},
        // A common command neither uses nor changes the path.
        {"FREQ:STAR 1;*RST;STOP 2", "FREQuency:STARt 1 ; *RST ; FREQuency:STOP 2"},
        {"FREQ:STAR 1;*OPC?;:OUTP?", "FREQuency:STARt 1 ; *OPC? ; OUTPut?"},
        // One mnemonic leaves the path where it was: at the root here, and
        // under the optional SOURce only when SOURce was sent.
        {"FREQ 1GHZ;POW 2;OUTP ON", "FREQuency 1000000000 ; POWer 2 ; OUTPut ON"},
        {"SOUR:FREQ 1;POW 2", "FREQuency 1 ; POWer 2"},
        {"SOUR:FREQ 1;OUTP ON", "FREQuency 1 !-113"},
        {"FREQ:STAR 1;STOP 2;STEP 3", "FREQuency:STARt 1 ; FREQuency:STOP 2 ; FREQuency:STEP 3"},
        // The path starts at the root in every message.
        {"STOP 2", "!-113"},
        // Several queries.
        {"FREQ?;:SWE:POIN?;*OPC?", "FREQuency? ; SWEep:POINts? ; *OPC?"},
    });
    // Each message on its own: the path of one does not carry over.
    EXPECT_EQ(render(parseMessage("FREQ:STAR 1")), "FREQuency:STARt 1");
    EXPECT_EQ(render(parseMessage("STOP 2")), "!-113");
}

TEST(ScpiParser, NumbersSuffixesAndWords) {
    expectAll({
        {"FREQ -4", "FREQuency -4"},
        {"FREQ +.5", "FREQuency 0.5"},
        {"FREQ 1.", "FREQuency 1"},
        {"FREQ 000100", "FREQuency 100"},
        {"FREQ -0", "FREQuency 0"},
        {"FREQ 0.000", "FREQuency 0"},
        {"FREQ 1.5e+9", "FREQuency 1500000000"},
        {"FREQ 15E-1 GHZ", "FREQuency 1500000000"},
        {"FREQ 1 E 3", "FREQuency 1000"},
        {"FREQ 1e-3", "FREQuency 0.001"},
        {"FREQ 145.500000125MHZ", "FREQuency 145500000.125"},
        // MHZ is megahertz in any case; MAHZ is megahertz too.
        {"FREQ 100 mHz", "FREQuency 100000000"},
        {"FREQ 100 MHZ", "FREQuency 100000000"},
        {"FREQ 2 MAHZ", "FREQuency 2000000"},
        {"FREQ 1 khz", "FREQuency 1000"},
        {"FREQ 3HZ", "FREQuency 3"},
        {"SWE:DWEL 100 us", "SWEep:DWELl 0.0001"},
        {"SWE:DWEL 2.5MS", "SWEep:DWELl 0.0025"},
        {"SWE:DWEL 1 S", "SWEep:DWELl 1"},
        {"FREQ MIN", "FREQuency MINimum"},
        {"FREQ maximum", "FREQuency MAXimum"},
        {"FREQ UP", "FREQuency UP"},
        {"FREQ down", "FREQuency DOWN"},
        {"FREQ? MIN", "FREQuency? MINimum"},
        {"FREQ?  max ", "FREQuency? MAXimum"},
        {"SWE:POIN? MAX", "SWEep:POINts? MAXimum"},
        {"FREQ:MODE SWE", "FREQuency:MODE SWEep"},
        {"FREQ:MODE fixed", "FREQuency:MODE FIXed"},
        {"FREQ:MODE LIST", "FREQuency:MODE LIST"},
        {"FREQ:MODE cw", "FREQuency:MODE CW"},
        {"SWE:SPAC LINEAR", "SWEep:SPACing LINear"},
        // A boolean: ON, OFF, or a number rounded half to even.
        {"OUTP 1", "OUTPut ON"},
        {"OUTP 0", "OUTPut OFF"},
        {"INIT:CONT 2", "INITiate:CONTinuous ON"},
        {"INIT:CONT 0.4", "INITiate:CONTinuous OFF"},
        {"INIT:CONT 0.5", "INITiate:CONTinuous OFF"},
        {"INIT:CONT 1.5", "INITiate:CONTinuous ON"},
        {"INIT:CONT -1", "INITiate:CONTinuous ON"},
        {"INIT:CONT 1E99", "INITiate:CONTinuous ON"},
        {"OUTP off", "OUTPut OFF"},
        // Lists.
        {"LIST:FREQ 1e8,2e8, 3e8", "LIST:FREQuency 100000000,200000000,300000000"},
        {"LIST:FREQ 100MHZ , 0.2GHZ", "LIST:FREQuency 100000000,200000000"},
        {"LIST:DWEL 1ms,2 MS,0.5", "LIST:DWELl 0.001,0.002,0.5"},
        {"SOUR:LIST:DWEL 0.1", "LIST:DWELl 0.1"},
        {"LIST:POIN?", "LIST:POINts?"},
    });
}

// One ';' may end a message, with or without white space after it. An empty unit before or between
// others is an error instead; ErrorNumbers has those cases.
TEST(ScpiParser, WhiteSpaceEmptyMessagesAndSeparators) {
    expectAll({
        {"", ""},
        {"   ", ""},
        {"\r", ""},
        {"FREQ 1\r", "FREQuency 1"},
        {"  FREQ\t100 MHZ ; FREQ?", "FREQuency 100000000 ; FREQuency?"},
        {"*RST;", "*RST"},
        {"*RST ; ", "*RST"},
        {"*CLS;*ESE 32;*ESE?", "*CLS ; *ESE 32 ; *ESE?"},
        {std::string("*RST;\0*CLS", 10), "*RST ; *CLS"},  // NUL is white space in IEEE 488.2
    });
}

// Each error number the parser gives, in the places it gives it.
TEST(ScpiParser, ErrorNumbers) {
    // Similar inputs differ by where they go wrong. A wrong suffix is -131 where the number takes
    // suffixes and -138 where it takes none. An unknown word is -141 where words are taken and
    // -104 in a list of numbers. A second value is -103 without a comma and -108 with one too
    // many. "1E" gives -131, because an E with neither sign nor digits after it is read as a
    // suffix, while "1E+" is a bad number, -121. Words of 13 letters are too long; QUESTIONABLE,
    // with 12, still reads.
    expectAll({
        {"FREQ$ 1", "!-101"},
        {"[SOUR:]FREQ 1", "!-101"},
        {"FREQ 1\xE2\x82\xAC", "!-101"},
        {"FREQ \x7F", "!-101"},
        {"FREQ::STAR 1", "!-102"},
        {"FREQ:", "!-102"},
        {"*RST;;*CLS", "*RST !-102"},
        {";*RST", "!-102"},
        {"1FREQ", "!-102"},
        {":*RST", "!-102"},
        {"*", "!-102"},
        {"FREQ 1,", "!-102"},
        {"LIST:FREQ 1,", "!-102"},
        {"LIST:FREQ 1,,2", "!-102"},
        {"FREQ ?", "!-102"},
        {"FREQ #X", "!-102"},
        {"FREQ 1 2", "!-103"},
        {"FREQ 1MHZ 2", "!-103"},
        {"FREQ MIN MAX", "!-103"},
        {"FREQ MIN(", "!-103"},
        {"FREQ \"1\"", "!-104"},
        {"FREQ '1'", "!-104"},
        {"FREQ (1)", "!-104"},
        {"FREQ #15abcde", "!-104"},
        {"SWE:SPAC 1", "!-104"},
        {"LIST:FREQ MIN", "!-104"},
        {"FREQ? 5", "!-104"},
        {"*RST 1", "!-108"},
        {"FREQ 1,2", "!-108"},
        {"LIST:POIN? 1", "!-108"},
        {"FREQ", "!-109"},
        {"FREQ:STAR", "!-109"},
        {"*ESE", "!-109"},
        {"LIST:FREQ", "!-109"},
        {"OUTP", "!-109"},
        {"FREQ,1", "!-111"},
        {"*RST*CLS", "!-111"},
        {"FREQ?MIN", "!-111"},
        {"FREQ\"x\"", "!-111"},
        {"FREQ??", "!-111"},
        {"FREQUENCYFREQUENCY 1", "!-112"},
        {"*ESE #H", "!-120"},
        {"*ESE #H10000000000000000", "!-120"},
        {"FREQ 1.2.3", "!-121"},
        {"FREQ 1-2", "!-121"},
        {"FREQ +", "!-121"},
        {"FREQ .", "!-121"},
        {"FREQ -MHZ", "!-121"},
        {"FREQ 1E+", "!-121"},
        {"FREQ 1E-MHZ", "!-121"},
        {"*ESE #B102", "!-121"},
        {"*ESE #HFG", "!-121"},
        {"FREQ 1E32001", "!-123"},
        {"FREQ 1E-32001", "!-123"},
        {"FREQ 10 S", "!-131"},
        {"FREQ 10 FOO", "!-131"},
        {"FREQ 1E", "!-131"},
        {"SWE:DWEL 1 HZ", "!-131"},
        {"POW 2 HZ", "!-131"},
        {"POW 2 DB", "!-131"},
        {"FREQ 1 MHZABCDEFGHIJ", "!-134"},
        {"SWE:POIN 5 HZ", "!-138"},
        {"OUTP 1 S", "!-138"},
        {"*ESE 1 S", "!-138"},
        {"SWE:SPAC FOO", "!-141"},
        {"FREQ FOO", "!-141"},
        {"FREQ? DEF", "!-141"},
        {"FREQ:MODE LISTS", "!-141"},
        {"TRIG:SOUR EXT", "!-141"},
        {"OUTP YES", "!-141"},
        {"SWE:SPAC ABCDEFGHIJKLM", "!-144"},
        {"FREQ \"abc", "!-151"},
        {"FREQ 'it''s", "!-151"},
    });
}

TEST(ScpiParser, DigitAndExponentLimits) {
    // 255 digits are the most a number may have. The zeros after the 1 count, so one more of them
    // gives -124.
    const std::string digits255 = "1" + std::string(254, '0');
    EXPECT_EQ(render(parseMessage("FREQ " + digits255)), "FREQuency " + digits255);
    EXPECT_EQ(render(parseMessage("FREQ " + digits255 + "0")), "!-124");
    // Leading zeros do not count, before or after the point.
    EXPECT_EQ(render(parseMessage("FREQ " + std::string(400, '0') + "7")), "FREQuency 7");
    // The 7 stands in the 401st decimal place, so E401 brings it back to exactly 7.
    EXPECT_EQ(render(parseMessage("FREQ 0." + std::string(400, '0') + "7E401")), "FREQuency 7");
    const Message big = parseMessage("FREQ 1E32000");
    ASSERT_FALSE(big.error);
    EXPECT_FALSE(big.commands[0].params[0].number.toDouble());
}

// Long messages of many units, long numbers and long runs of white space
// read whole (the server bounds a line; the parser does not need to).
TEST(ScpiParser, LongMessagesReadWhole) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "*CLS;";
    const Message m = parseMessage(many);
    EXPECT_FALSE(m.error);
    EXPECT_EQ(m.commands.size(), 100000u);
    // The exponent has 100000 digits and must be found too large without wrapping around. It is an
    // error even though the number itself is zero.
    EXPECT_EQ(render(parseMessage("FREQ " + std::string(1000000, '0') + std::string(100000, ' ') + "E" +
                                  std::string(100000, '9'))),
              "!-123");
    EXPECT_EQ(render(parseMessage("FREQ 5" + std::string(1000000, '\t') + "MHZ")), "FREQuency 5000000");
    // The second ':' already ends the parse with a syntax error; the white space before the header
    // does no harm.
    EXPECT_EQ(render(parseMessage(std::string(1000000, ' ') + "FREQ" + std::string(1000000, ':'))), "!-102");
}

TEST(ScpiParser, CommandsBeforeAnErrorAreKeptAndNothingAfterIt) {
    // FREQU stops the parse, so *RST is not reported although it is valid. A caller that runs the
    // commands kept has run FREQ by the time it sees the error.
    const Message m = parseMessage("FREQ 1GHZ;FREQU 2GHZ;*RST");
    ASSERT_EQ(m.commands.size(), 1u);
    EXPECT_EQ(m.commands[0].entry->id, CommandId::Frequency);
    ASSERT_TRUE(m.error);
    EXPECT_EQ(*m.error, (Error{err::kUndefinedHeader, "FREQU"}));
    // A unit with an error in its parameters is not kept either.
    const Message p = parseMessage("*CLS;LIST:FREQ 1,2,x;*RST");
    // The values 1 and 2 were good, but the x after them drops the whole LIST:FREQ unit, so a list
    // is never returned in part.
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_EQ(p.commands[0].entry->id, CommandId::Cls);
    EXPECT_EQ(p.error->code, err::kDataType);
}

TEST(ScpiParser, ReasonsNameTheHeaderAsSentAndWhatItTakes) {
    // The reasons quote the header in the client's own case and name what that entry takes: FREQ
    // offers UP and DOWN, FREQ:STAR does not. A byte outside ASCII is shown in hexadecimal, and
    // only the first one is named. Quoted text that is longer than 32 bytes is cut there and ends
    // in "...": A: to P: is 16 letters and 16 colons.
    const std::vector<std::pair<std::string, Error>> cases{
        {"freq:stat 1", {-113, "freq:stat"}},
        {"*IDN", {-113, "*IDN is a query only: *IDN?"}},
        {"INIT?", {-113, "INIT? has no query"}},
        {"FREQ:STAR", {-109, "FREQ:STAR takes a frequency (HZ, KHZ, MHZ, GHZ), MINimum or MAXimum"}},
        {"freq 10 s", {-131, "s: freq takes a frequency (HZ, KHZ, MHZ, GHZ), MINimum, MAXimum, UP or DOWN"}},
        {"SWE:SPAC LIN1", {-141, "LIN1: SWE:SPAC takes LINear or LOGarithmic"}},
        {"FREQ? 5", {-104, "FREQ? takes MINimum or MAXimum, or nothing"}},
        {"OUTP 1 S", {-138, "S: OUTP takes ON, OFF, 1 or 0"}},
        {"LIST:FREQ MIN", {-104, "LIST:FREQ takes 1 to 4096 frequencies (HZ, KHZ, MHZ, GHZ)"}},
        {"*RST 1", {-108, "*RST takes no parameter"}},
        {"FREQ$", {-101, "'$'"}},
        {"FREQ \xC3\xA9", {-101, "byte 0xC3"}},
        {"FREQ 1 2", {-103, "'2' where ',' or ';' follows a parameter"}},
        // The client's text is quoted up to 32 bytes.
        {"A:B:C:D:E:F:G:H:I:J:K:L:M:N:O:P:Q:R 1", {-113, "A:B:C:D:E:F:G:H:I:J:K:L:M:N:O:P:..."}},
        {"FREQUENCYFREQUENCYFREQUENCYFREQUENCY", {-112, "FREQUENCYFREQUENCYFREQUENCYFREQU..."}},
        {"FREQ 1 MHZMHZMHZMHZMHZMHZMHZMHZMHZMHZMHZ", {-134, "MHZMHZMHZMHZMHZMHZMHZMHZMHZMHZMH..."}},
    };
    for (const auto& [message, error] : cases) {
        const Message m = parseMessage(message);
        ASSERT_TRUE(m.error) << message;
        EXPECT_EQ(*m.error, error) << message;
    }
}

TEST(ScpiParser, ListsUpToTheirLimit) {
    std::string full = "LIST:FREQ 1";
    // The list starts with 1 and goes on from 2, so the value at index k is k + 1.
    for (int i = 2; i <= kMaxListPoints; ++i) full += "," + std::to_string(i);
    const Message m = parseMessage(full);
    ASSERT_FALSE(m.error);
    ASSERT_EQ(m.commands[0].params.size(), kMaxListPoints);
    // This index, the value and the "at most 4096" below are written out, so they must change
    // together with kMaxListPoints.
    EXPECT_EQ(plain(m.commands[0].params[4095].number), "4096");
    // One value too many drops the whole unit, not just the extra value, and the *RST behind it is
    // not read.
    const Message over = parseMessage(full + ",1;*RST");
    ASSERT_TRUE(over.error);
    EXPECT_EQ(*over.error, (Error{err::kParameterNotAllowed, "LIST:FREQ takes at most 4096 values"}));
    EXPECT_TRUE(over.commands.empty());
}

// The header is kept as typed, with its '?' or leading ':', and is not completed from the path:
// STOP stays STOP although it was found under FREQ. The value is already scaled to the base unit,
// so the suffixed flag is the only thing that tells 5MHZ from 5000000.
TEST(ScpiParser, TheHeaderAsSentAndTheSuffixFlag) {
    const Message m = parseMessage("freq:star? ;STOP 5MHZ;:FREQ 7");
    ASSERT_FALSE(m.error);
    ASSERT_EQ(m.commands.size(), 3u);
    EXPECT_EQ(m.commands[0].header, "freq:star?");
    EXPECT_TRUE(m.commands[0].query);
    EXPECT_EQ(m.commands[1].header, "STOP");
    EXPECT_FALSE(m.commands[1].query);
    EXPECT_TRUE(m.commands[1].params[0].number.suffixed);
    EXPECT_EQ(m.commands[2].header, ":FREQ");
    EXPECT_FALSE(m.commands[2].params[0].number.suffixed);
}

// FREQ serves as the carrier because it takes signs and frequency suffixes. A text that does not
// parse is reported and gives an empty Number, so the rows after it still run; ASSERT_FALSE cannot
// be used in a function that returns a value.
Number numberOf(const std::string& text) {
    const Message m = parseMessage("FREQ " + text);
    EXPECT_FALSE(m.error) << text;
    return m.error ? Number{} : m.commands.at(0).params.at(0).number;
}

// scaled(places) is the value times 10^places, rounded once from the decimal digits. With 3 places
// 0.0025 becomes 2.5 and goes to the even 2, while 0.00250001 becomes 2.50001 and goes to 3. The
// range is checked after rounding: 9223372036854775807.5 goes to the even ...808, which does not
// fit, so there is no value. The same digits with a minus sign and no fraction just fit.
TEST(ScpiNumber, ScaledRoundsTheExactValueHalfToEven) {
    struct Row {
        std::string text;
        int places;
        std::optional<std::int64_t> value;
    };
    const std::vector<Row> rows{
        {"145.5000005MHZ", 3, 145500000500},
        {"145.50000012500MHZ", 3, 145500000125},
        {"0.0005", 3, 0},
        {"0.0015", 3, 2},
        {"0.0025", 3, 2},
        {"0.00250001", 3, 3},
        {"0.0004999", 3, 0},
        {"-0.0015", 3, -2},
        {"-0.0025", 3, -2},
        {"0.5", 0, 0},
        {"1.5", 0, 2},
        {"2.5", 0, 2},
        {"1e-40", 0, 0},
        {"0.1", 6, 100000},
        {"9223372036854775807", 0, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0, std::nullopt},
        {"9223372036854775807.5", 0, std::nullopt},
        {"-9223372036854775808", 0, std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", 0, std::nullopt},
        {"1E19", 0, std::nullopt},
        {"1E18", 0, 1000000000000000000},
        {"0", 3, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(numberOf(r.text).scaled(r.places), r.value) << r.text << " " << r.places;
}

TEST(ScpiNumber, ToDoubleIsCorrectlyRounded) {
    EXPECT_EQ(numberOf("1.5E9").toDouble(), 1.5e9);
    EXPECT_EQ(numberOf("0.1").toDouble(), 0.1);
    EXPECT_EQ(numberOf("145.5MHZ").toDouble(), 145.5e6);
    EXPECT_EQ(numberOf("-4").toDouble(), -4.0);
    EXPECT_EQ(numberOf("0").toDouble(), 0.0);
    // Halfway between 1 and the next double, and a little above it.
    EXPECT_EQ(numberOf("1.00000000000000011102230246251565404236316680908203125").toDouble(), 1.0);
    // The last digit alone lifts the value off the tie at 1 + 2^-53, so every digit must count:
    // the result is then 1 + 2^-52 instead of the even 1.
    EXPECT_EQ(numberOf("1.00000000000000011102230246251565404236316680908203126").toDouble(),
              1.0000000000000002);
    EXPECT_EQ(numberOf("1E308").toDouble(), 1e308);
    // The two ends differ: a value too large for a double gives nothing, while one too small gives
    // 0.
    EXPECT_FALSE(numberOf("1E309").toDouble());
    EXPECT_EQ(numberOf("1E-400").toDouble(), 0.0);
}

}  // namespace
}  // namespace rl::scpi
