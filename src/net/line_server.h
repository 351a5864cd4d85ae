// The TCP server of a line protocol: a listening socket and its clients,
// all non-blocking and served from the event loop, each client a session of
// the protocol (LineSession). A client is only ever handed what the kernel
// takes at once; one that sends half a line, nothing at all, or reads
// nothing waits on its own without holding up the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/line_session.h"
#include "net/listen_address.h"
#include "platform/event_loop.h"

namespace rl {

class LineServer {
public:
    // A new session for each client that connects.
    using Sessions = std::function<std::unique_ptr<LineSession>()>;

    struct Options {
        size_t maxClients = 64;
        // A client whose unsent replies reach this many bytes is neither
        // read from nor answered until it has taken some of them.
        size_t outputLimit = 64 * 1024;
        // What follows "ADDRESS is in use; " when the address is taken.
        std::string inUseHint = "choose another address";
    };

    // Takes the address (so that one in use is known at once); throws
    // ListenError when it cannot. Connections are taken only after start().
    LineServer(EventLoop& loop, const ListenAddress& where, Options options);
    ~LineServer();

    // Listens and serves each client through a session of sessions, whose
    // targets have to outlive the serving (until stop() or the destructor).
    // Returns why it cannot listen, if it cannot (a message for the user).
    std::optional<std::string> start(Sessions sessions);
    // Closes every client and stops listening; the address is given up.
    void stop();
    // Carries on with the clients whose sessions were held (LineSession::held)
    // and are free now.
    void resume();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // The address listened on, with the port really bound ("127.0.0.1:4532").
    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    size_t clients() const { return clients_.size(); }

    // One line for each client that connects or leaves (no line end).
    std::function<void(const std::string&)> onLog;
    // The number of clients, after each change.
    std::function<void(size_t)> onClients;

private:
    struct Client;
    void acceptClients();
    void serve(int key, short revents);
    // Carries out one line (or the rest of one) and sends what the kernel
    // takes; false when the client is gone or done.
    bool pump(Client& client);
    void drop(int key, const char* why);
    void log(const std::string& line) const;

    EventLoop& loop_;
    Sessions sessions_;
    Options options_;
    int listenFd_ = -1;
    int listenWatch_ = -1;
    bool listenPaused_ = false;
    std::string address_;
    uint16_t port_ = 0;
    std::map<int, std::unique_ptr<Client>> clients_;
    int nextKey_ = 1;
};

}  // namespace rl
