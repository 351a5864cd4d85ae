// The rig protocol engine, fed as a client would feed it, over the program's
// real operations and an in-memory port.
#include "net/rig_session.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "net/memory_rig.h"
#include "ports/none.h"
#include "ports/record_vcd.h"

namespace rl {
namespace {

using test::Rig;

std::string ask(RigSession& session, std::string_view bytes) {
    session.feed(bytes);
    std::string out;
    session.answer(out);
    return out;
}

std::string ask(Rig& rig, std::string_view bytes) {
    RigSession session(rig.target);
    return ask(session, bytes);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Every command in its plain, long and extended forms, byte for byte. Where
// the dummy rig of rigctld 4.5 answers the same command, the layout is the
// one it was seen to send (values are this rig's: the default settings make
// 500000007 Hz, FM with passband 0).
TEST(RigProtocol, RepliesByteForByte) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"f\n", "500000007\n"},
        {"\\get_freq\n", "500000007\n"},
        {"+f\n", "get_freq:\nFrequency: 500000007\nRPRT 0\n"},
        {";f\n", "get_freq:;Frequency: 500000007;RPRT 0\n"},
        {"|\\get_freq\n", "get_freq:|Frequency: 500000007|RPRT 0\n"},
        {",f\n", "get_freq:,Frequency: 500000007,RPRT 0\n"},
        {"+ f\n", "get_freq:\nFrequency: 500000007\nRPRT 0\n"},
        {"F 435000000\n", "RPRT 0\n"},
        {"\\set_freq 435000000\n", "RPRT 0\n"},
        {"+F 435000000.000000\n", "set_freq: 435000000.000000\nRPRT 0\n"},
        {";F  435000000\n", "set_freq: 435000000;RPRT 0\n"},
        {"|\\set_freq 4.35e8\n", "set_freq: 4.35e8|RPRT 0\n"},
        {"F435000000\n", "RPRT 0\n"},
        {"\\chk_vfo\n", "0\n"},
        {"+\\chk_vfo\n", "ChkVFO: 0\n"},
        {";\\chk_vfo\n", "ChkVFO: 0\n\n"},
        {"v\n", "VFOA\n"},
        {"\\get_vfo\n", "VFOA\n"},
        {"+v\n", "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
        {";v\n", "get_vfo:;VFO: VFOA;RPRT 0\n"},
        {"V VFOA\n", "RPRT 0\n"},
        {"V currVFO\n", "RPRT 0\n"},
        {"+\\set_vfo VFOA\n", "set_vfo: VFOA\nRPRT 0\n"},
        {"V VFOB\n", "RPRT -11\n"},
        {"V foo\n", "RPRT -1\n"},
        {"+V foo\n", "set_vfo: foo\nRPRT -1\n"},
        {"s\n", "0\nVFOA\n"},
        {"+\\get_split_vfo\n", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n"},
        {";s\n", "get_split_vfo:;Split: 0;TX VFO: VFOA;RPRT 0\n"},
        {"S 0 VFOA\n", "RPRT 0\n"},
        {"+S 0 VFOA\n", "set_split_vfo: 0 VFOA\nRPRT 0\n"},
        {"S 1 VFOB\n", "RPRT -11\n"},
        {"S x VFOA\n", "RPRT -1\n"},
        {"m\n", "FM\n0\n"},
        {"+m\n", "get_mode:\nMode: FM\nPassband: 0\nRPRT 0\n"},
        {";\\get_mode\n", "get_mode:;Mode: FM;Passband: 0;RPRT 0\n"},
        {"M FM 0\n", "RPRT 0\n"},
        {"+M FM 0\n", "set_mode: FM 0\nRPRT 0\n"},
        {"M USB 2400\n", "RPRT -11\n"},
        {"M FM wide\n", "RPRT -1\n"},
        {"t\n", "0\n"},
        {"+t\n", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {"T 0\n", "RPRT 0\n"},
        {"+T 1\n", "set_ptt: 1\nRPRT -11\n"},
        {"T 7\n", "RPRT -1\n"},
        {"\\get_lock_mode\n", "0\nRPRT 0\n"},
        {"+\\get_lock_mode\n", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
        {";\\get_lock_mode\n", "get_lock_mode:;Locked: 0\nRPRT 0\n"},
        {"\\set_lock_mode 0\n", "RPRT 0\n"},
        {"+\\set_lock_mode 0\n", "set_lock_mode: 0\nRPRT 0\n"},
        {";\\set_lock_mode 1\n", "set_lock_mode: 1;RPRT -11\n"},
        {"\\set_lock_mode 2\n", "RPRT -1\n"},
        {"_\n", "Ravelock " RAVELOCK_VERSION " PLL synthesizer with one VFO in FM and no transmitter\n"},
        {"\\get_info\n", "Ravelock " RAVELOCK_VERSION " PLL synthesizer with one VFO in FM and no transmitter\n"},
        {"+_\n", "get_info:\nInfo: Ravelock " RAVELOCK_VERSION " PLL synthesizer with one VFO in FM and no transmitter\nRPRT 0\n"},
        {"\\set_vfo_opt 0\n", "RPRT 0\n"},
        {"+\\set_vfo_opt 0\n", "set_vfo_opt: 0\nRPRT 0\n"},
        {"\\set_vfo_opt 2\n", "RPRT -1\n"},
        {"V Main\n", "RPRT 0\n"},
        {"V RX\n", "RPRT 0\n"},
        {"V Sub\n", "RPRT -11\n"},
        {"\\get_powerstat\n", "1\n"},
        {"+\\get_powerstat\n", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {";\\get_powerstat\n", "get_powerstat:;Power Status: 1\nRPRT 0\n"},
        // What a synthesizer lacks, with its arguments taken along.
        {"\\set_powerstat 0\n", "RPRT -11\n"},
        {"+\\get_level STRENGTH\n", "get_level:\nRPRT -11\n"},
        {"J 100\n", "RPRT -11\n"},
        {"\\quit\n", "RPRT -11\n"},
        {"\xc3\xa9\n", "RPRT -11\n"},
        // A missing argument is refused at the line end.
        {"F\n", "RPRT -1\n"},
        {"+F\n", "set_freq:\nRPRT -1\n"},
        {"S 0\n", "RPRT -1\n"},
        // Several commands on one line, blanks and CR around them.
        {"f v\n", "500000007\nVFOA\n"},
        {"fv\n", "500000007\nVFOA\n"},
        {"  f\r\n", "500000007\n"},
        {"\n", ""},
        {"+\n", ""},
        {"# f\n", ""},
        {"f # v\n", "500000007\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        RigSession session(rig.target);
        EXPECT_EQ(ask(session, c.in), c.out) << c.in;
        EXPECT_FALSE(session.closing()) << c.in;
    }
}

TEST(RigProtocol, QuitAnswersAndCloses) {
    for (const char* in : {"q\n", "Q\n", "+q\n", ";q\n"}) {
        Rig rig;
        RigSession session(rig.target);
        EXPECT_EQ(ask(session, std::string(in) + "f\n"), "RPRT 0\n") << in;
        EXPECT_TRUE(session.closing()) << in;
        EXPECT_EQ(ask(session, "f\n"), "") << in;
    }
}

// Each command on a line gets exactly one reply, its arguments taken from
// the same line. An argument that does not parse, or a word that is no
// command, is answered and ends the line; a value refused after it parsed
// does not.
TEST(RigProtocol, OneReplyPerCommand) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"F VFOA 435000000\n", "RPRT -1\n"},  // as a client in VFO mode sends it, outside VFO mode
        {"f f v\n", "500000007\n500000007\nVFOA\n"},
        {"F 435000000 f\n", "RPRT 0\n435000006\n"},
        {"+F 435000000 +f\n", "set_freq: 435000000\nRPRT 0\nget_freq:\nFrequency: 435000006\nRPRT 0\n"},
        {"F abc f\n", "RPRT -1\n"},
        {"F 145500000 f\n", "RPRT -1\n500000007\n"},
        {"T x f\n", "RPRT -1\n"},
        {"T 7 f\n", "RPRT -1\n500000007\n"},
        {"M FM wide v\n", "RPRT -1\n"},
        {"M USB 2400 v\n", "RPRT -11\nVFOA\n"},
        {"V foo v\n", "RPRT -1\n"},
        {"V VFOB v\n", "RPRT -11\nVFOA\n"},
        {"S 0 foo v\n", "RPRT -1\n"},
        {"S 1 VFOB v\n", "RPRT -11\nVFOA\n"},
        {"\\set_lock_mode x f\n", "RPRT -1\n"},
        {"\\set_vfo_opt on \\chk_vfo\n", "RPRT -1\n"},
        {"x f\n", "RPRT -11\n"},
        {"\\foo f\n", "RPRT -11\n"},
        {"f x f\n", "500000007\nRPRT -11\n"},
        // Arguments never come from the next line.
        {"F\n435000000\n", "RPRT -1\nRPRT -11\n"},
        {"f\nv\n", "500000007\nVFOA\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(ask(rig, c.in), c.out) << c.in;
    }
    // Nothing was loaded by a line that ended early.
    Rig rig;
    EXPECT_EQ(ask(rig, "F VFOA 435000000\nF abc 435000000\n"), "RPRT -1\nRPRT -1\n");
    EXPECT_TRUE(rig.port.bytes.empty());
    EXPECT_EQ(rig.settings.fs, 500.0);
}

// \set_vfo_opt 1 puts this connection in VFO mode: the commands that act on
// a VFO take its name first. The one VFO goes by VFOA, currVFO, VFO, Main,
// RX and TX; any other VFO is refused and changes nothing.
TEST(RigProtocol, VfoModeTakesTheVfoFirst) {
    Rig rig;
    RigSession session(rig.target);
    EXPECT_EQ(ask(session, "\\chk_vfo\n\\set_vfo_opt 1\n\\chk_vfo\n+\\chk_vfo\n"), "0\nRPRT 0\n1\nChkVFO: 1\n");
    EXPECT_EQ(ask(session, "F VFOA 435000000\n"), "RPRT 0\n");
    EXPECT_EQ(rig.settings.fs, 435.0);
    for (const char* vfo : {"VFOA", "currVFO", "VFO", "Main", "RX", "TX"}) {
        EXPECT_EQ(ask(session, std::string("f ") + vfo + "\n"), "435000006\n") << vfo;
    }
    const size_t loaded = rig.port.bytes.size();
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"+F Main 435000000\n", "set_freq: Main 435000000\nRPRT 0\n"},
        {"+f VFOA\n", "get_freq: VFOA\nFrequency: 435000006\nRPRT 0\n"},
        {";f currVFO\n", "get_freq: currVFO;Frequency: 435000006;RPRT 0\n"},
        {"m VFOA\n", "FM\n0\n"},
        {"M VFOA FM 0\n", "RPRT 0\n"},
        {"s VFOA\n", "0\nVFOA\n"},
        {"S VFOA 0 VFOA\n", "RPRT 0\n"},
        {"t VFOA\n", "0\n"},
        {"T VFOA 0\n", "RPRT 0\n"},
        // The commands that name no VFO are as before.
        {"v\n", "VFOA\n"},
        {"V VFOA\n", "RPRT 0\n"},
        {"\\get_powerstat\n", "1\n"},
        {"\\get_lock_mode\n", "0\nRPRT 0\n"},
        {"\\set_lock_mode 0\n", "RPRT 0\n"},
        // Another VFO: refused; a word that names none ends the line.
        {"F VFOB 440000000 f VFOA\n", "RPRT -1\n435000006\n"},
        {"+F Sub 440000000\n", "set_freq: Sub 440000000\nRPRT -1\n"},
        {"f VFOB\n", "RPRT -1\n"},
        {"+m Sub\n", "get_mode: Sub\nRPRT -1\n"},
        {"F foo 440000000 f VFOA\n", "RPRT -1\n"},
        // Without the VFO a command is short of an argument.
        {"F 440000000\n", "RPRT -1\n"},
        {"f\n", "RPRT -1\n"},
        {"f f v\n", "RPRT -1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(session, c.in), c.out) << c.in;
    EXPECT_EQ(rig.settings.fs, 435.0);
    EXPECT_EQ(rig.port.bytes.size(), 2 * loaded);  // only the set through Main loaded

    // Each connection has its own mode.
    RigSession other(rig.target);
    EXPECT_EQ(ask(other, "\\chk_vfo\nf\n"), "0\n435000006\n");
    EXPECT_EQ(ask(session, "\\set_vfo_opt 0\n\\chk_vfo\nf\n"), "RPRT 0\n0\n435000006\n");
}

// CR, LF and CR LF each end a line, as rigctld reads them; a CR LF is one
// line end however it arrives.
TEST(RigProtocol, CrLfAndCrLfEndLines) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"f\rf\r", "500000007\n500000007\n"},
        {"f\r\nv\r\n", "500000007\nVFOA\n"},
        {"f\n\rv\r\r\n", "500000007\nVFOA\n"},
        {"F 435000000\rf\r", "RPRT 0\n435000006\n"},
        {"F\r435000000\r", "RPRT -1\nRPRT -11\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(ask(rig, c.in), c.out) << c.in;
    }
    // The LF of a CR LF that comes apart from its CR is not a line of its
    // own: nothing waits, and one line a call stays one line.
    Rig rig;
    RigSession session(rig.target);
    session.feed("f\r");
    EXPECT_TRUE(session.waiting());
    std::string out;
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\n");
    EXPECT_FALSE(session.waiting());
    session.feed("\n");
    EXPECT_FALSE(session.waiting());
    session.feed("v\r\nf\r\n");
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\nVFOA\n");
    EXPECT_TRUE(session.waiting());
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\nVFOA\n500000007\n");
    EXPECT_FALSE(session.waiting());
    EXPECT_EQ(session.pendingInput(), 0u);
    // A line ended by CR alone is bounded like any other.
    Rig big;
    RigSession bounded(big.target);
    EXPECT_EQ(ask(bounded, "f" + std::string(kMaxLineBytes, ' ') + "\r"), "RPRT -8\n");
    EXPECT_TRUE(bounded.closing());
}

// When the port says the divider word did not reach it, a set answers
// Hamlib's I/O error after the update has been made and shown, as the
// keyboard's would be; a get then reports what the numbers make. The port
// that writes nothing counts as reached.
TEST(RigProtocol, ASetThePortDidNotTakeIsAnIoError) {
    RecordPort full("/dev/full");
    Rig rig(&full);
    const int shown = rig.display.statusShown;
    EXPECT_NE(rig.display.portStatus, "");
    RigSession session(rig.target);
    EXPECT_EQ(ask(session, "F 435000000\n"), "RPRT -6\n");
    EXPECT_EQ(rig.settings.fs, 435.0);
    EXPECT_EQ(rig.display.statusShown, shown + 1);
    EXPECT_EQ(rig.display.portStatus, "write to /dev/full failed: No space left on device");
    EXPECT_EQ(rig.display.shownFsact, rig.ops.chip().madeMHz());
    EXPECT_EQ(ask(session, "f\n"), "435000006\n");
    EXPECT_EQ(ask(session, "+F 440000000 f\n"), "set_freq: 440000000\nRPRT -6\n440000007\n");
    // What is refused before the update is refused as before.
    EXPECT_EQ(ask(session, "F 145500000\n"), "RPRT -1\n");
    {
        Operations::KeyboardOwnership owned(rig.ops);
        EXPECT_EQ(ask(session, "F 435000000\n"), "RPRT -9\n");
    }

    NullPort none;
    Rig nowhere(&none);
    EXPECT_EQ(ask(nowhere, "F 435000000\n"), "RPRT 0\n");
    EXPECT_EQ(nowhere.display.portStatus, "");
}

// A set is an entry of fs: the full update loads both words, and a get then
// reports the frequency the loaded numbers make.
TEST(RigProtocol, SetLoadsTheChipAndGetReportsTheFrequencyMade) {
    Rig rig;
    RigSession session(rig.target);
    EXPECT_EQ(ask(session, "F 435000000.000000\n"), "RPRT 0\n");
    EXPECT_EQ(rig.settings.fs, 435.0);
    const ChipModel chip = rig.chip();
    ASSERT_EQ(chip.words().size(), 2u);
    EXPECT_EQ(chip.words()[0].kind, WordKind::Reference);
    EXPECT_EQ(chip.R(), 1024);
    EXPECT_EQ(chip.N(), 271);
    EXPECT_EQ(chip.A(), 112);
    EXPECT_TRUE(chip.breaches().empty());
    // fo is 12.8 held in single precision, so 435 MHz comes out 6.5 Hz high.
    EXPECT_EQ(ask(session, "f\n"), "435000006\n");
    EXPECT_EQ(ask(session, "+\\get_freq\n"), "get_freq:\nFrequency: 435000006\nRPRT 0\n");

    // The low edge of the gap-free span: N = 127 with A = 0 is taken.
    EXPECT_EQ(ask(session, "F 203200004\n"), "RPRT 0\n");
    EXPECT_EQ(rig.chip().N(), 127);
    EXPECT_EQ(rig.chip().A(), 0);
}

// A value that does not parse, is not finite or gives numbers outside the
// chip's ranges is refused, and neither the settings nor the chip change.
TEST(RigProtocol, RefusedSetsChangeNothing) {
    const char* refused[] = {
        "nan",       "NaN",         "inf",     "-inf",       "1e400",  // not finite
        "abc",       "435e6x",      "0x",      "--5",        "435,0",  // not a number
        "145500000",                                                    // A = 120 above N = 90
        "203190000",                                                    // N = 126, A = 127 above it
        "100000",                                                       // N = 0
        "0",         "-435000000",                                      // N below 16
        "4000000000",                                                   // N above 2047
        "1e12",                                                         // N beyond 16 bits: Overflow
    };
    for (const char* value : refused) {
        Rig rig;
        const Settings before = rig.settings;
        EXPECT_EQ(ask(rig, std::string("F ") + value + "\n"), "RPRT -1\n") << value;
        EXPECT_EQ(ask(rig, std::string("+F ") + value + "\n"), std::string("set_freq: ") + value + "\nRPRT -1\n")
            << value;
        EXPECT_EQ(rig.settings.fs, before.fs) << value;
        EXPECT_TRUE(rig.port.bytes.empty()) << value;
        EXPECT_EQ(ask(rig, "f\n"), "500000007\n") << value;
    }
}

// While the keyboard owns the program a set is refused as busy and a get is
// still answered.
TEST(RigProtocol, SetWhileTheKeyboardOwnsTheProgramIsBusy) {
    Rig rig;
    RigSession session(rig.target);
    {
        Operations::KeyboardOwnership owned(rig.ops);
        EXPECT_EQ(ask(session, "F 435000000\n"), "RPRT -9\n");
        EXPECT_EQ(ask(session, "+F 435000000\n"), "set_freq: 435000000\nRPRT -9\n");
        EXPECT_EQ(ask(session, "f\n"), "500000007\n");
        EXPECT_TRUE(rig.port.bytes.empty());
        EXPECT_EQ(rig.settings.fs, 500.0);
    }
    EXPECT_EQ(ask(session, "F 435000000\n"), "RPRT 0\n");
}

// What breaks the protocol gets RPRT -8 and the connection closed; the lines
// before it are answered first.
TEST(RigProtocol, BadInputIsAProtocolErrorThatCloses) {
    const std::string longest = "f" + std::string(kMaxLineBytes - 1, ' ');
    struct Case {
        std::string in;
        std::string out;
        bool closes;
    } cases[] = {
        {longest + "\n", "500000007\n", false},                  // 4096 bytes: still a line
        {longest + " \n", "RPRT -8\n", true},                    // 4097 bytes
        {"f\n" + std::string(kMaxLineBytes + 1, 'x'), "500000007\nRPRT -8\n", true},  // no line end yet
        {"f\n" + std::string(kMaxLineBytes, 'x'), "500000007\n", false},              // may still end in time
        {std::string("f\0\n", 3), "RPRT -8\n", true},
        {std::string("v\nF 4\0", 6), "VFOA\nRPRT -8\n", true},  // a NUL before the line end
        {"f \xff\n", "RPRT -8\n", true},
        {"\xc0\xaf\n", "RPRT -8\n", true},            // overlong '/'
        {"\xe0\x80\xaf\n", "RPRT -8\n", true},        // overlong, three bytes
        {"\xed\xa0\x80\n", "RPRT -8\n", true},        // a surrogate
        {"\xf4\x90\x80\x80\n", "RPRT -8\n", true},    // above U+10FFFF
        {"\xe2\x82\n", "RPRT -8\n", true},            // cut short
        {"\x80\n", "RPRT -8\n", true},                // a continuation byte alone
        {"\xe2\x82\xac\n", "RPRT -11\n", false},      // the euro sign: UTF-8, but no command
    };
    for (const Case& c : cases) {
        Rig rig;
        RigSession session(rig.target);
        EXPECT_EQ(ask(session, c.in), c.out) << c.in.size();
        EXPECT_EQ(session.closing(), c.closes) << c.in.size();
        if (c.closes) {
            EXPECT_EQ(ask(session, "f\n"), "") << c.in.size();
        }
        EXPECT_TRUE(rig.port.bytes.empty());
    }
}

// A line may come in pieces of any size; a piece with a bad byte is refused
// before its line end.
TEST(RigProtocol, LinesSplitAnywhereGiveTheSameReplies) {
    const std::string script = "+F 435000000\nf\n;\\chk_vfo\n\\dump_state\nv\n";
    Rig whole;
    const std::string expected = ask(whole, script);
    for (size_t piece : {1u, 2u, 3u, 7u}) {
        Rig rig;
        RigSession session(rig.target);
        std::string got;
        for (size_t i = 0; i < script.size(); i += piece) got += ask(session, script.substr(i, piece));
        EXPECT_EQ(got, expected) << piece;
    }
    Rig rig;
    RigSession session(rig.target);
    EXPECT_EQ(ask(session, "+F 4350"), "");
    EXPECT_EQ(ask(session, std::string("\0", 1)), "RPRT -8\n");
}

// When the client ends its input, the complete lines are answered and an
// unfinished one, which may be short of digits, is not carried out.
TEST(RigProtocol, EndOfInputAnswersCompleteLinesOnly) {
    Rig rig;
    RigSession session(rig.target);
    session.feed("v\nF 43");
    std::string out;
    session.answer(out);
    EXPECT_EQ(out, "VFOA\n");
    EXPECT_FALSE(session.closing());
    session.endOfInput();
    session.answer(out);
    EXPECT_EQ(out, "VFOA\n");
    EXPECT_TRUE(session.closing());
    EXPECT_TRUE(rig.port.bytes.empty());
}

// With a limit on what may wait to be sent, the answers stop early and go on
// where they stopped; together they are the same bytes.
TEST(RigProtocol, OutputLimitHoldsCommandsBackWithoutLosingAny) {
    std::string script;
    for (int i = 0; i < 100; ++i) script += "1\nf\n";
    // Lines of many commands are held back between their commands.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 40; ++j) script += "1 ";
        script += "\n";
        for (int j = 0; j < 1000; ++j) script += "f ";
        script += "\n";
    }
    Rig whole;
    const std::string expected = ask(whole, script);

    Rig rig;
    RigSession session(rig.target);
    session.feed(script);
    std::string sent;
    size_t rounds = 0;
    for (;;) {
        std::string out;
        session.answer(out, 4096);
        if (out.empty()) break;
        // Never more than the limit plus the reply that crossed it.
        EXPECT_LT(out.size(), 4096u + 2048u);
        sent += out;
        ++rounds;
    }
    EXPECT_GT(rounds, 10u);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(session.pendingInput(), 0u);
}

// Asked for one line at a time, the session carries out the rest of the
// line in progress, then one more line, and says whether more waits.
TEST(RigProtocol, OneLineAtATimeInOrder) {
    Rig rig;
    RigSession session(rig.target);
    session.feed("f\nf v\nf");
    EXPECT_TRUE(session.waiting());
    std::string out;
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\n");
    EXPECT_TRUE(session.waiting());
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\n500000007\nVFOA\n");
    EXPECT_FALSE(session.waiting()) << "an unfinished line does not wait";
    session.feed("\n");
    EXPECT_TRUE(session.waiting());
    session.answer(out, SIZE_MAX, 1);
    EXPECT_EQ(out, "500000007\n500000007\nVFOA\n500000007\n");
    EXPECT_FALSE(session.waiting());
}

// \dump_state, line for line as the NET rigctl backend reads it: one receive
// range from the lowest to the highest frequency the numbers make (N 16, A 0
// to N 2047, A 127), no transmit range, the step fref, and the settings
// rigctld 4.5 adds, without its empty lists.
TEST(RigProtocol, DumpStateDescribesTheSpanOfThePresentSettings) {
    Rig rig;
    const std::vector<std::string> got = lines(ask(rig, "\\dump_state\n"));
    const std::vector<std::string> expected = {
        "1", "1", "0",
        "25600000.000000 3276787549.000000 0x20 -1 -1 0x1 0x1", "0 0 0 0 0 0 0",
        "0 0 0 0 0 0 0",
        "0x20 12500", "0 0",
        "0 0",
        "0", "0", "0", "0", "", "",
        "0x0", "0x0", "0x0", "0x0", "0x0", "0x0",
        "vfo_ops=0x0", "ptt_type=0x0", "targetable_vfo=0x0", "has_set_vfo=0", "has_get_vfo=1",
        "has_set_freq=1", "has_get_freq=1", "has_set_conf=0", "has_get_conf=0", "has_power2mW=0",
        "has_mW2power=0", "timeout=0", "rig_model=1", "rigctld_version=Ravelock " RAVELOCK_VERSION,
        "done",
    };
    EXPECT_EQ(got, expected);

    // The extended form: the same body between the echo and the end record.
    const std::vector<std::string> ext = lines(ask(rig, "+\\dump_state\n"));
    ASSERT_EQ(ext.size(), expected.size() + 2);
    EXPECT_EQ(ext.front(), "dump_state:");
    EXPECT_EQ(std::vector<std::string>(ext.begin() + 1, ext.end() - 1), expected);
    EXPECT_EQ(ext.back(), "RPRT 0");

    // Both ends of the range are sets the chip takes; a step beyond either,
    // and a frequency in a gap, are refused.
    EXPECT_EQ(ask(rig, "F 25600000\n"), "RPRT 0\n");
    EXPECT_EQ(rig.chip().N(), 16);
    EXPECT_EQ(rig.chip().A(), 0);
    EXPECT_EQ(ask(rig, "f\n"), "25600000\n");
    EXPECT_EQ(ask(rig, "F 3276787549\n"), "RPRT 0\n");
    EXPECT_EQ(rig.chip().N(), 2047);
    EXPECT_EQ(rig.chip().A(), 127);
    EXPECT_EQ(ask(rig, "f\n"), "3276787549\n");
    EXPECT_EQ(ask(rig, "F 25587500 F 3276800049 F 145500000 f\n"), "RPRT -1\nRPRT -1\nRPRT -1\n3276787549\n");

    // The span follows fi and fo / R: with fi = 10.7 MHz below and R = 512
    // the step is 25 kHz.
    rig.settings.fi = -10.7;
    rig.settings.R = 512;
    const std::vector<std::string> moved = lines(ask(rig, "\\dump_state\n"));
    EXPECT_EQ(moved[3], "61900001.000000 6564275098.000000 0x20 -1 -1 0x1 0x1");
    EXPECT_EQ(moved[6], "0x20 25000");
    // R outside the chip's range: no span at all.
    rig.settings.R = 4;
    const std::vector<std::string> none = lines(ask(rig, "\\dump_state\n"));
    EXPECT_EQ(none[3], "0 0 0 0 0 0 0");
    EXPECT_EQ(none[4], "0 0 0 0 0 0 0");
    EXPECT_EQ(none[5], "0 0");
}

TEST(RigProtocol, DumpCapsEndsLikeRigctld) {
    Rig rig;
    const std::string caps = ask(rig, "\\dump_caps\n");
    EXPECT_EQ(caps.rfind("Caps dump for model: 1\n", 0), 0u);
    EXPECT_NE(caps.find("Mode list: FM \n"), std::string::npos);
    EXPECT_NE(caps.find("\t25600000 Hz - 3276787549 Hz\n"), std::string::npos);
    EXPECT_TRUE(caps.ends_with("\nOverall backend warnings: 0   \nRPRT 0\n"));
    EXPECT_EQ(ask(rig, "1\n"), caps);
    EXPECT_EQ(ask(rig, "+1\n"), "dump_caps:\n" + caps);
}

}  // namespace
}  // namespace rl
