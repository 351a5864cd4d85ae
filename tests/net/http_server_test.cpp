// The HTTP server in process, over real loopback sockets: libmicrohttpd
// driven by an event loop of the test's own, whose clock the test moves (the
// request deadline is the server's and goes by the loop's time); the
// clients are non-blocking sockets read between the loop's turns.
#include "net/http_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/loopback_client.h"

#ifdef RAVELOCK_HAVE_MHD

namespace rl {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A client whose bytes the test collects between the loop's turns.
class Client {
public:
    explicit Client(uint16_t port, int receiveBuffer = 0) {
        const test::LoopbackSocket s = test::connectLoopback(port, AF_INET, receiveBuffer);
        fd_ = s.fd;
        connected_ = s.connected;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Takes what has come; a closed or reset connection ends it.
    void collect() {
        if (fd_ < 0 || ended_ || paused) return;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                got_.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
            return;
        }
    }
    const std::string& got() const { return got_; }
    bool ended() const { return ended_; }
    bool paused = false;  // a slow client: reads nothing meanwhile

private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string got_;
};

// One whole answer at the start of text: its status line, its head and its
// body (Content-Length long); empty status when it has not come whole.
struct Reply {
    std::string status;  // "HTTP/1.1 400 Bad Request"
    std::string head;    // the header lines, with their CRLFs
    std::string body;
    size_t size = 0;     // bytes of text it takes
};

Reply replyAt(const std::string& text) {
    Reply r;
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    const std::string head = text.substr(0, end + 2);
    size_t length = 0;
    for (size_t at = head.find("\r\n") + 2; at < head.size();) {
        const size_t eol = head.find("\r\n", at);
        const std::string line = head.substr(at, eol - at);
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") length = std::stoul(line.substr(line.find(':') + 1));
        at = eol + 2;
    }
    if (text.size() < end + 4 + length) return r;
    r.status = head.substr(0, head.find("\r\n"));
    r.head = head.substr(head.find("\r\n") + 2);
    r.body = text.substr(end + 4, length);
    r.size = end + 4 + length;
    return r;
}

// Whether head has the header line "name: value" (names without regard to
// case, as libmicrohttpd writes them as given).
bool hasHeader(const std::string& head, const std::string& name, const std::string& value) {
    std::string lower = head, want = name + ": " + value + "\r\n";
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ("\r\n" + lower).find("\r\n" + want) != std::string::npos;
}

class HttpServerTest : public ::testing::Test {
protected:
    void start(HttpServer::Options options = {}) {
        server_ = std::make_unique<HttpServer>(loop_, ListenAddress{"127.0.0.1", 0}, options);
        ASSERT_FALSE(server_->start([this](const HttpRequest& r) {
            requests_.push_back(r);
            return answer_ ? answer_(r) : HttpResponse{};
        }));
    }
    std::unique_ptr<Client> connect(int receiveBuffer = 0) {
        auto c = std::make_unique<Client>(server_->port(), receiveBuffer);
        clients_.push_back(c.get());
        return c;
    }
    // Turns the loop (its clock standing still) until done() holds; false
    // after 20 s of real time.
    bool serveUntil(const std::function<bool()>& done) {
        const auto end = SteadyClock::now() + std::chrono::seconds(20);
        for (;;) {
            for (Client* c : clients_) c->collect();
            if (done()) return true;
            if (SteadyClock::now() >= end) return false;
            loop_.runOnce(clock_.t + std::chrono::milliseconds(5));
        }
    }
    // A few turns of the loop, each waiting a millisecond at most: what is
    // ready at once is served (the clock standing still, no timer of the
    // server's comes due meanwhile).
    void serveAll() {
        for (int i = 0; i < 5; ++i) loop_.runOnce(clock_.t + std::chrono::milliseconds(1));
        for (Client* c : clients_) c->collect();
    }
    void forget(Client* c) { std::erase(clients_, c); }

    test::FakeClock clock_;
    EventLoop loop_{clock_.now()};
    std::unique_ptr<HttpServer> server_;
    std::vector<HttpRequest> requests_;
    std::function<HttpResponse(const HttpRequest&)> answer_;
    std::vector<Client*> clients_;
};

// A request comes to the handler whole: method, path, headers by their
// lower-case names (the first of a name given twice), the query and the
// cookies decoded, the body, the peer; the answer goes out with its status,
// type, headers and nosniff, and the connection serves a second request.
TEST_F(HttpServerTest, ARequestIsHandedWholeAndTheAnswerGoesAsGiven) {
    answer_ = [](const HttpRequest& r) {
        HttpResponse a;
        a.status = r.method == "POST" ? 201 : 404;
        a.contentType = "text/plain";
        a.body = "seen " + r.path;
        a.headers = {{"X-Thing", "one"}};
        return a;
    };
    start();
    auto c = connect();
    ASSERT_TRUE(c->connected());
    c->send("POST /api/frequency?hz=145%2E5&x=a+b HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Twice: first\r\n"
            "X-Twice: second\r\nCookie: token=abc; other=%41\r\nContent-Length: 11\r\n\r\n{\"hz\":1234}");
    ASSERT_TRUE(serveUntil([&] { return !replyAt(c->got()).status.empty(); })) << c->got();
    ASSERT_EQ(requests_.size(), 1u);
    const HttpRequest& r = requests_[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/frequency");
    EXPECT_EQ(r.header("host"), "127.0.0.1");
    EXPECT_EQ(r.header("x-twice"), "first");
    EXPECT_EQ(r.header("X-Twice"), "") << "names are looked up in lower case";
    EXPECT_EQ(r.query.at("hz"), "145.5");
    EXPECT_EQ(r.query.at("x"), "a b");
    EXPECT_EQ(r.cookies.at("token"), "abc");
    EXPECT_EQ(r.body, "{\"hz\":1234}");
    EXPECT_FALSE(r.bodyTooLarge);
    EXPECT_EQ(r.peer.rfind("127.0.0.1:", 0), 0u) << r.peer;
    EXPECT_NE(r.peer, "127.0.0.1:0");

    const Reply first = replyAt(c->got());
    EXPECT_EQ(first.status.substr(0, 13), "HTTP/1.1 201 ") << first.status;
    EXPECT_EQ(first.body, "seen /api/frequency");
    EXPECT_TRUE(hasHeader(first.head, "Content-Type", "text/plain")) << first.head;
    EXPECT_TRUE(hasHeader(first.head, "X-Content-Type-Options", "nosniff")) << first.head;
    EXPECT_TRUE(hasHeader(first.head, "X-Thing", "one")) << first.head;

    // Kept alive: the same connection serves the next request.
    c->send("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return !replyAt(c->got().substr(first.size)).status.empty(); })) << c->got();
    const Reply second = replyAt(c->got().substr(first.size));
    EXPECT_EQ(second.status.substr(0, 13), "HTTP/1.1 404 ") << second.status;
    EXPECT_EQ(second.body, "seen /nothing");
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].method, "GET");
    EXPECT_FALSE(c->ended());
}

// A body whose length the headers give two ways is refused with 400 and the
// connection closed, the handler never asked; a body over the limit comes
// as bodyTooLarge with nothing of it, declared or sent in chunks; one at the
// limit comes whole.
TEST_F(HttpServerTest, FramingIsCheckedAndTheBodyIsBounded) {
    struct Case {
        const char* name;
        std::string request;
        int status;              // of the answer
        const char* error;       // the refusal's reason; nullptr: the handler answers
        bool tooLarge = false;   // what the handler saw
        std::string body = "";
    };
    const std::string head = "POST /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string atLimit(64, 'b');
    const Case cases[] = {
        {"two lengths", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400, "Content-Length given twice"},
        {"a length and chunks", head + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         400, "Content-Length and Transfer-Encoding together"},
        {"declared over the limit", head + "Content-Length: 65\r\n\r\n", 200, nullptr, true},
        {"chunks over the limit", head + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + atLimit + "\r\n1\r\nc\r\n0\r\n\r\n",
         200, nullptr, true},
        {"at the limit", head + "Content-Length: 64\r\n\r\n" + atLimit, 200, nullptr, false, atLimit},
        {"at the limit in chunks", head + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + atLimit.substr(0, 32) +
                                       "\r\n20\r\n" + atLimit.substr(32) + "\r\n0\r\n\r\n",
         200, nullptr, false, atLimit},
    };
    HttpServer::Options options;
    options.maxBody = 64;
    start(options);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        requests_.clear();
        auto c = connect();
        c->send(k.request);
        ASSERT_TRUE(serveUntil([&] { return !replyAt(c->got()).status.empty(); })) << c->got();
        const Reply r = replyAt(c->got());
        EXPECT_EQ(r.status.substr(9, 3), std::to_string(k.status)) << r.status;
        if (k.error != nullptr) {
            EXPECT_TRUE(requests_.empty()) << "the handler was asked";
            EXPECT_EQ(r.body, std::string("{\"error\":\"") + k.error + "\"}\n");
            EXPECT_TRUE(hasHeader(r.head, "Connection", "close")) << r.head;
            EXPECT_TRUE(serveUntil([&] { return c->ended(); })) << "the connection stays open";
        } else {
            ASSERT_EQ(requests_.size(), 1u);
            EXPECT_EQ(requests_[0].bodyTooLarge, k.tooLarge);
            EXPECT_EQ(requests_[0].body, k.body);
        }
        forget(c.get());
    }
}

// A request must come whole within requestSeconds of the connection's start,
// by the loop's clock: one that drips is closed then, unanswered; one that
// came whole is answered, and on a kept-alive connection the next request's
// time runs from that answer.
TEST_F(HttpServerTest, ARequestNotWholeInTimeClosesItsConnection) {
    HttpServer::Options options;
    options.requestSeconds = 10;
    start(options);
    auto dripping = connect();
    auto kept = connect();
    dripping->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // the head never ends
    serveAll();
    clock_.advance(std::chrono::seconds(6));
    kept->send("GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return !replyAt(kept->got()).status.empty(); }));
    serveAll();
    EXPECT_FALSE(dripping->ended()) << "closed before its time";

    // 10 s after the start: the dripping one goes, the kept one (answered
    // 4 s ago) stays.
    clock_.advance(std::chrono::seconds(4));
    ASSERT_TRUE(serveUntil([&] { return dripping->ended(); })) << "not closed on time";
    EXPECT_EQ(dripping->got(), "") << "a late request was answered";
    serveAll();
    EXPECT_FALSE(kept->ended());
    ASSERT_EQ(requests_.size(), 1u);

    // The kept one's next request has until 10 s after its answer.
    kept->send("GET /b HTTP/1.1\r\n");
    serveAll();
    clock_.advance(std::chrono::seconds(5));
    serveAll();
    EXPECT_FALSE(kept->ended()) << "the time ran from the connection's start, not from the answer";
    clock_.advance(std::chrono::seconds(1));
    ASSERT_TRUE(serveUntil([&] { return kept->ended(); })) << "the unfinished second request was not closed";
    EXPECT_EQ(requests_.size(), 1u);
}

// One client address holds at most perAddress connections: one more is
// closed unanswered, and a place that comes free is taken again.
TEST_F(HttpServerTest, OneAddressHoldsAtMostItsConnections) {
    HttpServer::Options options;
    options.perAddress = 2;
    start(options);
    auto a = connect();
    auto b = connect();
    serveAll();
    auto extra = connect();
    extra->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return extra->ended(); })) << "a third connection was kept";
    EXPECT_EQ(extra->got(), "");
    EXPECT_TRUE(requests_.empty());
    forget(extra.get());

    // The two held are served; once one goes, a new one is too.
    a->send("GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return !replyAt(a->got()).status.empty(); }));
    forget(b.get());
    b.reset();
    serveAll();
    auto again = connect();
    again->send("GET /again HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return !replyAt(again->got()).status.empty() || again->ended(); }));
    EXPECT_EQ(replyAt(again->got()).status.substr(9, 3), "200") << again->got();
}

// An event stream: its body first, then each event published as
// "event: kind" and one data line per line; a keep-alive comment every
// 15 s, which finds out a client that has gone; the stream count follows
// the streams opening and closing; stop() ends every stream.
TEST_F(HttpServerTest, AStreamCarriesItsEventsAndStopEndsIt) {
    answer_ = [](const HttpRequest&) {
        HttpResponse a;
        a.contentType = "text/event-stream";
        a.body = "retry: 1000\n\n";
        a.stream = true;
        return a;
    };
    std::vector<size_t> counts;
    start();
    server_->onStreams = [&](size_t n) { counts.push_back(n); };
    auto one = connect();
    auto two = connect();
    one->send("GET /events HTTP/1.0\r\n\r\n");
    two->send("GET /events HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return server_->streams() == 2; }));
    server_->publish("state", "{\"hz\":1}");
    server_->publish("screen", "row one\nrow two");
    const std::string events = "retry: 1000\n\nevent: state\ndata: {\"hz\":1}\n\n"
                               "event: screen\ndata: row one\ndata: row two\n\n";
    const auto body = [](const Client& c) {
        const size_t at = c.got().find("\r\n\r\n");
        return at == std::string::npos ? std::string() : c.got().substr(at + 4);
    };
    ASSERT_TRUE(serveUntil([&] { return body(*one) == events && body(*two) == events; }))
        << body(*one) << "\n--\n" << body(*two);
    EXPECT_TRUE(hasHeader(one->got(), "Cache-Control", "no-store")) << one->got();
    EXPECT_TRUE(hasHeader(one->got(), "Content-Type", "text/event-stream")) << one->got();

    // A client that goes is found out by the keep-alive comments that the
    // streams get every 15 s: one stream fewer; the other got the comments.
    forget(two.get());
    two.reset();
    // (The first comment to it still goes into the socket, which the
    // client's system answers with a reset; the second cannot.)
    serveAll();
    clock_.advance(std::chrono::seconds(15));
    serveAll();
    clock_.advance(std::chrono::seconds(15));
    ASSERT_TRUE(serveUntil([&] { return server_->streams() == 1 && body(*one) == events + ":\n\n:\n\n"; }))
        << server_->streams() << " streams; " << body(*one);
    server_->stop();
    ASSERT_TRUE(serveUntil([&] { return one->ended(); })) << "stop() left the stream open";
    EXPECT_EQ(server_->streams(), 0u);
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 1, 0}));
}

// A client that does not read: what waits for it is the newest event of
// each kind, not every one published, and when it reads again it gets the
// shorter waiting event first and then the newest of the long ones.
TEST_F(HttpServerTest, ASlowStreamGetsTheNewestOfEachKind) {
    answer_ = [](const HttpRequest&) {
        HttpResponse a;
        a.contentType = "text/event-stream";
        a.stream = true;
        return a;
    };
    start();
    auto slow = connect(1024);
    slow->send("GET /events HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(serveUntil([&] { return server_->streams() == 1 && slow->got().find("\r\n\r\n") != std::string::npos; }));
    slow->paused = true;
    // 200 screens of 5000 bytes each: far more than the kernel holds for it.
    const auto screen = [](int i) { return "screen " + std::to_string(i) + " " + std::string(5000, 'x'); };
    for (int i = 0; i < 200; ++i) {
        server_->publish("screen", screen(i));
        serveAll();
    }
    server_->publish("state", "{\"n\":199}");
    serveAll();
    slow->paused = false;
    ASSERT_TRUE(serveUntil([&] { return slow->got().find("data: " + screen(199) + "\n\n") != std::string::npos; }))
        << slow->got().size() << " bytes";
    const std::string& got = slow->got();
    size_t screens = 0;
    for (size_t at = got.find("event: screen\n"); at != std::string::npos; at = got.find("event: screen\n", at + 1)) ++screens;
    EXPECT_LT(screens, 20u) << "every screen was kept for the slow client";
    const size_t state = got.find("event: state\ndata: {\"n\":199}\n\n");
    ASSERT_NE(state, std::string::npos);
    EXPECT_LT(state, got.find("data: " + screen(199) + "\n")) << "the short event waited behind the long one";
}

// The host as written out and whether it is a loopback one; an address in
// use is refused at once with what to do.
TEST_F(HttpServerTest, TheHostIsWrittenOutAndAnAddressInUseIsSaid) {
    struct Case {
        const char* given;
        const char* host;
        bool loopback;
    } cases[] = {{"127.0.0.1", "127.0.0.1", true}, {"127.1", "127.0.0.1", true}, {"0", "0.0.0.0", false},
                 {"::1", "::1", true},             {"localhost", "localhost", true}, {"0.0.0.0", "0.0.0.0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        try {
            HttpServer s(loop_, ListenAddress{c.given, 0});
            EXPECT_EQ(s.host(), c.host);
            EXPECT_EQ(s.loopback(), c.loopback);
        } catch (const ListenError& e) {
            ADD_FAILURE() << e.what();
        }
    }
    start();
    try {
        HttpServer second(loop_, ListenAddress{"127.0.0.1", server_->port()});
        ADD_FAILURE() << "a second server took the same address";
    } catch (const ListenError& e) {
        EXPECT_NE(std::string(e.what()).find("choose another with --http=PORT"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace rl

#endif  // RAVELOCK_HAVE_MHD
