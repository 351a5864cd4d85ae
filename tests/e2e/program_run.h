// The real program in a real terminal, in a directory of its own, with its
// port bytes recorded: what the end-to-end tests drive.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "support/default_settings.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace rl::test {

// The port on row 4 ("remote: 127.0.0.1:PORT, N clients"), 0 until it shows.
inline uint16_t remotePortOf(TerminalSession& t) {
    const std::string row = t.rowText(4);
    const std::string mark = "remote: 127.0.0.1:";
    const size_t at = row.find(mark);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoul(row.substr(at + mark.size())));
}

// The delay loop's rate the runs take instead of calibrating it (--ktd), so
// that they start at once; the dwells last twait whatever the rate.
inline constexpr const char* kGivenKtd = "--ktd=1E8";

// Whether a run is given the rate, or starts as the program does by default,
// calibrating it (for the tests of the calibration and of the start-up it
// belongs to, and for the commands, which take no --ktd).
enum class StartUp { GivenKtd, AsByDefault };

class ProgramRun {
public:
    // Starts the program in a fresh directory holding pllset.dat with the
    // given text (none when nullopt).
    explicit ProgramRun(std::optional<std::string> settings = std::string(kDefaultLine),
                        std::vector<std::string> extraArgs = {}, bool recordPort = true,
                        StartUp startUp = StartUp::GivenKtd)
        : ProgramRun([&](ProgramRun& run) {
              if (settings) run.writeFile("pllset.dat", *settings);
          }, std::move(extraArgs), recordPort, startUp) {}
    // Starts the program in a fresh directory that prepare() has filled;
    // binary is another build of it where a benchmark compares two.
    ProgramRun(const std::function<void(ProgramRun&)>& prepare, std::vector<std::string> extraArgs = {},
               bool recordPort = true, StartUp startUp = StartUp::GivenKtd,
               const std::string& binary = RAVELOCK_BINARY) {
        prepare(*this);
        std::vector<std::string> argv{binary};
        if (recordPort) argv.push_back("--port=record:" + path("rec.bin"));
        if (startUp == StartUp::GivenKtd) argv.push_back(kGivenKtd);
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        SessionOptions options;
        options.workDir = dir_.path();
        session_ = std::make_unique<TerminalSession>(argv, options);
    }
    // The program ends before its folder goes.
    ~ProgramRun() { session_.reset(); }

    TerminalSession& term() { return *session_; }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // Waits for the main screen (the status line on row 30) after start-up.
    bool waitMainScreen(int timeoutMs = 20000) {
        return session_->waitUntil([&] { return session_->rowText(30).find("ZENKA") != std::string::npos &&
                                                session_->rowText(23).find("N =") != std::string::npos; },
                                   timeoutMs);
    }

    // Waits for the rig's port on row 4 (with --listen); 0 when it does not show.
    uint16_t waitRemotePort(int timeoutMs = 5000) {
        session_->waitUntil([&] { return remotePortOf(*session_) != 0; }, timeoutMs);
        return remotePortOf(*session_);
    }

    std::string readFile(const std::string& name) const { return test::readFile(path(name)); }
    void writeFile(const std::string& name, const std::string& text) const { test::writeFile(path(name), text); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    std::vector<uint8_t> recorded() const {
        const std::string s = readFile("rec.bin");
        return {s.begin(), s.end()};
    }
    // The words the chip latched from the recording so far.
    std::vector<LatchedWord> words() const {
        ChipModel chip;
        for (uint8_t b : recorded()) chip.writeByte(b);
        return chip.words();
    }
    // Waits until the recording holds at least n latched words.
    bool waitWords(size_t n, int timeoutMs = 10000) {
        return session_->waitUntil([&] { return words().size() >= n; }, timeoutMs);
    }
    // Waits until no new word is latched for quietMs: until the program
    // has handled everything typed and has no timer left (so that nothing
    // is loaded before something comes from outside), or, where it keeps a
    // timer, until no word has come for quietMs.
    size_t settledWords(int quietMs = 700) {
        size_t n = words().size();
        auto changed = std::chrono::steady_clock::now();
        session_->waitUntil(
            [&] {
                if (session_->waitStill(0)) return true;
                const size_t now = words().size();
                const auto at = std::chrono::steady_clock::now();
                if (now != n) {
                    n = now;
                    changed = at;
                }
                return at - changed >= std::chrono::milliseconds(quietMs);
            },
            60000);
        return words().size();
    }

    // Types text, key by key as a person would, until the program has
    // handled it and its screen shows the outcome.
    void type(const std::string& text) {
        session_->send(text);
        session_->waitSettled();
    }
    void key(Key k) {
        session_->sendKey(k);
        session_->waitSettled();
    }

private:
    TempDir dir_{"ravelock-e2e"};
    std::unique_ptr<TerminalSession> session_;
};

}  // namespace rl::test
