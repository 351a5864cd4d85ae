/*
 * Serves HTTP and event streams through libmicrohttpd, driven by the program's event loop and not
 * by threads of its own. A readable epoll descriptor or a due timer calls run, which lets the
 * library call back into HttpServerAccess; that gathers a request, hands it to the handler and
 * queues the answer. An answer marked as a stream stays open: publish leaves the newest data of
 * each kind with it, and read turns that into frames when the client has room. Connections that
 * take too long over a request are shut by closeLate. Without the library, the constructor throws.
 */
#include "net/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/json.h"

#ifdef RAVELOCK_HAVE_MHD
#include <microhttpd.h>
#endif

namespace rl {

namespace {

// Keep-alive comments on every stream this often, so that a page that has
// gone (a phone put away) is found out and its connection closed.
constexpr double kKeepAliveSeconds = 15;

// "0", "127.1" and the like, which the resolver reads as IPv4 addresses,
// written out; any other host as given.
std::string canonicalHost(const std::string& host) {
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_aton(host.c_str(), &a4) == 0) return host;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a4, text, sizeof text) != nullptr ? std::string(text) : host;
}

bool loopbackHost(const std::string& host) {
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    // Names are compared as text and not looked up, so another name that resolves to this machine
    // gives false.
    return host == "localhost";
}

}  // namespace

bool HttpServer::loopback() const { return loopbackHost(host_); }

HttpServer::HttpServer(EventLoop& loop, const ListenAddress& where) : HttpServer(loop, where, Options{}) {}

#ifndef RAVELOCK_HAVE_MHD

HttpServer::HttpServer(EventLoop& loop, const ListenAddress&, Options options)
    : loop_(loop), options_(std::move(options)) {
    throw ListenError("this build has no web panel: install libmicrohttpd-dev and build again");
}
// The constructor above throws, so no object lives to reach these; they are here so that callers
// link in either build.
HttpServer::~HttpServer() = default;
std::optional<std::string> HttpServer::start(Handler) { return "no web panel in this build"; }
void HttpServer::stop() {}
void HttpServer::publish(const std::string&, const std::string&) {}
void HttpServer::run() {}
void HttpServer::streamClosed(Stream*) {}
void HttpServer::closeLate() {}

#else

// One event stream: what its client has not taken yet.
struct HttpServer::Stream {
    HttpServer* server;
    MHD_Connection* connection;
    // Frames already formed. Newer data no longer replaces anything here, unlike in pending.
    std::string out;                                    // bytes ready to go
    std::vector<std::pair<std::string, std::string>> pending;  // kind, data: the newest of each kind
    // Set when read suspends the connection. Whoever resumes it clears the flag in the same step,
    // so a connection is resumed once for each suspension.
    bool suspended = false;
    // Set by stop; read then ends the stream once out is empty instead of suspending it.
    bool closing = false;
};

// A request as it comes in, and its peer.
struct HttpServer::Connection {
    HttpRequest request;
    bool headersTaken = false;
};

// A connection, from its start to its close: whether it is waiting for a
// request to come whole, and since when.
struct HttpServer::Link {
    MHD_Connection* connection;
    EventLoop::Clock::time_point since;
    // Cleared when an answer is begun, so an open event stream is never late; set again when the
    // request completes and the connection is kept.
    bool waiting = true;
};

namespace {

// The pointer that notify stored as the socket's context, or null when there is none; callers must
// check.
HttpServer::Link* linkOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<HttpServer::Link*>(info->socket_context) : nullptr;
}

// How a request's body is delimited, as its headers say.
struct Framing {
    int lengths = 0;       // Content-Length headers
    bool chunked = false;  // a Transfer-Encoding header
};

}  // namespace

struct HttpServerAccess {
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* upload, size_t* uploadSize, void** state) {
        auto* server = static_cast<HttpServer*>(cls);
        auto* c = static_cast<HttpServer::Connection*>(*state);
        // The library calls this several times for one request: first with the headers and no
        // state, then for each piece of body, and last with an upload size of 0. The state made
        // here carries the request between those calls until completed deletes it.
        if (c == nullptr) {
            c = new HttpServer::Connection;
            *state = c;
            HttpRequest& r = c->request;
            r.method = method;
            r.path = url;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &HttpServerAccess::header, &r.headers);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &HttpServerAccess::value, &r.query);
            MHD_get_connection_values(connection, MHD_COOKIE_KIND, &HttpServerAccess::value, &r.cookies);
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
                char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "0";
                // The numeric flags avoid a name lookup, which would hold up the whole event loop.
                // The address length must match the family.
                getnameinfo(info->client_addr, info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                                       : sizeof(sockaddr_in),
                            host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
                r.peer = formatAddress(host, static_cast<uint16_t>(std::strtoul(serv, nullptr, 10)));
            }
            // A body whose length two headers give is refused, as a proxy
            // in front may have read it otherwise (request smuggling).
            Framing framing;
            // Counted separately because r.headers keeps only the first of several equal names and
            // would hide a second Content-Length. Two of them, or one beside a Transfer-Encoding,
            // give 400; a Transfer-Encoding alone passes.
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &HttpServerAccess::framing, &framing);
            if (framing.lengths > 1 || (framing.lengths == 1 && framing.chunked)) {
                return refuse(connection, 400,
                              framing.chunked ? "Content-Length and Transfer-Encoding together"
                                              : "Content-Length given twice");
            }
            // A declared body over the limit is answered without reading it.
            const std::string length = r.header("content-length");
            // Up to 19 digits fit an unsigned 64-bit number. A longer text is not judged here; the
            // bytes are still counted against maxBody as they arrive.
            if (!length.empty() && length.size() < 20 && std::strtoull(length.c_str(), nullptr, 10) >
                                                              server->options_.maxBody) {
                r.bodyTooLarge = true;
                return respond(server, connection, r);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            HttpRequest& r = c->request;
            // With a maxBody of 1000 and 800 bytes held, a piece of 300 makes 1100: the body is
            // dropped and the flag set. The flag stays, so later pieces are discarded as well and
            // the handler gets an empty body with bodyTooLarge.
            if (!r.bodyTooLarge && r.body.size() + *uploadSize <= server->options_.maxBody) {
                r.body.append(upload, *uploadSize);
            } else {
                r.bodyTooLarge = true;
                r.body.clear();
            }
            *uploadSize = 0;
            // The size set to 0 tells the library that the whole piece was taken; otherwise it
            // would offer the rest again.
            return MHD_YES;
        }
        return respond(server, connection, c->request);
    }

    // An answer of the server's own, and the connection closed after it.
    static MHD_Result refuse(MHD_Connection* connection, int status, const std::string& why) {
        answered(connection);
        const std::string body = JsonObject().text("error", why).line();
        // The library must copy the text, as body is a local that ends with this function while
        // the answer is sent later.
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", "application/json");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // The request is whole: its connection is no longer late.
    static void answered(MHD_Connection* connection) {
        if (HttpServer::Link* link = linkOf(connection)) link->waiting = false;
    }

    static MHD_Result respond(HttpServer* server, MHD_Connection* connection, const HttpRequest& request) {
        answered(connection);
        // The handler runs on the loop's thread, inside MHD_run, so everything else the loop
        // serves waits until it returns.
        const HttpResponse answer = server->handler_(request);
        MHD_Response* response = nullptr;
        if (answer.stream) {
            // Small, so that the frames a slow client has not taken wait in
            // the stream, where a newer one replaces them.
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                const int size = server->options_.streamSendBuffer;
                if (size > 0) setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            }
            // The handler's body becomes the first bytes of the stream, ahead of any published
            // event. The unknown size below keeps the answer open until read reports its end.
            auto* stream = new HttpServer::Stream{server, connection, answer.body, {}, false, false};
            response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &HttpServerAccess::read, stream,
                                                         &HttpServerAccess::freed);
            if (response == nullptr) {
                // Without a response the library will not call freed, so the stream is deleted
                // here. Once the response exists, freed is the one that deletes it.
                delete stream;
                return MHD_NO;
            }
            server->streams_.push_back(stream);
            if (server->onStreams) server->onStreams(server->streams_.size());
            MHD_add_response_header(response, "Cache-Control", "no-store");
        } else {
            response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                       MHD_RESPMEM_MUST_COPY);
            if (response == nullptr) return MHD_NO;
        }
        MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        // Gives up only this function's hold; a queued response keeps its own. If queueing failed,
        // this was the last hold, and freed takes the stream off the list and deletes it.
        MHD_destroy_response(response);
        return queued;
    }

    static ssize_t read(void* cls, uint64_t, char* buf, size_t max) {
        auto* s = static_cast<HttpServer::Stream*>(cls);
        // Pending events become frames only when the earlier bytes are all gone. Until then
        // publish can still replace them, so a slow client skips stale values instead of
        // collecting them.
        if (s->out.empty()) {
            // The shorter first: a small change (the state) does not wait
            // behind a large one (the screen) that a slow client takes long
            // to read.
            std::stable_sort(s->pending.begin(), s->pending.end(),
                             [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
            for (const auto& [kind, data] : s->pending) {
                s->out += "event: " + kind + "\n";
                size_t start = 0;
                // Each line of the data needs its own "data: " prefix. "a\nb" gives two such
                // lines; empty data still gives one, since start equals the size on the first
                // pass. The blank line after them ends the event.
                while (start <= data.size()) {
                    const size_t end = std::min(data.find('\n', start), data.size());
                    s->out += "data: " + data.substr(start, end - start) + "\n";
                    start = end + 1;
                }
                s->out += "\n";
            }
            s->pending.clear();
        }
        if (s->out.empty()) {
            if (s->closing) return MHD_CONTENT_READER_END_OF_STREAM;
            // Suspended, the connection is not asked again while it has nothing to send. It sleeps
            // until publish, the keep-alive timer or stop resumes it.
            MHD_suspend_connection(s->connection);
            s->suspended = true;
            return 0;
        }
        const size_t n = std::min(max, s->out.size());
        std::memcpy(buf, s->out.data(), n);
        s->out.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    static void freed(void* cls) {
        auto* s = static_cast<HttpServer::Stream*>(cls);
        s->server->streamClosed(s);
        delete s;
    }

    static void completed(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        delete static_cast<HttpServer::Connection*>(*state);
        *state = nullptr;
        // Kept alive: the next request has its time from now.
        if (HttpServer::Link* link = linkOf(connection)) {
            auto* server = static_cast<HttpServer*>(cls);
            // Without this a kept connection could stay idle with no request limit, as answered
            // cleared the flag. closeLate then sets the timer for the new deadline.
            link->waiting = true;
            link->since = server->loop_.now();
            server->closeLate();
        }
    }

    static void notify(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* link = new HttpServer::Link{connection, server->loop_.now(), true};
            *context = link;
            server->links_.push_back(link);
            server->closeLate();
        } else if (auto* link = static_cast<HttpServer::Link*>(*context)) {
            auto& links = server->links_;
            // Off the list before it is deleted, as closeLate and stop follow the pointers in
            // links_.
            links.erase(std::remove(links.begin(), links.end(), link), links.end());
            delete link;
            *context = nullptr;
        }
    }

    static MHD_Result framing(void* cls, MHD_ValueKind, const char* key, const char*) {
        auto& f = *static_cast<Framing*>(cls);
        if (strcasecmp(key, "content-length") == 0) ++f.lengths;
        if (strcasecmp(key, "transfer-encoding") == 0) f.chunked = true;
        return MHD_YES;
    }

    static MHD_Result header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        std::string name = key;
        // Header names are case-insensitive, so they are stored in lower case and a lookup such as
        // "content-length" finds any spelling.
        for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        auto& map = *static_cast<std::map<std::string, std::string>*>(cls);
        // A header given twice is kept as given first.
        map.emplace(name, value != nullptr ? value : "");
        return MHD_YES;
    }
    static MHD_Result value(void* cls, MHD_ValueKind, const char* key, const char* value) {
        // As with headers, the first of equal names is kept. A query name without "=" comes with a
        // null value and is stored as empty text.
        static_cast<std::map<std::string, std::string>*>(cls)->emplace(key, value != nullptr ? value : "");
        return MHD_YES;
    }
};

HttpServer::HttpServer(EventLoop& loop, const ListenAddress& where, Options options)
    : loop_(loop), options_(std::move(options)), host_(canonicalHost(where.host)) {
    listenFd_ = bindListeningSocket(where, "choose another with --http=PORT", address_, port_);
}

HttpServer::~HttpServer() {
    stop();
    // Still owned here only if start was not called or failed; a successful start sets it to -1,
    // so the descriptor is not closed twice.
    if (listenFd_ >= 0) close(listenFd_);
}

std::optional<std::string> HttpServer::start(Handler handler) {
    // A second call while running changes nothing, not even the handler.
    if (daemon_ != nullptr || listenFd_ < 0) return std::nullopt;
    if (listen(listenFd_, 64) != 0) return "cannot listen on " + address_ + ": " + std::strerror(errno);
    handler_ = std::move(handler);
    // No threading flag is given, so the library works only inside run and its callbacks share the
    // server's state without locks. Suspending must be allowed for the event streams. The option
    // list is variadic, so each value must have exactly the type its option reads, hence the cast
    // to size_t.
    MHD_Daemon* d = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &HttpServerAccess::access, this, MHD_OPTION_LISTEN_SOCKET,
        listenFd_, MHD_OPTION_CONNECTION_LIMIT, options_.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        options_.perAddress, MHD_OPTION_CONNECTION_TIMEOUT, options_.timeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024), MHD_OPTION_NOTIFY_COMPLETED,
        &HttpServerAccess::completed, this, MHD_OPTION_NOTIFY_CONNECTION, &HttpServerAccess::notify, this,
        MHD_OPTION_END);
    if (d == nullptr) return "cannot serve HTTP on " + address_;
    listenFd_ = -1;  // libmicrohttpd's now: it closes it when stopped
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_EPOLL_FD);
    // daemon_ and the timers must be in place before the first run, because accepting a connection
    // calls closeLate, which uses both.
    daemon_ = d;
    // This one descriptor becomes readable when any of the library's sockets needs attention, so
    // the loop need not know the connections.
    watch_ = loop_.watch(info->epoll_fd, POLLIN, [this](short) { run(); });
    timer_ = loop_.addTimer([this] { run(); });
    late_ = loop_.addTimer([this] { closeLate(); });
    keepAlive_ = loop_.addTimer([this] {
        for (Stream* s : streams_) {
            // A client that has stopped reading gets no more comments once its buffer reaches the
            // limit, so they cannot pile up.
            if (s->out.size() < options_.streamLimit) s->out += ":\n\n";
            if (s->suspended) {
                MHD_resume_connection(s->connection);
                s->suspended = false;
            }
        }
        loop_.armTimer(timer_, loop_.now());
        loop_.armTimer(keepAlive_, EventLoop::deadlineAfter(loop_.now(), kKeepAliveSeconds));
    });
    loop_.armTimer(keepAlive_, EventLoop::deadlineAfter(loop_.now(), kKeepAliveSeconds));
    run();
    return std::nullopt;
}

void HttpServer::run() {
    auto* d = static_cast<MHD_Daemon*>(daemon_);
    if (d == nullptr) return;
    MHD_run(d);
    MHD_UNSIGNED_LONG_LONG ms = 0;
    // The library says how long it can wait: 1500 ms arms the timer 1.5 s ahead. With no timeout
    // to keep, only the descriptor or another hook wakes it.
    if (MHD_get_timeout(d, &ms) == MHD_YES) {
        loop_.armTimer(timer_, EventLoop::deadlineAfter(loop_.now(), static_cast<double>(ms) / 1000.0));
    } else {
        loop_.disarmTimer(timer_);
    }
}

void HttpServer::publish(const std::string& kind, const std::string& data) {
    for (Stream* s : streams_) {
        // The newest data takes the place of the old: state A, screen, then state B leaves state B
        // and screen. Pending thus holds at most one entry for each kind, however slow the client.
        auto it = std::find_if(s->pending.begin(), s->pending.end(), [&](const auto& p) { return p.first == kind; });
        if (it != s->pending.end()) {
            it->second = data;
        } else {
            s->pending.emplace_back(kind, data);
        }
        if (s->suspended) {
            MHD_resume_connection(s->connection);
            s->suspended = false;
        }
    }
    // Sent in this turn or the next, whichever hook has run already: the
    // timer makes the loop turn without waiting.
    if (!streams_.empty()) loop_.armTimer(timer_, loop_.now());
}

void HttpServer::closeLate() {
    if (daemon_ == nullptr) return;
    const auto now = loop_.now();
    const double limit = options_.requestSeconds;
    std::optional<EventLoop::Clock::time_point> next;
    bool closed = false;
    for (Link* link : links_) {
        if (!link->waiting) continue;
        // With a limit of 10 s at time 12, a link waiting since 0 was due at 10 and is shut; one
        // waiting since 5 is due at 15 and sets the timer if no other is due sooner.
        const auto due = EventLoop::deadlineAfter(link->since, limit);
        if (due <= now) {
            // libmicrohttpd finds the socket shut on its next turn and
            // closes the connection (the descriptor stays its own).
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(link->connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                shutdown(info->connect_fd, SHUT_RDWR);
            }
            // Not looked at again while the library gets round to closing it; otherwise each pass
            // would shut the same socket anew.
            link->waiting = false;
            closed = true;
        } else if (!next || due < *next) {
            next = due;
        }
    }
    if (next) {
        loop_.armTimer(late_, *next);
    } else {
        loop_.disarmTimer(late_);
    }
    // Wakes the library at once to notice the shut sockets.
    if (closed) loop_.armTimer(timer_, now);
}

void HttpServer::streamClosed(Stream* stream) {
    // Only unlists the stream; freed deletes it straight after, so the hook below must not keep a
    // pointer to it.
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    if (onStreams) onStreams(streams_.size());
}

void HttpServer::stop() {
    auto* d = static_cast<MHD_Daemon*>(daemon_);
    // Makes a repeated stop harmless, such as an explicit one followed by the destructor's.
    if (d == nullptr) return;
    for (Stream* s : streams_) {
        s->closing = true;
        s->pending.clear();
        // The library requires suspended connections to be resumed before its daemon is stopped.
        if (s->suspended) {
            MHD_resume_connection(s->connection);
            s->suspended = false;
        }
    }
    // The loop must let go of the epoll descriptor before MHD_stop_daemon closes it.
    loop_.unwatch(watch_);
    loop_.removeTimer(timer_);
    loop_.removeTimer(keepAlive_);
    loop_.removeTimer(late_);
    // Cleared before the daemon stops: the callbacks made while it stops can reach closeLate,
    // which must return early now that its timers are removed.
    daemon_ = nullptr;
    auto closed = std::move(onStreams);
    MHD_stop_daemon(d);
    streams_.clear();
    // Links whose close was notified have already left the list and been deleted; this frees the
    // remainder.
    for (Link* link : links_) delete link;
    links_.clear();
    if (closed) closed(0);
}

#endif

}  // namespace rl
