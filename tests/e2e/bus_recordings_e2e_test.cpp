// The latched load is SPI with Enable as an active-low chip select: a vcd:
// recording the real program makes, fed to sigrok-cli's SPI decoder (clock
// Clock, MOSI Data, CS# Enable, the word size each word's length), gives the
// words the program says it sent, and for the MB1501 and the ADF4351 the
// words calc prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl::test {
namespace {

// The words of a --json record's "sent" list, in order, as numbers.
std::vector<uint64_t> sentWords(const std::string& json) {
    std::vector<uint64_t> out;
    const std::string mark = "\"word\":\"0x";
    for (size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1)) {
        out.push_back(std::stoull(json.substr(at + mark.size()), nullptr, 16));
    }
    return out;
}

// The latch each word of the "sent" list went to, in order.
std::vector<std::string> sentLatches(const std::string& json) {
    std::vector<std::string> out;
    const std::string mark = "\"latch\":\"";
    for (size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1)) {
        const size_t from = at + mark.size();
        out.push_back(json.substr(from, json.find('"', from) - from));
    }
    return out;
}

// What sigrok-cli's SPI decoder makes of each chip-select frame of the
// recording with the word size given: the word it holds, or nothing when the
// frame held fewer bits.
std::vector<std::optional<uint64_t>> spiTransfers(const TempDir& dir, const std::string& vcd, int wordsize) {
    const std::string out = dir.file("spi.txt");
    const std::string command = "sigrok-cli -I vcd:compress=1 -i '" + vcd +
                                "' -P spi:clk=Clock:mosi=Data:cs=Enable:cs_polarity=active-low:wordsize=" +
                                std::to_string(wordsize) + " -A spi=mosi-transfer > '" + out + "' 2>&1";
    std::vector<std::optional<uint64_t>> transfers;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command << "\n" << readFile(out);
        return transfers;
    }
    std::istringstream in(readFile(out));
    const std::string prefix = "spi-1: ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string hex = line.substr(prefix.size());
        if (hex.empty()) {
            transfers.emplace_back();
        } else {
            transfers.emplace_back(std::stoull(hex, nullptr, 16));
        }
    }
    return transfers;
}

TEST(BusRecordingsE2E, SigrokDecodesTheLatchedLoadAsSpiWithEnableAsTheSelect) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed (Debian's sigrok-cli; scripts/prepare.sh test installs it)";
    }
    struct Case {
        const char* chip;
        std::map<std::string, int> bits;  // a word's length by its latch; "" for every latch
        bool loadIsCalc;                  // the first load sends what calc prints (no power-up words)
    } cases[] = {
        {"mb1501", {{"reference", 16}, {"divider", 19}}, true},
        {"adf4351", {{"", 32}}, true},
        {"adf4113", {{"", 24}}, false},  // the initialization latch first
        {"lmx2326", {{"", 21}}, false},
        {"max2871", {{"", 32}}, false},  // the power-up sequence: R5 .. R0 twice
    };
    for (const Case& c : cases) {
        TempDir dir("ravelock-spi");
        const std::string chip = std::string("--chip=") + c.chip;
        const Outcome load = runProgram(dir.path(), {"load", chip, "--port=vcd:load.vcd", "--json"});
        ASSERT_EQ(load.status, 0) << c.chip << "\n" << load.err;
        const std::vector<uint64_t> words = sentWords(load.out);
        const std::vector<std::string> latches = sentLatches(load.out);
        ASSERT_FALSE(words.empty()) << c.chip << "\n" << load.out;
        ASSERT_EQ(latches.size(), words.size()) << c.chip;
        if (c.loadIsCalc) {
            const Outcome calc = runProgram(dir.path(), {"calc", chip, "--json"});
            ASSERT_EQ(calc.status, 0) << c.chip << "\n" << calc.err;
            EXPECT_EQ(sentWords(calc.out), words) << c.chip;
        }

        std::set<int> sizes;
        std::vector<int> lengths;
        for (const std::string& latch : latches) {
            const auto it = c.bits.count(latch) ? c.bits.find(latch) : c.bits.find("");
            ASSERT_NE(it, c.bits.end()) << c.chip << " latch " << latch;
            lengths.push_back(it->second);
            sizes.insert(it->second);
        }
        for (const int size : sizes) {
            const std::vector<std::optional<uint64_t>> transfers = spiTransfers(dir, dir.file("load.vcd"), size);
            ASSERT_EQ(transfers.size(), words.size()) << c.chip << ", one frame per word; word size " << size;
            for (size_t i = 0; i < words.size(); ++i) {
                if (lengths[i] != size) continue;
                ASSERT_TRUE(transfers[i].has_value()) << c.chip << " word " << i + 1;
                EXPECT_EQ(*transfers[i], words[i]) << c.chip << " word " << i + 1 << " (" << latches[i] << ")";
            }
        }
    }
}

}  // namespace
}  // namespace rl::test
