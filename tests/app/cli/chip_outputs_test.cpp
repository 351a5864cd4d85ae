// What chips, calc, load and decode print for each chip family, against the
// stored copy in tests/fixtures/chip_outputs.txt: every command of it runs,
// in its order, in one folder (load writes the recordings decode reads
// later), and its standard output, standard error and exit status must be
// the stored ones byte for byte.
//
// The file is a list of runs: "$ ARGS" (split at blanks), then its output
// lines as "> line", "\ no newline" when the output does not end in one, its
// standard error as "! line", and "= STATUS".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

struct StoredRun {
    std::vector<std::string> args;
    std::string command;
    std::string out, err;
    int status = -1;
};

std::vector<StoredRun> storedRuns(const std::string& text) {
    std::vector<StoredRun> runs;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$ ", 0) == 0) {
            runs.emplace_back();
            runs.back().command = line.substr(2);
            std::istringstream words(line.substr(2));
            for (std::string w; words >> w;) runs.back().args.push_back(w);
        } else if (runs.empty()) {
            ADD_FAILURE() << "a line before the first run: " << line;
        } else if (line.rfind("> ", 0) == 0 || line == ">") {
            runs.back().out += line.substr(std::min<size_t>(2, line.size())) + "\n";
        } else if (line == "\\ no newline") {
            if (!runs.back().out.empty()) runs.back().out.pop_back();
        } else if (line.rfind("! ", 0) == 0 || line == "!") {
            runs.back().err += line.substr(std::min<size_t>(2, line.size())) + "\n";
        } else if (line.rfind("= ", 0) == 0) {
            runs.back().status = std::stoi(line.substr(2));
        } else {
            ADD_FAILURE() << "a line the stored runs do not have: " << line;
        }
    }
    return runs;
}

TEST(ChipOutputs, EveryFamilyPrintsTheStoredOutputsByteForByte) {
    const std::string stored = test::readFile(RAVELOCK_SOURCE_DIR "/tests/fixtures/chip_outputs.txt");
    const std::vector<StoredRun> runs = storedRuns(stored);
    ASSERT_GT(runs.size(), 50u) << "tests/fixtures/chip_outputs.txt is missing or cut short";

    const test::TempDir dir("ravelock-chip-outputs");
    for (const StoredRun& run : runs) {
        SCOPED_TRACE("ravelock " + run.command);
        const test::Outcome r = test::runProgram(dir.path(), run.args);
        EXPECT_EQ(r.out, run.out);
        EXPECT_EQ(r.err, run.err);
        EXPECT_EQ(r.status, run.status);
    }
}

}  // namespace
}  // namespace rl
