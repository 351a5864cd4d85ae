// Plain TCP clients of a server on the loopback address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace rl::test {

struct LoopbackSocket {
    int fd = -1;             // the socket, kept whether or not it connected
    bool connected = false;  // whether connect() succeeded
};

// A stream socket connected (blocking) to port on the loopback address of
// family; receiveBuffer > 0 fixes its receive buffer before it connects.
inline LoopbackSocket connectLoopback(uint16_t port, int family = AF_INET, int receiveBuffer = 0) {
    LoopbackSocket s;
    s.fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        s.connected = connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s.connected = connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    return s;
}

// A blocking loopback client with a time limit on every read.
class TcpClient {
public:
    explicit TcpClient(uint16_t port) : port_(port) {
        const LoopbackSocket s = connectLoopback(port);
        fd_ = s.fd;
        connected_ = s.connected;
    }
    ~TcpClient() {
        if (fd_ >= 0) close(fd_);
    }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool connected() const { return connected_; }
    uint16_t port() const { return port_; }
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void shutdownWrite() { shutdown(fd_, SHUT_WR); }
    // Reads until got holds n bytes more than before, the peer closes or
    // timeoutMs passes; returns everything received so far.
    const std::string& readAtLeast(size_t n, int timeoutMs = 20000) {
        using Clock = std::chrono::steady_clock;
        const size_t target = got_.size() + n;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got_.size() < target && !ended_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            const ssize_t r = recv(fd_, buf, sizeof buf, 0);
            // Acknowledge at once (the kernel clears this after each ack): a
            // peer that writes a reply in pieces then waits for no delayed ack.
            const int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            if (r > 0) {
                got_.append(buf, static_cast<size_t>(r));
            } else {
                reset_ = r < 0;
                ended_ = true;
            }
        }
        return got_;
    }
    // Reads until the line "text" has arrived (whole lines from the start).
    bool readUntilLine(const std::string& line, int timeoutMs = 20000) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (("\n" + got_).find("\n" + line + "\n") == std::string::npos) {
            if (ended_ || Clock::now() >= end) return false;
            readAtLeast(1, 200);
        }
        return true;
    }
    // Reads until the peer closes; true when it closed (not reset, not
    // timed out).
    bool readToEnd(int timeoutMs = 20000) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ended_ && Clock::now() < end) readAtLeast(1 << 20, 200);
        return ended_ && !reset_;
    }
    const std::string& got() const { return got_; }
    void clear() { got_.clear(); }
    bool reset() const { return reset_; }

private:
    uint16_t port_;
    int fd_ = -1;
    bool connected_ = false;
    std::string got_;
    bool ended_ = false;
    bool reset_ = false;
};

}  // namespace rl::test
