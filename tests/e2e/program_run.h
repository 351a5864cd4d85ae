// The real program in a real terminal, in a directory of its own, with its
// port bytes recorded: what the end-to-end tests drive.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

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
#include "support/terminal_session.h"

namespace rl::test {

inline constexpr const char* kDefaultLine = "500,0,12.8000001907349,10,.1,1,632,1024\r\n";

// The port on row 4 ("remote: 127.0.0.1:PORT, N clients"), 0 until it shows.
inline uint16_t remotePortOf(TerminalSession& t) {
    const std::string row = t.rowText(4);
    const std::string mark = "remote: 127.0.0.1:";
    const size_t at = row.find(mark);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoul(row.substr(at + mark.size())));
}

class ProgramRun {
public:
    // Starts the program in a fresh directory holding pllset.dat with the
    // given text (none when nullopt).
    explicit ProgramRun(std::optional<std::string> settings = std::string(kDefaultLine),
                        std::vector<std::string> extraArgs = {}, bool recordPort = true)
        : ProgramRun([&](ProgramRun& run) {
              if (settings) run.writeFile("pllset.dat", *settings);
          }, std::move(extraArgs), recordPort) {}
    // Starts the program in a fresh directory that prepare() has filled.
    ProgramRun(const std::function<void(ProgramRun&)>& prepare, std::vector<std::string> extraArgs = {},
               bool recordPort = true) {
        char tmpl[] = "/tmp/ravelock-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl);
        prepare(*this);
        std::vector<std::string> argv{RAVELOCK_BINARY};
        if (recordPort) argv.push_back("--port=record:" + path("rec.bin"));
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        SessionOptions options;
        options.workDir = dir_;
        session_ = std::make_unique<TerminalSession>(argv, options);
    }
    ~ProgramRun() {
        session_.reset();
        std::error_code ec;
        std::filesystem::permissions(path("pllset.dat"), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    TerminalSession& term() { return *session_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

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

    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void writeFile(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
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
    // Waits until no new word is latched for quietMs.
    size_t settledWords(int quietMs = 700) {
        size_t n = words().size();
        for (;;) {
            session_->waitUntil([] { return false; }, quietMs);
            const size_t now = words().size();
            if (now == n) return n;
            n = now;
        }
    }

    // Types text, key by key as a person would, letting the screen settle.
    void type(const std::string& text) {
        session_->send(text);
        session_->waitForQuiet(100, 2000);
    }
    void key(Key k) {
        session_->sendKey(k);
        session_->waitForQuiet(100, 2000);
    }

private:
    std::string dir_;
    std::unique_ptr<TerminalSession> session_;
};

}  // namespace rl::test
