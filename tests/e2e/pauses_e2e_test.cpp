// The pauses of a power-up sequence in the real program, with the MAX2871
// (R5, 20 ms, R4 .. R0, 20 ms, R5 .. R0): a vcd: recording times every
// write, so the pauses show in it as the gaps before the second and the
// seventh word. load exits after the last word; serve logs its load and
// listens only once the last word is out, and the rig's set follows it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl::test {
namespace {

// The times (ns from the recording's start) at which Enable rose, one for
// each word, from a vcd: recording.
std::vector<long long> latchTimes(const std::string& vcd) {
    std::istringstream in(vcd);
    std::string line, enable;
    long long t = 0;
    std::vector<long long> out;
    while (std::getline(in, line)) {
        if (line.starts_with("$var wire 1 ") && line.find(" Enable ") != std::string::npos) {
            enable = line.substr(12, line.find(' ', 12) - 12);
        } else if (line.starts_with("#")) {
            t = std::stoll(line.substr(1));
        } else if (!enable.empty() && line == "1" + enable) {
            out.push_back(t);
        }
    }
    return out;
}

// The register each 32-bit word of a record: recording went to (its three
// low bits), in order.
std::vector<int> registers(const std::string& recording) {
    ChipModel chip;
    chip.takeWordsOf(32);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    std::vector<int> out;
    for (const LatchedWord& w : chip.words()) {
        EXPECT_EQ(w.bitCount, 32u) << w.bits;
        out.push_back(static_cast<int>(std::stoul(w.bits, nullptr, 2) & 7));
    }
    return out;
}

const std::vector<int> kPowerUp{5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};
constexpr long long k20ms = 20'000'000;

// The gaps between latches: the pauses before words 2 and 7 at least 20 ms.
void expectThePauses(const std::vector<long long>& at) {
    ASSERT_EQ(at.size(), 12u);
    EXPECT_GE(at[1] - at[0], k20ms) << "R5, then 20 ms before R4";
    EXPECT_GE(at[6] - at[5], k20ms) << "R0, then 20 ms before R5 again";
}

TEST(PausesE2E, LoadSendsThePowerUpSequenceWithItsPausesAndExitsAfterTheLastWord) {
    TempDir dir("ravelock-pauses");
    const Outcome vcd = runProgram(dir.path(), {"load", "--chip=max2871", "--port=vcd:trace.vcd"});
    EXPECT_EQ(vcd.status, 0) << vcd.err;
    expectThePauses(latchTimes(readFile(dir.file("trace.vcd"))));
    // The same words to a record: port, and the same output.
    const Outcome rec = runProgram(dir.path(), {"load", "--chip=max2871", "--port=record:rec.bin"});
    EXPECT_EQ(rec.status, 0) << rec.err;
    EXPECT_EQ(registers(readFile(dir.file("rec.bin"))), kPowerUp);
    EXPECT_EQ(rec.out, vcd.out);
    EXPECT_NE(rec.out.find("sequence=R5, pause 20 ms, R4"), std::string::npos) << rec.out;
}

TEST(PausesE2E, ServeListensOnceThePowerUpSequenceIsOutAndTheRigsSetFollowsIt) {
    TempDir trace("ravelock-pauses");
    ServeRun serve(std::nullopt, {"--chip=max2871"}, "vcd:" + trace.file("trace.vcd"));
    ASSERT_NE(serve.port(), 0) << serve.log();
    // Listening: the sequence is on the port, pauses and all.
    expectThePauses(latchTimes(readFile(trace.file("trace.vcd"))));
    const std::string log = serve.log();
    EXPECT_LT(log.find("ravelock: loaded fs = "), log.find("ravelock: listening on ")) << log;
    const std::string reply = serve.exchange("F 145000000\nf\nq\n");
    EXPECT_EQ(reply, "RPRT 0\n145000000\nRPRT 0\n") << reply;
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    const std::vector<long long> at = latchTimes(readFile(trace.file("trace.vcd")));
    EXPECT_GT(at.size(), 12u) << "the set's words after the sequence";
}

}  // namespace
}  // namespace rl::test
