/*
 * Serves the rig protocol over TCP, with one RigSession for each connected client, all driven by
 * callbacks from a shared event loop. The constructor binds the port, start() listens and hands
 * over the RigTarget, and stop() closes everything. From then on acceptClients() makes clients,
 * serve() moves received bytes into a session, and pump() has the session answer, sends the
 * replies and chooses which events to wait for next. Clients live in a map under a running key,
 * which the callbacks look up afresh because the client may be gone by then.
 */
#include "net/rig_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace rl {

// Takes PORT, HOST:PORT or [ADDRESS]:PORT; with no colon the whole text is the port and the host
// keeps its default. For "[::1]:4532" the bracket closes at index 4, so the host is the 3
// characters from index 1 and the port starts at index 6. On failure the result is empty and error
// holds the text to show.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
    ListenAddress where;
    std::string_view portText = text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "'" + std::string(text) + "' is not [ADDRESS]:PORT";
            return std::nullopt;
        }
        where.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // A first colon that is not also the last means a bare IPv6 address, where host and port
        // cannot be told apart: "::1:4532" is refused with the suggestion "[::1]:4532".
        if (text.find(':') != colon) {
            error = "write an IPv6 address in brackets: [" + std::string(text.substr(0, colon)) + "]:" +
                    std::string(text.substr(colon + 1));
            return std::nullopt;
        }
        where.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    if (where.host.empty()) {
        error = "'" + std::string(text) + "' has no address before the ':'";
        return std::nullopt;
    }
    unsigned long port = 0;
    // At most five digits, so stoul below can neither overflow nor throw; 99999 passes here and is
    // refused by the range check.
    bool digits = !portText.empty() && portText.size() <= 5;
    for (char c : portText) {
        if (c < '0' || c > '9') digits = false;
    }
    if (digits) port = std::stoul(std::string(portText));
    if (!digits || port > 65535) {
        error = "'" + std::string(portText) + "' is not a TCP port (0 to 65535)";
        return std::nullopt;
    }
    where.port = static_cast<uint16_t>(port);
    return where;
}

std::string formatAddress(const std::string& host, uint16_t port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

namespace {

// The numeric host and port of a socket address.
std::string describe(const sockaddr* sa, socklen_t len, uint16_t* portOut = nullptr) {
    char host[NI_MAXHOST] = "?";
    char serv[NI_MAXSERV] = "0";
    // The numeric flags keep this from making a name lookup, which would block the event loop
    // while a client is being accepted.
    getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    const auto port = static_cast<uint16_t>(std::strtoul(serv, nullptr, 10));
    if (portOut) *portOut = port;
    return formatAddress(host, port);
}

}  // namespace

// Binds but does not listen. The caller owns the returned descriptor, and address and port are
// filled in only on success; failures throw ListenError with nothing left open.
int bindListeningSocket(const ListenAddress& where, const std::string& inUseHint, std::string& address,
                        uint16_t& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string portText = std::to_string(where.port);
    const std::string given = formatAddress(where.host, where.port);
    if (const int rc = getaddrinfo(where.host.c_str(), portText.c_str(), &hints, &found); rc != 0) {
        throw ListenError("cannot listen on " + given + ": " + gai_strerror(rc));
    }
    const std::string shown = describe(found->ai_addr, found->ai_addrlen);
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        // errno is saved first, since the cleanup calls may overwrite it.
        const int e = errno;
        freeaddrinfo(found);
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(e));
    }
    const int on = 1;
    // Lets a restarted server bind again while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        const int e = errno;
        freeaddrinfo(found);
        close(fd);
        if (e == EADDRINUSE) throw ListenError(shown + " is in use; " + inUseHint);
        throw ListenError("cannot listen on " + shown + ": " + std::strerror(e));
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Asks the socket itself where it is bound: with port 0 the kernel has picked the port, and
    // the caller needs the real one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    address = describe(reinterpret_cast<sockaddr*>(&bound), len, &port);
    return fd;
}


// The session keeps a reference to the target, so the target must outlive the client. watch stays
// -1 until the loop has registered the socket.
struct RigServer::Client {
    Client(int fd_, std::string peer_, RigTarget& target, const RigIdentity& identity)
        : fd(fd_), peer(std::move(peer_)), session(target, identity) {}
    int fd;
    int watch = -1;
    std::string peer;
    RigSession session;
    std::string out;  // replies not yet sent
};

RigServer::RigServer(EventLoop& loop, const ListenAddress& where) : RigServer(loop, where, Options{}) {}

RigServer::RigServer(EventLoop& loop, const ListenAddress& where, Options options)
    : loop_(loop), options_(std::move(options)) {
    listenFd_ = bindListeningSocket(where, "is rigctld running? choose another with --listen=PORT", address_, port_);
}

RigServer::~RigServer() { stop(); }

// Returns an error text, or nothing on success. It also returns nothing, and does nothing, when
// already started or after stop().
std::optional<std::string> RigServer::start(RigTarget& target) {
    if (listenFd_ < 0 || target_ != nullptr) return std::nullopt;
    if (listen(listenFd_, 64) != 0) {
        const int e = errno;
        // The address can still turn out to be taken here: with SO_REUSEADDR two sockets may both
        // bind a port while neither listens.
        if (e == EADDRINUSE) return address_ + " is in use; is rigctld running? choose another with --listen=PORT";
        return "cannot listen on " + address_ + ": " + std::strerror(e);
    }
    // Set before the watch is registered, because acceptClients() dereferences it.
    target_ = &target;
    listenWatch_ = loop_.watch(listenFd_, POLLIN, [this](short) { acceptClients(); });
    return std::nullopt;
}

// Each watch is removed before its descriptor is closed, so the loop is not left polling a number
// the kernel may hand out again. The fields are reset, which makes a second call, such as the
// destructor's, harmless.
void RigServer::stop() {
    for (auto& [key, client] : clients_) {
        loop_.unwatch(client->watch);
        close(client->fd);
    }
    clients_.clear();
    if (listenWatch_ >= 0) loop_.unwatch(listenWatch_);
    listenWatch_ = -1;
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    target_ = nullptr;
}

void RigServer::log(const std::string& line) const {
    if (onLog) onLog(line);
}

void RigServer::acceptClients() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single attempt or connection, so the next one in the queue is tried.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting until a client leaves,
                // so that the listener does not keep the loop turning.
                loop_.setEvents(listenWatch_, 0);
                listenPaused_ = true;
                log(std::string("not accepting connections: ") + std::strerror(errno));
            }
            // EAGAIN ends here too: the queue is empty, the normal way out of the loop.
            return;
        }
        const std::string name = describe(reinterpret_cast<sockaddr*>(&peer), len);
        if (clients_.size() >= options_.maxClients) {
            // Accepted first and then closed, since a connection left in the queue would keep the
            // listener readable.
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
        // A key of its own rather than the descriptor, whose number is reused after a close.
        const int key = nextKey_++;
        auto client = std::make_unique<Client>(fd, name, *target_, options_.identity);
        client->watch = loop_.watch(fd, POLLIN, [this, key](short revents) { serve(key, revents); });
        clients_.emplace(key, std::move(client));
        log(name + " connected (" + std::to_string(clients_.size()) + (clients_.size() == 1 ? " client)" : " clients)"));
        if (onClients) onClients(clients_.size());
    }
}

// Destroys the client, so a caller must not touch its Client reference afterwards. An unknown key
// is ignored.
void RigServer::drop(int key, const char* why) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    loop_.unwatch(it->second->watch);
    close(it->second->fd);
    // Copied because the erase below frees the client that holds it.
    const std::string name = it->second->peer;
    clients_.erase(it);
    log(name + " " + why + " (" + std::to_string(clients_.size()) + (clients_.size() == 1 ? " client)" : " clients)"));
    // The close above has freed a descriptor, so accepting can resume.
    if (listenPaused_) {
        listenPaused_ = false;
        loop_.setEvents(listenWatch_, POLLIN);
    }
    if (onClients) onClients(clients_.size());
}

void RigServer::serve(int key, short revents) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (revents & (POLLERR | POLLNVAL)) {
        drop(key, "disconnected");
        return;
    }
    // The socket is read only when every command received has been carried
    // out, so that what a client has sent waits in the kernel, not here.
    if ((revents & (POLLIN | POLLHUP)) && !c.session.waiting() && c.out.size() < options_.outputLimit) {
        // One read a turn, of at most 16384 bytes; what remains keeps the socket readable for a
        // later turn.
        char buf[16384];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.session.feed(std::string_view(buf, static_cast<size_t>(n)));
        } else if (n == 0) {
            // The client may have shut down just its sending side, so it is not dropped here:
            // complete lines are still answered and sent.
            c.session.endOfInput();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop(key, "disconnected");
            return;
        }
    }
    if (!pump(c)) drop(key, c.session.closing() ? "closed" : "disconnected");
}

// Returns false when the client is finished or lost. It leaves the dropping to serve(), as c would
// be destroyed under it.
bool RigServer::pump(Client& c) {
    // One line a turn for each client (the keyboard has been read first),
    // so that no client, however fast it sends, holds up the others or the
    // operator. While the unsent replies reach the limit nothing more is
    // carried out; that resumes, in order, once some of them have gone.
    if (c.out.size() < options_.outputLimit) c.session.answer(c.out, options_.outputLimit, 1);
    while (!c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The kernel's buffer is full; the rest stays in out until POLLOUT reports room.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;  // EPIPE, ECONNRESET: the client is gone
    }
    // A closing client is kept until its last replies have been sent, so that the answer to q
    // still arrives.
    if (c.session.closing() && c.out.empty()) return false;
    const bool room = c.out.size() < options_.outputLimit;
    const bool more = room && c.session.waiting();
    short events = 0;
    // No POLLIN while a complete line waits, as serve() would not read then and the loop would
    // wake for nothing.
    if (!c.session.closing() && room && !more) events |= POLLIN;
    if (!c.out.empty()) events |= POLLOUT;
    loop_.setEvents(c.watch, events);
    // Lines already in memory raise no socket event, so the loop has to be told that this client
    // has work left. If a client sends three lines at once, the first turn answers one and sets
    // this, the second does the same, and the third clears it and waits for POLLIN again.
    loop_.setReady(c.watch, more);
    return true;
}

}  // namespace rl
