#include "net/line_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace rl {

struct LineServer::Client {
    Client(int fd_, std::string peer_, std::unique_ptr<LineSession> session_)
        : fd(fd_), peer(std::move(peer_)), owned(std::move(session_)) {}
    int fd;
    int watch = -1;
    std::string peer;
    std::unique_ptr<LineSession> owned;
    LineSession& session = *owned;  // the protocol's side of this client
    std::string out;  // replies not yet sent
    bool held = false;  // its session was held at the last pump
};

LineServer::LineServer(EventLoop& loop, const ListenAddress& where, Options options)
    : loop_(loop), options_(std::move(options)) {
    listenFd_ = bindListeningSocket(where, options_.inUseHint, address_, port_);
}

LineServer::~LineServer() { stop(); }

std::optional<std::string> LineServer::start(Sessions sessions) {
    if (listenFd_ < 0 || sessions_) return std::nullopt;
    if (listen(listenFd_, 64) != 0) {
        const int e = errno;
        if (e == EADDRINUSE) return address_ + " is in use; " + options_.inUseHint;
        return "cannot listen on " + address_ + ": " + std::strerror(e);
    }
    sessions_ = std::move(sessions);
    listenWatch_ = loop_.watch(listenFd_, POLLIN, [this](short) { acceptClients(); });
    return std::nullopt;
}

void LineServer::stop() {
    for (auto& [key, client] : clients_) {
        loop_.unwatch(client->watch);
        close(client->fd);
    }
    clients_.clear();
    if (listenWatch_ >= 0) loop_.unwatch(listenWatch_);
    listenWatch_ = -1;
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    sessions_ = nullptr;
}

void LineServer::resume() {
    std::vector<int> keys;
    for (const auto& [key, client] : clients_) {
        if (client->held) keys.push_back(key);
    }
    for (const int key : keys) {
        const auto it = clients_.find(key);
        if (it == clients_.end() || it->second->session.held()) continue;
        it->second->held = false;
        if (!pump(*it->second)) drop(key, it->second->session.closing() ? "closed" : "disconnected");
    }
}

void LineServer::log(const std::string& line) const {
    if (onLog) onLog(line);
}

void LineServer::acceptClients() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting until a client leaves,
                // so that the listener does not keep the loop turning.
                loop_.setEvents(listenWatch_, 0);
                listenPaused_ = true;
                log(std::string("not accepting connections: ") + std::strerror(errno));
            }
            return;
        }
        const std::string name = describeAddress(reinterpret_cast<sockaddr*>(&peer), len);
        if (clients_.size() >= options_.maxClients) {
            close(fd);
            log(name + " refused: " + std::to_string(clients_.size()) + " clients already");
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Replies are short: a fixed send buffer keeps what a client that
        // reads nothing can pin in the kernel small, and the rest waits in
        // its own bounded output.
        const int sendBuffer = 64 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        const int key = nextKey_++;
        auto client = std::make_unique<Client>(fd, name, sessions_());
        client->watch = loop_.watch(fd, POLLIN, [this, key](short revents) { serve(key, revents); });
        clients_.emplace(key, std::move(client));
        log(name + " connected (" + std::to_string(clients_.size()) + (clients_.size() == 1 ? " client)" : " clients)"));
        if (onClients) onClients(clients_.size());
    }
}

void LineServer::drop(int key, const char* why) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    loop_.unwatch(it->second->watch);
    close(it->second->fd);
    const std::string name = it->second->peer;
    clients_.erase(it);
    log(name + " " + why + " (" + std::to_string(clients_.size()) + (clients_.size() == 1 ? " client)" : " clients)"));
    if (listenPaused_) {
        listenPaused_ = false;
        loop_.setEvents(listenWatch_, POLLIN);
    }
    if (onClients) onClients(clients_.size());
}

void LineServer::serve(int key, short revents) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (revents & (POLLERR | POLLNVAL)) {
        drop(key, "disconnected");
        return;
    }
    // The socket is read only when every command received has been carried
    // out, so that what a client has sent waits in the kernel, not here.
    if ((revents & (POLLIN | POLLHUP)) && !c.session.held() && !c.session.waiting() &&
        c.out.size() < options_.outputLimit) {
        char buf[16384];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.session.feed(std::string_view(buf, static_cast<size_t>(n)));
        } else if (n == 0) {
            c.session.endOfInput();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop(key, "disconnected");
            return;
        }
    }
    if (!pump(c)) drop(key, c.session.closing() ? "closed" : "disconnected");
}

bool LineServer::pump(Client& c) {
    // One line a turn for each client (the keyboard has been read first),
    // so that no client, however fast it sends, holds up the others or the
    // operator. While the unsent replies reach the limit nothing more is
    // carried out; that resumes, in order, once some of them have gone.
    if (c.out.size() < options_.outputLimit && !c.session.held()) c.session.answer(c.out, options_.outputLimit, 1);
    while (!c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;  // EPIPE, ECONNRESET: the client is gone
    }
    if (c.session.closing() && c.out.empty()) return false;
    const bool room = c.out.size() < options_.outputLimit;
    const bool held = c.session.held();
    c.held = held;
    const bool more = room && !held && c.session.waiting();
    short events = 0;
    if (!c.session.closing() && room && !more && !held) events |= POLLIN;
    if (!c.out.empty()) events |= POLLOUT;
    loop_.setEvents(c.watch, events);
    loop_.setReady(c.watch, more);
    return true;
}

}  // namespace rl
