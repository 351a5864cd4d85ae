// The TCP server of the rig protocol: a listening socket and its clients,
// all non-blocking and served from the event loop. A client is only ever
// handed what the kernel takes at once; one that sends half a line, nothing
// at all, or reads nothing waits on its own without holding up the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/rig_protocol.h"
#include "platform/event_loop.h"

namespace rl {

inline constexpr uint16_t kDefaultRigPort = 4532;

// Where to listen: an address (a numeric IPv4 or IPv6 address, or a host
// name) and a TCP port (0: any free one).
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultRigPort;
};

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT". On a mistake, empty with error
// set to a line saying what is wrong.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);
// "127.0.0.1:4532", "[::1]:4532".
std::string formatAddress(const std::string& host, uint16_t port);

// The server could not listen; what() is the line to show.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-blocking TCP socket bound to where (not yet listening), with the
// address and port really bound ("127.0.0.1:4532"). Throws ListenError, with
// inUseHint after "ADDRESS is in use; " when the address is taken.
int bindListeningSocket(const ListenAddress& where, const std::string& inUseHint, std::string& address,
                        uint16_t& port);

class RigServer {
public:
    struct Options {
        size_t maxClients = 64;
        // A client whose unsent replies reach this many bytes is neither
        // read from nor answered until it has taken some of them.
        size_t outputLimit = 64 * 1024;
        RigIdentity identity;
    };

    // Takes the address (so that one in use is known at once); throws
    // ListenError when it cannot. Connections are taken only after start().
    RigServer(EventLoop& loop, const ListenAddress& where);
    RigServer(EventLoop& loop, const ListenAddress& where, Options options);
    ~RigServer();

    // Listens and serves the clients' requests through target, which has to
    // outlive the serving (until stop() or the destructor). Returns why it
    // cannot listen, if it cannot (a message for the user).
    std::optional<std::string> start(RigTarget& target);
    // Closes every client and stops listening; the address is given up.
    void stop();
    RigServer(const RigServer&) = delete;
    RigServer& operator=(const RigServer&) = delete;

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
    RigTarget* target_ = nullptr;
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
