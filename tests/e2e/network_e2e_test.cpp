// The program as a Hamlib network rig, end to end: ravelock serve and
// ravelock --listen driven by Hamlib's own client, compared with Hamlib's
// own server, and the chip's bytes decoded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "platform/process.h"

namespace rl::test {
namespace {

// Hamlib's client opens the connection (\chk_vfo, \dump_state, v, f, s, m,
// \get_powerstat), sets and reads back: the frequency the chip makes, with
// no error on either side.
TEST(NetworkServe, RigctlSetsAndReadsTheFrequencyMade) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    const ToolRun open = rigctl(serve.port(), {"f"}, serve.dir().path());
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.out, "500000007\n");
    EXPECT_EQ(open.err, "");

    const ToolRun set = rigctl(serve.port(), {"F", "435000000", "f"}, serve.dir().path());
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.out, "435000006\n");
    EXPECT_EQ(set.err, "");

    // 145.5 MHz needs A = 120 with N = 90: refused, and nothing changes.
    // (rigctl reports the error on standard output when it is no terminal.)
    const ToolRun refused = rigctl(serve.port(), {"F", "145500000", "f"}, serve.dir().path());
    EXPECT_NE(refused.out.find("rig_set_freq returning(-1) Invalid parameter"), std::string::npos) << refused.out;
    EXPECT_TRUE(refused.out.ends_with("\nInvalid parameter\n\n435000006\n")) << refused.out;

    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    EXPECT_EQ(serve.file("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
    EXPECT_EQ(decodedLoads(serve.dir().path()), (std::vector<std::string>{"1024 312 64", "1024 271 112"}));
    const std::string log = serve.log();
    EXPECT_NE(log.find("ravelock: pllset.dat: File not found; default values loaded\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" connected (1 client)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ravelock: rig: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ravelock: settings saved to pllset.dat; ending on signal 15\n"), std::string::npos) << log;
}

// Each set reaches the chip as the numbers the decoder reads back; a
// refused one sends nothing.
TEST(NetworkServe, SetsReachTheChipAsTheExpectedNumbers) {
    ServeRun serve("500,-10.7,12.8000001907349,10,.1,1,632,512\r\n");
    ASSERT_NE(serve.port(), 0) << serve.log();
    const std::string got = serve.exchange(
        "F 433920000\n"      // fv 423.22 MHz: Ntot 16928.8, N 132, A 33
        "F 1290695019\n"     // Ntot 51199.8: A rounds to 128, carried into N
        "F 100000000\n"      // fv 89.3 MHz: N 27, A 116 above it: refused
        "F 2400000000.5\n"   // Ntot 95571.9986: N 746, A 84
        "q\n");
    EXPECT_EQ(got, "RPRT 0\nRPRT 0\nRPRT -1\nRPRT 0\nRPRT 0\n");
    serve.child().signal(SIGHUP);
    EXPECT_EQ(serve.child().wait(), 128 + SIGHUP);
    EXPECT_EQ(decodedLoads(serve.dir().path()),
              (std::vector<std::string>{"512 152 116", "512 132 33", "512 400 0", "512 746 84"}));
    EXPECT_EQ(serve.file("pllset.dat"), "2400.0000005,-10.7,12.8000001907349,10,.1,1,632,512\r\n");
}

// A reply's shape: its lines, each record reduced to its key (or "#" for a
// bare value), RPRT records kept whole.
std::vector<std::string> replyShape(const std::string& reply, char sep) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(reply)) {
        std::string s;
        size_t start = 0;
        for (;;) {
            const size_t end = sep == '\n' ? std::string::npos : line.find(sep, start);
            const std::string record = line.substr(start, end == std::string::npos ? end : end - start);
            if (record.rfind("RPRT ", 0) == 0) {
                s += record;
            } else if (const size_t colon = record.find(':'); colon != std::string::npos) {
                s += record.substr(0, colon + 1);
            } else if (!record.empty()) {
                s += "#";
            }
            if (end == std::string::npos) break;
            s += sep;
            start = end + 1;
        }
        out.push_back(s);
    }
    return out;
}

// Each command of script, after the line first (whose one-line reply is
// left out), to ours and to rigctld at reference: the replies have the same
// shapes.
//
// Ours answers each command on a connection of its own, closed after it, so
// its reply is all that comes back. rigctld 4.5 cannot be asked that way:
// under such churn it now and then resets a connection or writes a reply to
// the next one. It gets the whole script on one connection, and the reply
// taken from it for each command has as many lines as ours: when a reply of
// theirs has more, the rest shows in the next reply, when fewer, the wait
// for it runs out; either way a shape differs. What follows the script, the
// reply to q and the end, shows that nothing was left over.
void expectShapesOfRigctld(ServeRun& serve, uint16_t reference, const std::vector<std::string>& script,
                           const std::string& first = "") {
    TcpClient theirs(reference);
    ASSERT_TRUE(theirs.connected());
    size_t taken = 0;
    auto takeLines = [&](size_t lines) {
        size_t end = taken;
        for (size_t n = 0; n < lines; ++n) {
            while (theirs.got().find('\n', end) == std::string::npos) {
                const size_t before = theirs.got().size();
                theirs.readAtLeast(1, 5000);
                if (theirs.got().size() == before) break;
            }
            const size_t nl = theirs.got().find('\n', end);
            if (nl == std::string::npos) break;
            end = nl + 1;
        }
        const std::string reply = theirs.got().substr(taken, end - taken);
        taken = end;
        return reply;
    };
    if (!first.empty()) {
        theirs.send(first + "\n");
        takeLines(1);
    }
    for (const std::string& command : script) {
        const char lead = command[0];
        const char sep = (lead == ';' || lead == '|' || lead == ',') ? lead : '\n';
        std::string ours = serve.exchange((first.empty() ? "" : first + "\n") + command + "\n");
        if (!first.empty()) ours.erase(0, ours.find('\n') + 1);
        theirs.send(command + "\n");
        const std::string reply = takeLines(static_cast<size_t>(std::count(ours.begin(), ours.end(), '\n')));
        EXPECT_FALSE(ours.empty()) << command;
        EXPECT_EQ(replyShape(ours, sep), replyShape(reply, sep))
            << first << " " << command << "\nours:   " << ours << "\ntheirs: " << reply;
    }
    // rigctld reads q as it comes and closes at once: without a line end
    // after it nothing is left unread, which would turn its close into a
    // reset.
    theirs.send("q");
    EXPECT_TRUE(theirs.readToEnd(5000));
    EXPECT_EQ(theirs.got().substr(taken), "RPRT 0\n");
}

// The same script to this server and to Hamlib's dummy rig: every reply has
// the same shape (line count, RPRT codes, key names); only values differ.
TEST(NetworkServe, RepliesHaveTheShapeOfRigctldsReplies) {
    RigctldRun reference;
    ASSERT_NE(reference.port(), 0) << "rigctld did not start";
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();

    // Hamlib's client reads both alike. (First: rigctld 4.5 keeps the
    // separator of an extended reply for the replies to come, which its
    // client then cannot read.)
    const ToolRun viaTheirs = rigctl(reference.port(), {"F", "435000000", "f", "v", "s"}, serve.dir().path());
    const ToolRun viaOurs = rigctl(serve.port(), {"F", "435000000", "f", "v", "s"}, serve.dir().path());
    EXPECT_EQ(viaTheirs.out, "435000000\nVFOA\n0\nVFOA\n") << viaTheirs.status << viaTheirs.err;
    EXPECT_EQ(viaOurs.out, "435000006\nVFOA\n0\nVFOA\n");
    EXPECT_EQ(viaOurs.err, "");
    EXPECT_EQ(viaOurs.status, 0);

    const std::vector<std::string> prefixes = {"", "+", ";", "|", ","};
    std::vector<std::string> script;
    for (const std::string& prefix : prefixes) {
        for (const std::string c : {"f", "\\get_freq", "F 435000000", "\\set_freq 435000000", "\\chk_vfo", "v",
                                    "\\get_vfo", "s", "\\get_split_vfo", "\\get_powerstat", "\\get_lock_mode",
                                    "\\set_lock_mode 0", "_", "\\get_info", "f f v", "F 435000000 f"}) {
            script.push_back(prefix + c);
        }
    }
    script.push_back("f\rf\r\n");  // CR ends a line for both
    expectShapesOfRigctld(serve, reference.port(), script);

    // In VFO mode, the commands that act on a VFO name it first. (The dummy
    // rig answers \set_vfo_opt with RPRT -11, but takes VFO mode all the
    // same; those replies are left out.)
    std::vector<std::string> vfoScript;
    for (const std::string& prefix : prefixes) {
        for (const std::string c : {"f VFOA", "\\get_freq currVFO", "F VFOA 435000000", "\\set_freq Main 435000000",
                                    "m VFOA", "M VFOA FM 0", "s VFOA", "S VFOA 0 VFOA", "\\chk_vfo", "v",
                                    "\\get_lock_mode", "_"}) {
            vfoScript.push_back(prefix + c);
        }
    }
    expectShapesOfRigctld(serve, reference.port(), vfoScript, "\\set_vfo_opt 1");

    for (const std::string q : {"q", "Q", "+q", ";q"}) {
        TcpClient c(serve.port());
        c.send(q + "\nf\n");
        EXPECT_TRUE(c.readToEnd()) << q;
        EXPECT_EQ(c.got(), "RPRT 0\n") << q;
    }
}

// Hamlib's client reads the state without complaint: no "invalid dumpcaps
// line" at opening, and a receive range but no transmit range, which it
// would find bad.
TEST(NetworkServe, HamlibReadsTheStateWithoutComplaint) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    const ToolRun open = rigctl(serve.port(), {"-vvvv", "f"}, serve.dir().path());
    EXPECT_EQ(open.status, 0);
    EXPECT_NE(open.err.find("netrigctl_open: targetable_vfo=0x 0"), std::string::npos) << open.err;
    EXPECT_EQ(open.err.find("invalid dumpcaps line"), std::string::npos) << open.err;
    const ToolRun caps = rigctl(serve.port(), {"1"}, serve.dir().path());
    EXPECT_EQ(caps.status, 0);
    EXPECT_NE(caps.out.find("TX ranges #1 status for TBD:\tOK (0)\nRX ranges #1 status for TBD:\tOK (0)\n"),
              std::string::npos)
        << caps.out;
    EXPECT_EQ(caps.out.find("Bad ("), std::string::npos) << caps.out;
}

// \dump_state read section by section as Hamlib's client reads it. Empty
// when the text does not have that layout.
struct StateLayout {
    size_t rxRanges = 0, txRanges = 0, steps = 0, filters = 0;
    std::vector<std::string> keys;  // of the "key=value" lines, in order
};
std::optional<StateLayout> readStateLayout(const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    size_t i = 0;
    auto fields = [&](const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string f; in >> f;) out.push_back(f);
        return out;
    };
    auto list = [&](size_t width, const std::string& end, size_t& count) {
        for (; i < lines.size() && lines[i] != end; ++i, ++count) {
            if (fields(lines[i]).size() != width) return false;
        }
        return i++ < lines.size();
    };
    StateLayout s;
    for (int n = 0; n < 3; ++n, ++i) {  // protocol version, model, ITU region
        if (i >= lines.size() || fields(lines[i]).size() != 1) return std::nullopt;
    }
    if (!list(7, "0 0 0 0 0 0 0", s.rxRanges) || !list(7, "0 0 0 0 0 0 0", s.txRanges) ||
        !list(2, "0 0", s.steps) || !list(2, "0 0", s.filters)) {
        return std::nullopt;
    }
    for (int n = 0; n < 4; ++n, ++i) {  // max RIT, XIT, IF shift, announces
        if (i >= lines.size() || fields(lines[i]).size() != 1) return std::nullopt;
    }
    i += 2;                             // preamplifiers, attenuators
    for (int n = 0; n < 6; ++n, ++i) {  // the function, level and parameter masks
        if (i >= lines.size() || lines[i].rfind("0x", 0) != 0) return std::nullopt;
    }
    for (; i < lines.size() && lines[i] != "done"; ++i) {
        const size_t eq = lines[i].find('=');
        if (eq == std::string::npos) return std::nullopt;
        s.keys.push_back(lines[i].substr(0, eq));
    }
    if (i + 1 != lines.size()) return std::nullopt;  // "done" last
    return s;
}

// \dump_state has rigctld 4.5's layout, with one receive range, no transmit
// range and without the lists it has none of.
TEST(NetworkServe, DumpStateHasTheLayoutOfRigctlds) {
    RigctldRun reference;
    ASSERT_NE(reference.port(), 0) << "rigctld did not start";
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    // rigctld adds its settings once a client has sent \chk_vfo, as
    // Hamlib's client does first.
    auto state = [](uint16_t port, const std::string& prefix) {
        TcpClient c(port);
        c.send("\\chk_vfo\n" + prefix + "\\dump_state\n");
        c.readUntilLine(prefix.empty() ? "done" : "RPRT 0");
        std::string text = c.got();
        return text.substr(text.find('\n') + 1);  // after the answer to \chk_vfo
    };
    const std::string theirs = state(reference.port(), "");
    const std::string ours = state(serve.port(), "");
    const std::optional<StateLayout> t = readStateLayout(theirs);
    const std::optional<StateLayout> o = readStateLayout(ours);
    ASSERT_TRUE(t.has_value()) << theirs;
    ASSERT_TRUE(o.has_value()) << ours;
    EXPECT_EQ(o->rxRanges, 1u);
    EXPECT_EQ(o->txRanges, 0u);
    EXPECT_EQ(o->steps, 1u);
    EXPECT_EQ(o->filters, 0u);
    std::vector<std::string> keys = t->keys;
    std::erase_if(keys, [](const std::string& k) { return k == "agc_levels" || k == "ctcss_list" || k == "dcs_list"; });
    EXPECT_NE(keys.size(), t->keys.size());
    EXPECT_EQ(o->keys, keys);
    // The extended form: the same between its echo and its end record.
    for (const auto& [port, plain] : {std::pair{reference.port(), theirs}, std::pair{serve.port(), ours}}) {
        EXPECT_EQ(state(port, "+"), "dump_state:\n" + plain + "RPRT 0\n") << port;
    }
}

// What a program written against Hamlib does, through Debian's Python
// binding: VFO mode on (so that every command names its VFO), a set, a
// mode, the info, a set in a gap, VFO mode off, a set. Straight to this
// server, and through rigctld -m 2 chained in front of it.
TEST(NetworkServe, HamlibProgramsTuneInVfoModeDirectAndChained) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    RigctldRun chained({"-m", "2", "-r", "127.0.0.1:" + std::to_string(serve.port())});
    ASSERT_NE(chained.port(), 0) << "rigctld -m 2 did not start";

    // rigctl through the chain first: the chained rigctld keeps one
    // connection to this server for all its clients.
    const ToolRun viaChain = rigctl(chained.port(), {"F", "435000000", "f", "M", "FM", "0", "m"}, serve.dir().path());
    EXPECT_EQ(viaChain.status, 0) << viaChain.err;
    EXPECT_EQ(viaChain.out, "435000006\nFM\n0\n");

    const std::string script = std::string(RAVELOCK_SOURCE_DIR) + "/tests/e2e/hamlib_client.py";
    const std::string expected =
        "open None 0\n"
        "get_freq 435000006.0 0\n"
        "set_vfo_opt 1 None 0\n"
        "set_freq 435 MHz None 0\n"
        "get_freq 435000006.0 0\n"
        "set_mode FM None 0\n"
        "get_mode [32, 0] 0\n"
        "get_info 'Ravelock " RAVELOCK_VERSION " PLL synthesizer with one VFO in FM and no transmitter\\n' 0\n"
        "set_freq 145.5 MHz None -1\n"
        "get_freq 435000006.0 0\n"
        "set_vfo_opt 0 None 0\n"
        "set_freq 440 MHz None 0\n"
        "get_freq 440000007.0 0\n"
        "close None 0\n";
    for (const uint16_t port : {serve.port(), chained.port()}) {
        // Debian's python3 by its path: another one may come first on PATH.
        const ToolRun run = runTool({"/usr/bin/python3", script, std::to_string(port)}, serve.dir().path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << (port == serve.port() ? "direct" : "chained") << "\n" << run.err;
        // Back at 435 MHz for the next run.
        EXPECT_EQ(serve.exchange("F 435000000\n"), "RPRT 0\n");
    }
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    EXPECT_EQ(serve.file("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
}

// Every command gets one reply, from what its own line holds, and CR alone
// ends a line; as byte strings over a real connection.
TEST(NetworkServe, OneReplyPerCommandAndEveryLineEnd) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    EXPECT_EQ(serve.exchange("F VFOA 435000000\nf f v\nF\n435000000\nx f\n"),
              "RPRT -1\n500000007\n500000007\nVFOA\nRPRT -1\nRPRT -11\nRPRT -11\n");
    EXPECT_EQ(serve.exchange("\\set_vfo_opt 1\n\\chk_vfo\nF VFOA 435000000\nF VFOB 440000000 f Main\n"
                             "f 435000000\n\\set_vfo_opt 0\nf\n"),
              "RPRT 0\n1\nRPRT 0\nRPRT -1\n435000006\nRPRT -1\nRPRT 0\n435000006\n");
    // Replies to lines ended by CR come at once, the connection still open.
    TcpClient c(serve.port());
    c.send("f\rF 440000000\rf\r\n");
    const std::string replies = "435000006\nRPRT 0\n440000007\n";
    EXPECT_EQ(c.readAtLeast(replies.size()), replies);
    c.send("v\n");
    EXPECT_EQ(c.readAtLeast(5), replies + "VFOA\n");
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(serve.dir().path()), (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 275 0"}));
}

// A set whose word does not reach the port is carried out and logged, and
// answered with Hamlib's I/O error; the port that writes nothing is
// reached.
TEST(NetworkServe, ASetThePortDidNotTakeIsAnIoError) {
    ServeRun full(std::nullopt, {}, "record:/dev/full");
    ASSERT_NE(full.port(), 0) << full.log();
    EXPECT_EQ(full.exchange("F 435000000\nf\n+F 440000000\nF 145500000\n"),
              "RPRT -6\n435000006\nset_freq: 440000000\nRPRT -6\nRPRT -1\n");
    EXPECT_TRUE(waitFor([&] { return full.log().find("440000007 Hz made") != std::string::npos; })) << full.log();
    const std::string log = full.log();
    EXPECT_NE(log.find("ravelock: port: write to /dev/full failed: No space left on device\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ravelock: rig: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made\n"),
              std::string::npos)
        << log;
    full.child().signal(SIGTERM);
    EXPECT_EQ(full.child().wait(), 128 + SIGTERM);
    EXPECT_EQ(full.file("pllset.dat"), "440,0,12.8000001907349,10,.1,1,632,1024\r\n");

    ServeRun none(std::nullopt, {}, "none");
    ASSERT_NE(none.port(), 0) << none.log();
    EXPECT_EQ(none.exchange("F 435000000\nf\n"), "RPRT 0\n435000006\n");
}

// Where this server is stricter than the dummy rig: what it cannot make is
// refused and changes nothing, and what breaks the protocol closes.
TEST(NetworkServe, RefusalsAndProtocolErrors) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    EXPECT_EQ(serve.exchange("F nan\nF inf\nF 145500000\nF 1e12\nF abc\n+F -1\nf\n"),
              "RPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nset_freq: -1\nRPRT -1\n500000007\n");
    EXPECT_EQ(serve.exchange("v\n" + std::string(5000, 'f') + "\nv\n"), "VFOA\nRPRT -8\n");
    EXPECT_EQ(serve.exchange(std::string("f\n\0\nv\n", 6)), "500000007\nRPRT -8\n");
    EXPECT_EQ(serve.exchange("\xfe\xff\n"), "RPRT -8\n");
    // A client that goes away in the middle of a command harms nothing.
    {
        TcpClient gone(serve.port());
        gone.send("F 43500");
    }
    EXPECT_EQ(serve.exchange("f\n"), "500000007\n");
    serve.child().signal(SIGINT);
    EXPECT_EQ(serve.child().wait(), 128 + SIGINT);
    EXPECT_EQ(decodedLoads(serve.dir().path()), std::vector<std::string>{"1024 312 64"});
}

// 32 clients connected at once, all served, each in its own order; silent
// ones and one that reads nothing do not hold up the others.
TEST(NetworkServe, ThirtyTwoClientsAtOnce) {
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<TcpClient>(serve.port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += "1\n";
    clients[0]->send(flood);       // and never reads
    clients[1]->send("+F 4350");   // half a line
    for (int i = 2; i < 32; ++i) {
        const std::string hz = std::to_string(300000000 + i * 1000000);
        clients[static_cast<size_t>(i)]->send("+F " + hz + "\nv\n+\\get_vfo\n");
    }
    for (int i = 2; i < 32; ++i) {
        const std::string hz = std::to_string(300000000 + i * 1000000);
        const std::string expected = "set_freq: " + hz + "\nRPRT 0\nVFOA\nget_vfo:\nVFO: VFOA\nRPRT 0\n";
        EXPECT_EQ(clients[static_cast<size_t>(i)]->readAtLeast(expected.size()), expected) << i;
    }
    ASSERT_TRUE(waitFor([&] { return serve.log().find("(32 clients)") != std::string::npos; })) << serve.log();
    // Still serving, with the 32 connected.
    EXPECT_EQ(serve.exchange("v\n"), "VFOA\n");
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
}

TEST(NetworkServe, FailedSaveAndAddressInUse) {
    {
        ServeRun serve;
        ASSERT_NE(serve.port(), 0) << serve.log();
        EXPECT_EQ(serve.exchange("F 435000000\n"), "RPRT 0\n");
        writeFile(serve.dir().file("pllset.dat"), kDefaultLine);
        ASSERT_EQ(chmod(serve.dir().file("pllset.dat").c_str(), 0444), 0);
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 1);
        EXPECT_NE(serve.log().find("ravelock: pllset.dat not saved: Path/File access error\n"), std::string::npos)
            << serve.log();
        EXPECT_EQ(serve.file("pllset.dat"), kDefaultLine);
    }
    TempDir dir{"ravelock-net"};
    HeldPort held;
    const std::string where = "127.0.0.1:" + std::to_string(held.port());
    const std::string message =
        "ravelock: " + where + " is in use; is rigctld running? choose another with --listen=PORT\n";
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{RAVELOCK_BINARY, "serve", "--listen=" + where, "--port=none"},
          std::vector<std::string>{RAVELOCK_BINARY, "--listen=" + std::to_string(held.port()), "--port=none"}}) {
        const ToolRun r = runTool(argv, dir.path());
        EXPECT_EQ(r.status, 2) << argv[1];
        EXPECT_EQ(r.err, message) << argv[1];
        EXPECT_EQ(r.out, "") << argv[1];
    }
    const ToolRun bad = runTool({RAVELOCK_BINARY, "serve", "--listen=[::1:4532"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(splitLines(bad.err).at(0), "ravelock: bad --listen: '[::1:4532' is not [ADDRESS]:PORT");
    const ToolRun misplaced = runTool({RAVELOCK_BINARY, "calc", "--listen"}, dir.path());
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_EQ(splitLines(misplaced.err).at(0), "ravelock: --listen does not go with calc");
}

// SIGTERM, SIGHUP and SIGINT save what the clients set; every other signal
// that ends serve ends it without saving, with 128 + its number.
TEST(NetworkServe, OnlyTermHupAndIntSave) {
    const std::string before = kDefaultLine;
    for (const int signo : terminatingSignals()) {
        SCOPED_TRACE("signal " + std::to_string(signo));
        ServeRun serve(before);
        ASSERT_NE(serve.port(), 0) << serve.log();
        EXPECT_EQ(serve.exchange("F 435000000\n"), "RPRT 0\n");
        serve.child().signal(signo);
        EXPECT_EQ(serve.child().wait(), 128 + signo);
        const std::string n = std::to_string(signo);
        if (signo == SIGTERM || signo == SIGHUP || signo == SIGINT) {
            EXPECT_EQ(serve.file("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
            EXPECT_TRUE(serve.log().ends_with("ravelock: settings saved to pllset.dat; ending on signal " + n + "\n"))
                << serve.log();
        } else {
            EXPECT_EQ(serve.file("pllset.dat"), before);
            EXPECT_TRUE(serve.log().ends_with("ravelock: ending on signal " + n + "; settings not saved\n"))
                << serve.log();
        }
    }
}

// What row 24 of the main screen would show after the start-up load is a
// warning in the log, and each set refused is a line saying why.
TEST(NetworkServe, LogsNumbersOutsideTheRangesAndRefusedSets) {
    {
        ServeRun serve("500,0,12.8000001907349,10,.1,1,632,20000\r\n");
        ASSERT_NE(serve.port(), 0) << serve.log();
        EXPECT_NE(serve.log().find("ravelock: loaded fs = 500 MHz: R = 20000, N = 6103, A = 66, 500000007 Hz made\n"
                                   "ravelock: warning: R = 20000 is outside 8..16383: the chip receives R = 3616; "
                                   "N = 6103 is outside 16..2047: the chip receives N = 983\n"),
                  std::string::npos)
            << serve.log();
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    }
    ServeRun serve;
    ASSERT_NE(serve.port(), 0) << serve.log();
    EXPECT_EQ(serve.exchange("F 145500000\nF 1e300\nF 5600500000\nF abc\nF 435000000\n"),
              "RPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nRPRT 0\n");
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    std::vector<std::string> logged;
    for (const std::string& line : splitLines(serve.log())) {
        if (line.find("warning") != std::string::npos || line.find("set ") != std::string::npos) logged.push_back(line);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "ravelock: rig: set fs = 145.5 MHz refused: A = 120 is above N = 90",
                          "ravelock: rig: set fs = 1e+294 MHz refused: Overflow",
                          "ravelock: rig: set fs = 5600.5 MHz refused: N = 3500 is outside 16..2047: the chip receives N = 428",
                          "ravelock: rig: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made",
                      }))
        << serve.log();
}

// --- The interactive program with --listen, in a real terminal -------------

// The port on row 4, "remote: 127.0.0.1:PORT, N clients", once it shows.
std::optional<uint16_t> remotePort(TerminalSession& t) {
    const std::string row = t.rowText(4);
    const std::string mark = "remote: 127.0.0.1:";
    const size_t at = row.find(mark);
    const size_t comma = row.find(", ", at == std::string::npos ? 0 : at);
    if (at == std::string::npos || comma == std::string::npos || row.find(" client", comma) == std::string::npos) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(std::stoul(row.substr(at + mark.size(), comma - at - mark.size())));
}

// The screen but row 4, trimmed.
std::string screenWithoutRemoteRow(TerminalSession& t) {
    std::string s;
    for (int row = 1; row <= 30; ++row) {
        if (row != 4) s += t.trimmedRow(row);
        s += '\n';
    }
    return s;
}

// A frequency set from the network shows on the screen and reaches the chip
// exactly as the same fs typed at the keyboard.
TEST(NetworkInteractive, ARemoteSetIsTheSameAsTheTypedValue) {
    ProgramRun remote(std::string(kDefaultLine), {"--listen=0"});
    TerminalSession& t = remote.term();
    ASSERT_TRUE(remote.waitMainScreen()) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return remotePort(t).has_value(); })) << t.screenText();
    const uint16_t port = *remotePort(t);
    EXPECT_EQ(t.trimmedRow(4), "         remote: 127.0.0.1:" + std::to_string(port) + ", 0 clients");
    EXPECT_EQ(t.cell(4, 10).fg, t.cell(1, 24).fg);  // colour 3, as the title
    ASSERT_TRUE(remote.waitWords(2));

    TcpClient client(port);
    ASSERT_TRUE(t.waitForText(4, "1 client")) << t.trimmedRow(4);
    client.send("F 435000000\n");
    EXPECT_EQ(client.readAtLeast(7), "RPRT 0\n");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    ASSERT_TRUE(remote.waitWords(4));

    ProgramRun typed{std::string(kDefaultLine)};
    TerminalSession& k = typed.term();
    ASSERT_TRUE(typed.waitMainScreen()) << k.screenText();
    typed.type("1");
    typed.type("435\r");
    ASSERT_TRUE(k.waitForText(10, "1.  fs = 435.000010 MHz")) << k.screenText();
    ASSERT_TRUE(typed.waitWords(4));
    remote.settledWords();
    typed.settledWords();
    t.waitForQuiet();
    k.waitForQuiet();
    EXPECT_EQ(screenWithoutRemoteRow(t), screenWithoutRemoteRow(k));
    EXPECT_EQ(remote.recorded(), typed.recorded());
    EXPECT_EQ(k.trimmedRow(4), "");

    client.send("f\nq\n");
    EXPECT_TRUE(client.readToEnd());
    EXPECT_EQ(client.got(), "RPRT 0\n435000006\nRPRT 0\n");
    ASSERT_TRUE(t.waitForText(4, "0 clients")) << t.trimmedRow(4);
    remote.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(remote.readFile("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
}

// With a port the words do not reach, a network set still moves the screen
// as a typed value does, row 3 says why the chip is not reached, and the
// client is told with Hamlib's I/O error.
TEST(NetworkInteractive, ASetThePortDidNotTakeShowsAndIsAnIoError) {
    ProgramRun run(std::string(kDefaultLine), {"--port=record:/dev/full", "--listen=0"}, false);
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    const uint16_t port = run.waitRemotePort();
    ASSERT_NE(port, 0) << t.screenText();
    EXPECT_EQ(t.trimmedRow(3), "         write to /dev/full failed: No space left on device");
    TcpClient client(port);
    client.send("F 435000000\nf\n");
    EXPECT_EQ(client.readAtLeast(17), "RPRT -6\n435000006\n");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(3), "         write to /dev/full failed: No space left on device");
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "435,0,12.8000001907349,10,.1,1,632,1024\r\n");
}

// While a value entry is open the keyboard owns the program: a network set
// is refused as busy, a get is answered, the screen does not move, and the
// entry goes on as typed.
TEST(NetworkInteractive, SetDuringAValueEntryIsBusyAndLeavesTheEntryAlone) {
    ProgramRun run(std::string(kDefaultLine), {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return remotePort(t).has_value(); })) << t.screenText();
    TcpClient client(*remotePort(t));
    ASSERT_TRUE(t.waitForText(4, "1 client")) << t.trimmedRow(4);
    ASSERT_TRUE(run.waitWords(2));

    run.type("1");
    run.type("43");
    ASSERT_TRUE(t.waitForText(8, "fs / MHz : ? 43")) << t.screenText();
    const std::string before = t.screenText();
    const int cursorRow = t.cursorRow(), cursorCol = t.cursorCol();
    client.send("F 146000000\n+F 146000000\nf\n");
    const std::string refused = "RPRT -9\nset_freq: 146000000\nRPRT -9\n500000007\n";
    EXPECT_EQ(client.readAtLeast(refused.size()), refused);
    t.waitForQuiet();
    EXPECT_EQ(t.screenText(), before);
    EXPECT_EQ(t.cursorRow(), cursorRow);
    EXPECT_EQ(t.cursorCol(), cursorCol);
    EXPECT_EQ(run.words().size(), 2u);

    run.type("5\r");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    ASSERT_TRUE(run.waitWords(4));
    client.clear();
    client.send("f\n");
    EXPECT_EQ(client.readAtLeast(10), "435000006\n");
    // Once the entry is over the network may set again.
    client.clear();
    client.send("F 440000000\n");
    EXPECT_EQ(client.readAtLeast(7), "RPRT 0\n");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 440.000010 MHz")) << t.screenText();

    // The info pages own the keyboard too; a client that comes meanwhile is
    // counted on row 4 once the main screen is back, not drawn over a page.
    run.key(Key::F1);
    ASSERT_TRUE(t.waitForText(0, "Remarks on Ravelock")) << t.screenText();
    const std::string page = t.screenText();
    TcpClient second(client.port());
    second.send("F 435000000\n");
    EXPECT_EQ(second.readAtLeast(8), "RPRT -9\n");
    t.waitForQuiet();
    EXPECT_EQ(t.screenText(), page);
    run.type("A");
    ASSERT_TRUE(t.waitForText(4, "remote: 127.0.0.1:" + std::to_string(client.port()) + ", 2 clients"))
        << t.screenText();
    EXPECT_TRUE(t.waitForText(10, "1.  fs = 440.000010 MHz")) << t.screenText();
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// A set from the network while hopping ends the hopping, as an entry of fs
// does, and loads its own frequency.
TEST(NetworkInteractive, SetWhileHoppingStopsIt) {
    ProgramRun run("500,0,12.8000001907349,10,.3,.2,632,1024\r\n", {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] { return remotePort(t).has_value(); })) << t.screenText();
    TcpClient client(*remotePort(t));
    run.key(Key::Up);
    ASSERT_TRUE(run.waitWords(8)) << "hopping did not start";
    client.send("F 435000000\n");
    EXPECT_EQ(client.readAtLeast(7), "RPRT 0\n");
    const size_t words = run.settledWords(700);
    const std::vector<LatchedWord> all = run.words();
    ASSERT_EQ(all.size(), words);
    EXPECT_EQ(all.back().kind, WordKind::Divider);
    EXPECT_EQ(all.back().N, 271);
    EXPECT_EQ(all.back().A, 112);
    EXPECT_EQ(all[all.size() - 2].kind, WordKind::Reference);
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "435,0,12.8000001907349,10,.3,.2,632,1024\r\n");
}

}  // namespace
}  // namespace rl::test
