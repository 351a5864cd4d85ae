// The web panel's token file: only a regular file holding a token (and at
// most a line end) is taken, never waited for; a new one is written through
// a temporary file of its own, mode 0600, whatever had that name before.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/web_panel.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Exactly 64 lowercase hex digits, the longest token the table below takes: one more digit is
// refused as too much. The shorter row cuts it to 16, and a row of 15 digits is refused as no
// token.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Uses lstat, so a symbolic link would be reported as itself and not as its target. If the lstat
// fails, the test is marked failed and the zeroed struct gives mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so a
    // regular file of mode 0600 compares equal to plain 0600.
    return st.st_mode & 07777;
}

TEST(WebToken, OnlyARegularFileWithATokenIsTaken) {
    const struct {
        const char* name;
        // Sets up whatever stands at the path. An ASSERT inside it returns from the lambda only,
        // so the row's checks still run after a failed setup.
        std::function<void(const std::string& path, const TempDir& dir)> make;
        std::optional<std::string> token;  // none: refused with error
        // Joined straight to the path, hence the leading colon or space. Empty beside a missing
        // token marks the symbolic link, whose message does not begin with the path.
        const char* error;                 // after the path
    } cases[] = {
        {"a line", [](const std::string& p, const TempDir&) { writeFile(p, kToken + "\n"); }, kToken, ""},
        {"a CR LF", [](const std::string& p, const TempDir&) { writeFile(p, kToken + "\r\n"); }, kToken, ""},
        {"no line end", [](const std::string& p, const TempDir&) { writeFile(p, kToken); }, kToken, ""},
        {"16 digits", [](const std::string& p, const TempDir&) { writeFile(p, kToken.substr(0, 16) + "\n"); },
         kToken.substr(0, 16), ""},
        {"65 digits", [](const std::string& p, const TempDir&) { writeFile(p, kToken + "a\n"); }, std::nullopt,
         ": holds more than a token (64 hex digits); remove it to have a new one made"},
        {"200 digits", [](const std::string& p, const TempDir&) { writeFile(p, std::string(200, 'a')); },
         std::nullopt, ": holds more than a token (64 hex digits); remove it to have a new one made"},
        {"a second line", [](const std::string& p, const TempDir&) { writeFile(p, kToken + "\nmore\n"); },
         std::nullopt, ": holds more than a token (64 hex digits); remove it to have a new one made"},
        {"two line ends", [](const std::string& p, const TempDir&) { writeFile(p, kToken + "\n\n"); }, std::nullopt,
         ": holds more than a token (64 hex digits); remove it to have a new one made"},
        {"empty", [](const std::string& p, const TempDir&) { writeFile(p, ""); }, std::nullopt,
         " holds no token: remove it to have a new one made"},
        {"capitals", [](const std::string& p, const TempDir&) { writeFile(p, "0123456789ABCDEF0123\n"); },
         std::nullopt, " holds no token: remove it to have a new one made"},
        {"too short", [](const std::string& p, const TempDir&) { writeFile(p, "0123456789abcde\n"); }, std::nullopt,
         " holds no token: remove it to have a new one made"},
        {"a FIFO", [](const std::string& p, const TempDir&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         std::nullopt, ": not a regular file; remove it to have a new token made"},
        {"a folder", [](const std::string& p, const TempDir&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         std::nullopt, ": not a regular file; remove it to have a new token made"},
        {"a symbolic link",
         [](const std::string& p, const TempDir& dir) {
             // The target holds a good token, so following the link would give a token and fail
             // the row.
             writeFile(dir.file("elsewhere"), kToken + "\n");
             ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), p.c_str()), 0);
         },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("ravelock-token");
        const std::string path = dir.file("ravelock.token");
        c.make(path, dir);
        std::string error;
        // Nothing has the FIFO open for writing, so a blocking open for reading would hang here
        // instead of failing.
        const std::optional<std::string> got = webToken(path, error);
        EXPECT_EQ(got, c.token);
        if (!c.token && std::string(c.error).empty()) {
            // The system's text for ELOOP. One link to an existing file is no loop, so this shows
            // the link itself being refused.
            EXPECT_EQ(error, "cannot read " + path + ": Too many levels of symbolic links");
        } else if (!c.token) {
            EXPECT_EQ(error, path + c.error);
        }
    }
}

TEST(WebToken, AMissingOneIsMadeOnceAndKept) {
    TempDir dir("ravelock-token");
    const std::string path = dir.file("ravelock.token");
    std::string error;
    const std::optional<std::string> made = webToken(path, error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->size(), 64u);
    EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos) << *made;
    EXPECT_EQ(readFile(path), *made + "\n");
    EXPECT_EQ(modeOf(path), 0600u);
    // The file now exists, so the second call must read the same token back without its line end;
    // making another would change the value.
    EXPECT_EQ(webToken(path, error), made);
    EXPECT_NE(access(dir.file("ravelock.token.new").c_str(), F_OK), 0) << "no temporary file is left";
}

// Whatever has the temporary name is removed first: a file left of mode
// 0644 does not lend the token its mode (not even with a umask of 0), and a
// hard link of that name to another file leaves that file as it was.
TEST(WebToken, TheTemporaryFileIsTheProgramsOwn) {
    TempDir dir("ravelock-token");
    const std::string path = dir.file("ravelock.token");
    const std::string temp = path + ".new";
    const std::string other = dir.file("precious.txt");
    // Both turns share one folder, so the second starts with what the first left there.
    for (const char* before : {"a stale file", "a hard link"}) {
        SCOPED_TRACE(before);
        // Without this the second turn would find the first turn's token and never need the
        // temporary file. In the first turn there is nothing to remove, and the failure is
        // ignored.
        unlink(path.c_str());
        if (std::string(before) == "a stale file") {
            writeFile(temp, "old\n");
            ASSERT_EQ(chmod(temp.c_str(), 0644), 0);
        } else {
            writeFile(other, "keep me\n");
            ASSERT_EQ(chmod(other.c_str(), 0644), 0);
            // Both names now share one inode, so writing or changing the mode through the
            // temporary name would show in the other file. link fails if the name exists, so the
            // first turn must have left none.
            ASSERT_EQ(link(other.c_str(), temp.c_str()), 0);
        }
        // With a umask of 0 a file gets just the mode asked for at its creation; a usual 022 could
        // hide too wide a request.
        const mode_t mask = umask(0);
        std::string error;
        const std::optional<std::string> made = webToken(path, error);
        // The umask belongs to the whole process, so it is put back before the ASSERT, which may
        // leave the test.
        umask(mask);
        ASSERT_TRUE(made) << error;
        EXPECT_EQ(readFile(path), *made + "\n");
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_NE(access(temp.c_str(), F_OK), 0);
        if (std::string(before) == "a hard link") {
            EXPECT_EQ(readFile(other), "keep me\n");
            EXPECT_EQ(modeOf(other), 0644u);
            struct stat st{};
            ASSERT_EQ(stat(other.c_str(), &st), 0);
            // The count was 2 after link. Had the linked file been renamed to the token's path,
            // the temporary name would be gone too, but the count would still be 2.
            EXPECT_EQ(st.st_nlink, 1u);
        }
    }
}

}  // namespace
}  // namespace rl
