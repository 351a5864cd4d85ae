// Many loopback clients of a rig server, driven from a thread of their own:
// each sends its script over and over as fast as the server takes it, and
// reads (and counts) the replies, or reads nothing at all.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_client.h"

namespace rl::test {

class FloodClients {
public:
    // read = false: the clients never read a reply.
    FloodClients(uint16_t port, int count, std::string script, bool read = true)
        : script_(std::move(script)), read_(read) {
        for (int i = 0; i < count; ++i) {
            const LoopbackSocket s = connectLoopback(port);
            if (!s.connected) {
                close(s.fd);
                continue;
            }
            fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
            clients_.push_back({s.fd, 0});
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FloodClients() { stop(); }
    FloodClients(const FloodClients&) = delete;
    FloodClients& operator=(const FloodClients&) = delete;

    // Reply lines received so far, by all clients together.
    size_t replies() const { return replies_.load(); }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        for (const Conn& c : clients_) close(c.fd);
    }

private:
    struct Conn {
        int fd;
        size_t sent;  // into the script, which repeats
    };
    void run() {
        std::vector<pollfd> fds;
        char buf[65536];
        while (!stop_) {
            fds.clear();
            for (const Conn& c : clients_) fds.push_back({c.fd, static_cast<short>(POLLOUT | (read_ ? POLLIN : 0)), 0});
            if (poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                Conn& c = clients_[i];
                if (fds[i].revents & POLLIN) {
                    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                    size_t lines = 0;
                    for (ssize_t k = 0; k < n; ++k) lines += buf[k] == '\n';
                    replies_ += lines;
                }
                if (fds[i].revents & POLLOUT) {
                    const size_t at = c.sent % script_.size();
                    const ssize_t n = send(c.fd, script_.data() + at, script_.size() - at, MSG_NOSIGNAL);
                    if (n > 0) c.sent += static_cast<size_t>(n);
                }
            }
        }
    }

    std::string script_;
    bool read_;
    std::vector<Conn> clients_;
    std::atomic<size_t> replies_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rl::test
