// The interactive program's own modes handed keys from a queue, without a
// terminal, on the program's loop and a record: port: the start-up with a
// given rate, the keys of the main screen, a value entry, the info pages, the
// notice of a missing settings file, the save at x and Ctrl+C in an entry.
#include "app/main_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/mode.h"
#include "app/operations.h"
#include "app/program.h"
#include "core/chip_model.h"
#include "core/text_console.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "ports/backends.h"
#include "support/default_settings.h"
#include "support/files.h"
#include "support/queue_keyboard.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

using test::ch;

// The program in a folder of its own (pllset.dat is read and written in the
// current folder), with standard input redirected, so that an ending program
// does not wait for a key.
class ModeSession {
public:
    explicit ModeSession(const std::optional<std::string>& settings) : cwd_(std::filesystem::current_path()) {
        if (settings) test::writeFile(dir_.file("pllset.dat"), *settings);
        std::filesystem::current_path(dir_.path());
        stdin_ = ::dup(STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ~ModeSession() {
        ::dup2(stdin_, STDIN_FILENO);
        ::close(stdin_);
        std::filesystem::current_path(cwd_);
    }

    // Runs the program from its start-up with the keys typed ahead, until it
    // ends.
    ModeDriver::Ending run(const std::vector<Key>& keys) {
        auto port = openPort("record:" + dir_.file("rec.bin"));
        Program p{keyboard, console, *port};
        p.givenKtd = 1e8f;
        if (chip.listing != nullptr) {
            p.chip = chip;
            p.defaults = chip.listing->defaults;
        }
        keyboard.keys.assign(keys.begin(), keys.end());
        ModeDriver driver(EventLoop::main(), &keyboard);
        return driver.run(startUpMode(p));
    }
    // The main screen as serve runs it, with the keys of pages typed ahead
    // and a short idle time; until untilDone(program) holds (looked at every
    // 10 ms, at most 10 s), then the end.
    ModeDriver::Ending serve(const std::vector<Key>& keys, double idleSeconds,
                             const std::function<bool(const Program&)>& untilDone, std::vector<std::string>& log) {
        auto port = openPort("record:" + dir_.file("rec.bin"));
        Program p{keyboard, console, *port};
        p.served = true;
        p.ktd = 1e8f;
        p.servedIdleSeconds = idleSeconds;
        p.log = [&log](const std::string& line) { log.push_back(line); };
        keyboard.keys.assign(keys.begin(), keys.end());
        ModeDriver driver(EventLoop::main(), &keyboard);
        EventLoop& loop = EventLoop::main();
        const auto limit = EventLoop::deadlineAfter(loop.now(), 10);
        int look = -1;
        look = loop.addTimer([&] {
            if (untilDone(p) || loop.now() >= limit) {
                driver.react(Reaction::end(0));
                return;
            }
            loop.armTimer(look, EventLoop::deadlineAfter(loop.now(), 0.01));
        });
        loop.armTimer(look, EventLoop::deadlineAfter(loop.now(), 0.01));
        const ModeDriver::Ending end = driver.run(mainScreenMode(p));
        loop.removeTimer(look);
        return end;
    }
    // The divider words on the port, as "N/A", and the reference words as "R".
    std::vector<std::string> words() const {
        ChipModel chip;
        for (const char b : test::readFile(dir_.file("rec.bin"))) chip.writeByte(static_cast<uint8_t>(b));
        std::vector<std::string> out;
        for (const LatchedWord& w : chip.words()) {
            out.push_back(w.kind == WordKind::Reference ? "R" + std::to_string(w.R)
                                                        : std::to_string(w.N) + "/" + std::to_string(w.A));
        }
        return out;
    }
    // The register of each 32-bit word on the port (its three low bits).
    std::vector<int> registers() const {
        ChipModel model;
        model.takeWordsOf(32);
        for (const char b : test::readFile(dir_.file("rec.bin"))) model.writeByte(static_cast<uint8_t>(b));
        std::vector<int> out;
        for (const LatchedWord& w : model.words()) out.push_back(static_cast<int>(std::stoul(w.bits, nullptr, 2) & 7));
        return out;
    }
    std::string settingsFile() const { return test::readFile(dir_.file("pllset.dat")); }

    ChipChoice chip;  // the default chip when empty
    test::QueueKeyboard keyboard;
    TextConsole console;

private:
    test::TempDir dir_{"ravelock-modes"};
    std::filesystem::path cwd_;
    int stdin_ = -1;
};

TEST(InteractiveModes, KeysTypedAheadRunThroughTheModesInOrder) {
    const Key F1 = Key::F1;
    const struct Case {
        const char* what;
        std::optional<std::string> settings;
        std::vector<Key> keys;
        int status;
        const char* message;
        std::vector<std::string> words;  // after those of the start-up
        std::optional<std::string> saved;  // pllset.dat at the end
    } cases[] = {
        {"an entry, the pages, a step, x",
         test::kDefaultLine,
         {ch('1'), ch('4'), ch('3'), ch('5'), Key::Enter, F1, Key::Space, Key::Esc, Key::Right, ch('x')},
         0,
         "",
         {"R1024", "271/112", "R1024", "271/112", "R1024", "271/122"},
         "435.125000001863,0,12.8000001907349,10,.1,1,632,1024\r\n"},
        {"keys that are no command do nothing, Ctrl+C on the main screen included",
         test::kDefaultLine,
         {ch('q'), Key::CtrlC, Key::F2, ch('x')},
         0,
         "",
         {},
         test::kDefaultLine},
        {"Ctrl+C in an entry: nothing loaded, nothing saved",
         "145.5,-10.7,12.8,5,2,1.9,888,512\r\n",
         {ch('3'), ch('9'), ch('9'), Key::CtrlC, ch('x')},
         0,
         "*Break*",
         {},
         "145.5,-10.7,12.8,5,2,1.9,888,512\r\n"},
        {"no settings file: the notice, then the defaults",
         std::nullopt,
         {Key::Enter, ch('x')},
         0,
         "",
         {},
         test::kDefaultLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModeSession s(c.settings);
        const ModeDriver::Ending end = s.run(c.keys);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.message, c.message);
        const std::vector<std::string> words = s.words();
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.end()), c.words);
        if (c.saved) {
            EXPECT_EQ(s.settingsFile(), *c.saved);
        }
    }
}

// serve's main screen takes the pages' keys: x, A and F7 do not end it, nor
// Ctrl+C an entry; an entry or the info pages a page opened close after the
// idle time without a key, changing nothing, and the main screen is drawn
// and loaded again.
TEST(InteractiveModes, ServedKeysNeverEndItAndWhatTheyOpenClosesWhenIdle) {
    const struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<std::string> words;  // after those of the start-up
    } cases[] = {
        {"x, A, F7, Ctrl+C, then the pages left open", {ch('x'), ch('A'), Key::F7, Key::CtrlC, Key::F1}, {"R1024", "312/64"}},
        {"an entry left open, Ctrl+C in it", {ch('1'), ch('4'), ch('3'), Key::CtrlC}, {"R1024", "312/64"}},
        {"an entry ended, then the pages", {ch('1'), ch('4'), ch('3'), ch('5'), Key::Enter, Key::F1},
         {"R1024", "271/112", "R1024", "271/112"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModeSession s(test::kDefaultLine);
        std::vector<std::string> log;
        bool opened = false;
        // Done once something was opened over the main screen and the main
        // screen is back with its last load.
        const auto done = [&](const Program& p) {
            const bool owned = p.ops != nullptr && p.ops->keyboardOwned();
            if (owned) opened = true;
            return opened && !owned && s.words().size() == 2 + c.words.size() &&
                   s.console.rowText(6).find("for Fujitsu MB1501") != std::string::npos;
        };
        const ModeDriver::Ending end = s.serve(c.keys, 0.2, done, log);
        EXPECT_EQ(end.status, 0);
        EXPECT_TRUE(opened);
        const std::vector<std::string> words = s.words();
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.end()), c.words);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "loaded fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made");
        EXPECT_EQ(s.settingsFile(), test::kDefaultLine) << "nothing saved";
    }
}

// The break shows at the entry's cursor, after what was typed.
TEST(InteractiveModes, CtrlCInAnEntryWritesBreakAtTheCursor) {
    ModeSession s(std::string(test::kDefaultLine));
    s.run({ch('1'), ch('1'), ch('2'), Key::CtrlC});
    EXPECT_EQ(s.console.rowText(8).substr(29, 22), "fs / MHz : ? 12*Break*");
    EXPECT_EQ(s.words().size(), 2u);
}

// The MAX2871's power-up sequence (R5, 20 ms, R4 .. R0, 20 ms, R5 .. R0)
// pauses on the program's loop: keys typed ahead wait for its last word and
// are then handled in order, and a signal that comes during a pause ends
// the program once the last word is out, saving as always.
TEST(InteractiveModes, KeysAndASignalDuringThePowerUpPausesWaitForItsLastWord) {
    const std::vector<int> powerUp{5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};
    std::string why;
    const ChipChoice max2871 = chooseChip(ChipArgument{"max2871", {}, ""}, why);
    ASSERT_EQ(why, "");
    {
        SCOPED_TRACE("keys typed ahead: the notice closed, a step up, x");
        ModeSession s(std::nullopt);
        s.chip = max2871;
        const ModeDriver::Ending end = s.run({Key::Enter, Key::Right, ch('x')});
        EXPECT_EQ(end.status, 0);
        const std::vector<int> regs = s.registers();
        ASSERT_GT(regs.size(), powerUp.size());
        EXPECT_EQ(std::vector<int>(regs.begin(), regs.begin() + 12), powerUp) << "the step waited for the sequence";
        EXPECT_EQ(regs.back(), 0) << "the step's words end with R0";
        EXPECT_TRUE(s.settingsFile().starts_with("433.93,")) << s.settingsFile();
    }
    {
        SCOPED_TRACE("SIGTERM 5 ms into the first pause");
        ModeSession s(std::nullopt);
        s.chip = max2871;
        EventLoop& loop = EventLoop::main();
        const int raise = loop.addTimer([] { g_pendingSignal = SIGTERM; });
        loop.armTimer(raise, EventLoop::deadlineAfter(loop.now(), 0.005));
        const ModeDriver::Ending end = s.run({Key::Enter});
        loop.removeTimer(raise);
        g_pendingSignal = 0;
        EXPECT_EQ(end.status, 128 + SIGTERM);
        EXPECT_EQ(s.registers(), powerUp) << "the whole sequence, then the end";
        EXPECT_TRUE(s.settingsFile().starts_with("433.92,")) << s.settingsFile();
    }
}

}  // namespace
}  // namespace rl
