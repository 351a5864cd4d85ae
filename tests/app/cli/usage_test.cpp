// The --help text, built from the command, option and port tables, against
// the stored copy in tests/fixtures/usage.txt: a change to a table or to the
// layout that moves one byte of the text fails here with the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/cli.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

// The text without its "Port devices:" paragraph, which names the backends a
// build lacks.
[[maybe_unused]] std::string withoutPortDevices(const std::string& text) {
    const size_t start = text.find("\nPort devices:\n");
    if (start == std::string::npos) return text;
    const size_t end = text.find("\n\n", start + 1);
    return text.substr(0, start) + (end == std::string::npos ? std::string() : text.substr(end));
}

TEST(Usage, HelpIsTheStoredTextByteForByte) {
    const std::string stored = test::readFile(RAVELOCK_SOURCE_DIR "/tests/fixtures/usage.txt");
    ASSERT_GT(stored.size(), 1000u) << "tests/fixtures/usage.txt is missing or cut short";

    const test::TempDir dir("ravelock-usage");
    const test::Outcome help = test::runProgram(dir.path(), {"--help"});
    const test::Outcome shortHelp = test::runProgram(dir.path(), {"calc", "-h", "--lock=x"});

    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(usageText(), help.out);
#if defined(RAVELOCK_HAVE_FTDI) && defined(RAVELOCK_HAVE_GPIOD)
    EXPECT_EQ(help.out, stored);
#else
    // The stored copy lists every backend as built.
    EXPECT_EQ(withoutPortDevices(help.out), withoutPortDevices(stored));
#endif
}

// A bad argument prints the synopsis, the first lines of the same text.
TEST(Usage, ABadArgumentPrintsTheStoredSynopsis) {
    const std::string stored = test::readFile(RAVELOCK_SOURCE_DIR "/tests/fixtures/usage.txt");
    const std::string synopsis = stored.substr(0, stored.find("\n\n") + 1);
    ASSERT_EQ(synopsis.rfind("usage: ravelock ", 0), 0u);

    const test::TempDir dir("ravelock-usage");
    const test::Outcome r = test::runProgram(dir.path(), {"calc", "--frob"});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravelock: unknown option '--frob'\n" + synopsis + "Try 'ravelock --help' for more.\n");
}

}  // namespace
}  // namespace rl
