// ravelock.conf as the real program reads it: its lines come before the
// command line, each command takes the options it has and leaves the rest,
// the command line wins, and a bad line stops the program before any port
// is opened, naming the line.
#include "app/cli/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

using test::runProgram;
using test::TempDir;

TEST(ConfigFile, ItsLinesComeBeforeTheCommandLineForTheOptionsACommandTakes) {
    const TempDir dir("ravelock-conf");
    test::writeFile(dir.file(kConfigFile),
                    "# the bench's adapter\n"
                    "\n"
                    "  port = record:conf.bin  \n"
                    "listen=0\n"  // serve and the interactive program only: load leaves it
                    "json\n");
    test::Outcome r = runProgram(dir.path(), {"load", "fs=435"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::readFile(dir.file("conf.bin")).empty()) << "the port of the file was not used";
    EXPECT_EQ(r.out.rfind("{", 0), 0u) << "json from the file: " << r.out;

    // The command line replaces the line of the same name.
    std::filesystem::remove(dir.file("conf.bin"));
    r = runProgram(dir.path(), {"load", "fs=435", "--port=record:line.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::readFile(dir.file("line.bin")).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("conf.bin"))) << "the file's port was opened too";

    // calc takes neither --port nor --listen: both lines are left alone.
    r = runProgram(dir.path(), {"calc", "fs=435"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ConfigFile, ABadLineEndsTheProgramNamingItBeforeAnyPortIsOpened) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"port=record:x.bin\nbogus=1\n", "ravelock: ravelock.conf:2: unknown option 'bogus'\n"},
        {"port=record:x.bin\nhelp\n", "ravelock: ravelock.conf:2: --help does not belong in ravelock.conf\n"},
        {"port=record:x.bin\njson=yes\n", "ravelock: ravelock.conf:2: --json takes no value\n"},
        {"port\n", "ravelock: ravelock.conf:1: --port needs a value: port=VALUE\n"},
        {"port=record:x.bin\n# again\nport=record:y.bin\n", "ravelock: ravelock.conf:3: port is given again (line 1)\n"},
        {"port=record:x.bin\n=5\n", "ravelock: ravelock.conf:2: no option's name before '='\n"},
        {"port=record:x.bin\nrate=fast\n",
         "ravelock: ravelock.conf:2: --rate needs a number of writes a second, as in --rate=100000\n"},
    };
    for (const auto& c : cases) {
        const TempDir dir("ravelock-conf");
        test::writeFile(dir.file(kConfigFile), c.text);
        const test::Outcome r = runProgram(dir.path(), {"load", "fs=435"});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_EQ(r.err, c.message) << c.text;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin"))) << c.text << ": a port was opened";
    }
    // A file that is no regular file is not read.
    const TempDir dir("ravelock-conf");
    std::filesystem::create_directory(dir.file(kConfigFile));
    const test::Outcome r = runProgram(dir.path(), {"calc"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: ravelock.conf: not a regular file\n");
}

}  // namespace
}  // namespace rl
