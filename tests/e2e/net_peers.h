// What the network end-to-end tests run and talk to: the real program as a
// server, Hamlib's own programs (rigctl, rigctld), and plain TCP clients.
// Every wait is for something observable, with a generous limit.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace rl::test {

using SteadyClock = std::chrono::steady_clock;

// Polls cond every few milliseconds until it holds or timeoutMs passes.
template <class Cond>
bool waitFor(Cond cond, int timeoutMs = 20000) {
    const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cond()) return true;
        if (SteadyClock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A child process with standard input from /dev/null and its output in
// files of dir.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& name) {
        out_ = dir + "/" + name + ".out";
        err_ = dir + "/" + name + ".err";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(126);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (!reaped_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int signo) { ::kill(pid_, signo); }
    pid_t pid() const { return pid_; }
    bool running() {
        if (reaped_) return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit status, or -1 when it was still running after timeoutMs (or
    // died of a signal: 1000 + the signal).
    int wait(int timeoutMs = 20000) {
        if (!waitFor([&] { return !running(); }, timeoutMs)) return -1;
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        return 1000 + WTERMSIG(status_);
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string out_, err_;
};

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs a program to its end in dir.
inline ToolRun runTool(const std::vector<std::string>& argv, const std::string& dir, int timeoutMs = 20000) {
    Child c(argv, dir, "tool");
    ToolRun r;
    r.status = c.wait(timeoutMs);
    r.out = c.out();
    r.err = c.err();
    return r;
}

// A loopback port nobody listens on just now (for a peer that cannot be
// told to take port 0).
inline uint16_t unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A listening loopback socket that holds a port.
class HeldPort {
public:
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~HeldPort() { close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The port of "listening on 127.0.0.1:PORT" in a log, if it is there yet.
inline std::optional<uint16_t> listeningPort(const std::string& log) {
    const std::string mark = "listening on 127.0.0.1:";
    const size_t at = log.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const size_t eol = log.find('\n', at);
    if (eol == std::string::npos) return std::nullopt;
    return static_cast<uint16_t>(std::stoul(log.substr(at + mark.size(), eol - at - mark.size())));
}

// rigctl -m 2 against a server on port; what it printed and how it ended.
inline ToolRun rigctl(uint16_t port, const std::vector<std::string>& commands, const std::string& dir) {
    std::vector<std::string> argv{"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return runTool(argv, dir);
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The number after "name = " in text, or "?".
inline std::string numberAfter(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + " = ");
    if (at == std::string::npos) return "?";
    size_t end = at + name.size() + 3;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(at + name.size() + 3, end - at - name.size() - 3);
}

// The chip's divider words, as ravelock decode reads them from a recording:
// "R N A" of each word in order (R from the reference word before it).
inline std::vector<std::string> decodedLoads(const std::string& dir) {
    const ToolRun r = runTool({RAVELOCK_BINARY, "decode", dir + "/rec.bin"}, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> loads;
    std::string R = "?";
    for (const std::string& line : splitLines(r.out)) {
        if (line.find("reference word, R = ") != std::string::npos) R = numberAfter(line, "R");
        if (line.find("divider word, N = ") != std::string::npos) {
            loads.push_back(R + " " + numberAfter(line, "N") + " " + numberAfter(line, "A"));
        }
    }
    EXPECT_NE(r.out.find("no breaches"), std::string::npos) << r.out;
    return loads;
}

// ravelock serve on a free loopback port, in a directory of its own, its
// chip's bytes recorded in rec.bin (or sent to the port device given).
class ServeRun {
public:
    // binary is another build of the program where a benchmark compares two.
    explicit ServeRun(std::optional<std::string> settings = std::nullopt, std::vector<std::string> extra = {},
                      std::optional<std::string> portDevice = std::nullopt,
                      const std::string& binary = RAVELOCK_BINARY) {
        if (settings) writeFile(dir_.file("pllset.dat"), *settings);
        std::vector<std::string> argv{binary, "serve", "--listen=127.0.0.1:0",
                                      "--port=" + portDevice.value_or("record:" + dir_.file("rec.bin"))};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_.emplace(argv, dir_.path(), "serve");
        waitFor([&] { return listeningPort(child_->err()).has_value() || !child_->running(); });
        port_ = listeningPort(child_->err()).value_or(0);
    }
    uint16_t port() const { return port_; }
    Child& child() { return *child_; }
    std::string log() { return child_->err(); }
    const TempDir& dir() const { return dir_; }
    std::string file(const std::string& name) const { return readFile(dir_.file(name)); }
    // Sends one script on a new connection and reads the replies to its
    // end (the script's last line being q, or the input closed).
    std::string exchange(const std::string& script) {
        TcpClient c(port_);
        c.send(script);
        c.shutdownWrite();
        c.readToEnd();
        return c.got();
    }

private:
    TempDir dir_{"ravelock-net"};
    std::optional<Child> child_;
    uint16_t port_ = 0;
};

// Hamlib's own server on a free loopback port: the dummy rig, or the rig
// the arguments name (-m 2 -r HOST:PORT: a rigctld chained in front of
// another server).
class RigctldRun {
public:
    explicit RigctldRun(std::vector<std::string> rig = {"-m", "1"}) {
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const uint16_t port = unusedPort();
            std::vector<std::string> argv{"rigctld"};
            argv.insert(argv.end(), rig.begin(), rig.end());
            argv.insert(argv.end(), {"-T", "127.0.0.1", "-t", std::to_string(port)});
            child_.emplace(argv, dir_.path(), "rigctld");
            if (waitFor([&] { return TcpClient(port).connected() || !child_->running(); }) && child_->running()) {
                port_ = port;
            }
        }
    }
    ~RigctldRun() {
        if (child_) {
            child_->signal(SIGTERM);
            child_->wait(5000);
        }
    }
    // The port, once no client thread of rigctld is left: rigctld 4.5 may
    // close a connection it accepts while the thread of the one before is
    // still ending (it logs "fdopen(0x9) in: Bad file descriptor" and never
    // answers). Take the port right before each new connection.
    uint16_t port() const {
        if (port_ != 0) {
            const std::string tasks = "/proc/" + std::to_string(pid()) + "/task";
            waitFor([&] {
                std::error_code ec;
                auto it = std::filesystem::directory_iterator(tasks, ec);
                return ec || std::distance(it, std::filesystem::directory_iterator()) == 1;
            });
        }
        return port_;
    }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

private:
    TempDir dir_{"ravelock-net"};
    std::optional<Child> child_;
    uint16_t port_ = 0;
};

}  // namespace rl::test
