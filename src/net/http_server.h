// An HTTP server on the program's event loop: libmicrohttpd parses and
// answers, driven from the loop (its epoll descriptor watched, its time-out
// a loop timer), never from a thread of its own. Requests are handed whole
// (headers and a body of at most maxBody bytes) to one handler; a response
// may be an event stream (Server-Sent Events) that the program feeds with
// publish(). A request must come whole within requestSeconds of the
// connection's start (or of the answer before it on the same connection),
// or the connection is closed; clients that neither send nor read are
// dropped after the time-out; one client address holds at most perAddress
// connections. A stream's unsent events are bounded, the newest of each
// kind replacing one not yet sent, and its socket's send buffer is kept
// small, so that what waits for a slow client waits here, replaceable, and
// not in the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/listen_address.h"
#include "platform/event_loop.h"

namespace rl {

inline constexpr uint16_t kDefaultHttpPort = 8532;

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> query;    // decoded
    std::map<std::string, std::string> cookies;
    std::string body;
    bool bodyTooLarge = false;  // more than maxBody bytes came (body is empty then)
    std::string peer;           // "127.0.0.1:50312"
    // The header of that (lower-case) name, or "".
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // An event stream: body goes first, then every event published.
    bool stream = false;
};

class HttpServer {
public:
    struct Options {
        unsigned maxConnections = 128;
        size_t maxBody = 4096;
        unsigned timeoutSeconds = 15;  // without a byte either way, a connection is closed
        unsigned requestSeconds = 10;  // a request not whole by then: the connection is closed
        unsigned perAddress = 16;      // connections from one client address, at most
        // A stream's events not yet taken by its client, at most.
        size_t streamLimit = 64 * 1024;
        // SO_SNDBUF of a stream's socket (the kernel doubles it: 8 KiB, a
        // screen frame being about 5.3 KiB), so that a client that reads
        // slowly is at most about a frame and a half behind what the program
        // has sent it; 0 leaves the kernel's own, which grows to megabytes.
        // Not smaller: a frame that does not fit whole waits, on loopback,
        // for the reader's delayed acknowledgement (up to 40 ms) of its start.
        int streamSendBuffer = 4 * 1024;
    };

    // Takes the address at once (throws ListenError); listens from start().
    HttpServer(EventLoop& loop, const ListenAddress& where);
    HttpServer(EventLoop& loop, const ListenAddress& where, Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Listens and answers through handler; why it cannot, if it cannot.
    std::optional<std::string> start(Handler handler);
    // Closes every connection and gives the address up.
    void stop();

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    // The host part of the address as given (for the Host check).
    // A shorthand IPv4 address is written out ("0" is "0.0.0.0").
    const std::string& host() const { return host_; }
    bool loopback() const;

    size_t streams() const { return streams_.size(); }
    // Every open stream gets data as an event of this kind ("event: kind"),
    // or, when it has not sent that kind's last event yet, this one instead.
    // What waits is sent the shorter first.
    void publish(const std::string& kind, const std::string& data);
    // The number of open streams, after each change.
    std::function<void(size_t)> onStreams;

    struct Stream;
    struct Connection;
    struct Link;

private:
    void run();
    void streamClosed(Stream* stream);
    // Closes each connection whose request is late, and arms the check for
    // the next one due.
    void closeLate();

    friend struct HttpServerAccess;

    EventLoop& loop_;
    Options options_;
    std::string address_;
    std::string host_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    void* daemon_ = nullptr;
    Handler handler_;
    int watch_ = -1;
    int timer_ = -1;  // libmicrohttpd's time-out, or now when a stream has news
    int keepAlive_ = -1;
    int late_ = -1;   // the next request deadline
    std::vector<Stream*> streams_;
    std::vector<Link*> links_;  // every open connection
};

}  // namespace rl
