// The web panel's JSON interface on the real program, with a plain HTTP
// client over a real socket: the state, each operation with its refusals,
// the checks every request passes (Host, Origin, token, method, type, size,
// framing) and clients that misbehave (slow to send, slow to read, many
// from one address).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/loopback_client.h"

namespace rl::test {
namespace {

struct HttpReply {
    int status = 0;
    std::string head;  // the status line and the headers
    std::string body;
};

// One request on a connection of its own, read to its close.
HttpReply httpExchange(uint16_t port, const std::string& request) {
    TcpClient c(port);
    c.send(request);
    c.readToEnd(10000);
    HttpReply r;
    const std::string& got = c.got();
    const size_t split = got.find("\r\n\r\n");
    r.head = got.substr(0, split);
    if (split != std::string::npos) r.body = got.substr(split + 4);
    if (got.rfind("HTTP/1.", 0) == 0 && got.size() > 12) r.status = std::stoi(got.substr(9, 3));
    return r;
}

std::string request(const std::string& method, const std::string& path, uint16_t port, const std::string& body = "",
                    const std::string& extra = "") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n" + extra;
    if (!body.empty() || method == "POST") {
        if (extra.find("Content-Type") == std::string::npos) r += "Content-Type: application/json\r\n";
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return r + "\r\n" + body;
}

// The port of "web panel on http://HOST:PORT/" in serve's log, 0 until then.
uint16_t webPortOf(const std::string& log) {
    const size_t at = log.find("web panel on http://");
    if (at == std::string::npos) return 0;
    const size_t slash = log.find('/', at + 20);
    const size_t colon = log.rfind(':', slash);
    return static_cast<uint16_t>(std::stoul(log.substr(colon + 1, slash - colon - 1)));
}

class WebServe {
public:
    explicit WebServe(std::vector<std::string> extra = {"--http=127.0.0.1:0"},
                      std::optional<std::string> settings = std::nullopt)
        : serve_(std::move(settings), std::move(extra)) {
        waitFor([&] { return webPortOf(serve_.log()) != 0 || !serve_.child().running(); });
        port_ = webPortOf(serve_.log());
    }
    ServeRun& serve() { return serve_; }
    uint16_t port() const { return port_; }
    HttpReply get(const std::string& path, const std::string& extra = "") {
        return httpExchange(port_, request("GET", path, port_, "", extra));
    }
    HttpReply post(const std::string& path, const std::string& body, const std::string& extra = "") {
        return httpExchange(port_, request("POST", path, port_, body, extra));
    }

private:
    ServeRun serve_;
    uint16_t port_ = 0;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

double secondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// A client on a loopback address of its own (127.0.0.2, ...) of a server on
// 127.0.0.1 (or to); receiveBuffer > 0 fixes its receive buffer before it
// connects.
class FromClient {
public:
    FromClient(const char* from, uint16_t port, int receiveBuffer = 0, const char* to = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from, &a.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, to, &server.sin_addr);
        connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~FromClient() { close(fd_); }
    FromClient(const FromClient&) = delete;
    FromClient& operator=(const FromClient&) = delete;

    bool connected() const { return connected_; }
    void send(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            text.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Takes at most max bytes of what has come, waiting up to waitMs for
    // some; false once the server has closed the connection.
    bool take(size_t max, int waitMs = 0) {
        if (ended_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return true;
        std::string buf(max, '\0');
        const ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) got_.append(buf.data(), static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
        return !ended_;
    }
    // Reads until text has come, the server closes or timeoutMs passes.
    bool readUntil(const std::string& text, int timeoutMs) {
        const auto start = SteadyClock::now();
        while (!has(got_, text)) {
            if (secondsSince(start) * 1000 > timeoutMs || !take(65536, 50)) return has(got_, text);
        }
        return true;
    }
    const std::string& got() const { return got_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string got_;
};

// The operations answer with the new state, and do what the rig and the
// keys do: the words reach the port, a refusal sends nothing.
TEST(WebApi, OperationsAnswerWithTheNewState) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    HttpReply r = web.get("/api/state");
    EXPECT_EQ(r.status, 200) << r.head;
    EXPECT_TRUE(has(r.head, "Content-Type: application/json")) << r.head;
    for (const char* part : {"\"settings\":{\"fs\":500,\"fi\":0,\"fo\":12.800000190734863,\"c\":10,\"t\":0.1,"
                             "\"twait\":1,\"lpt\":632,\"R\":1024},\"hop\":null,",
                             "\"update\":{\"fref\":12.500000186264515,", "\"N\":312,\"A\":64,",
                             "\"made_hz\":500000007,\"hopping\":false,\"lock\":null,\"port\":null,"
                             "\"clients\":{\"rig\":0,\"pages\":0},\"busy\":false}"}) {
        EXPECT_TRUE(has(r.body, part)) << part << " in " << r.body;
    }

    r = web.post("/api/frequency", "{\"hz\": 435000000}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"made_hz\":435000006")) << r.body;
    // As typed: the entry's own number syntax (&H1B3 is 435).
    r = web.post("/api/frequency", "{\"mhz\": \"&H1B3\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    r = web.post("/api/frequency", "{\"mhz\": \"4x5\"}");
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"'4x5' is not a number\"}\n");
    // 145.5 MHz needs A = 120 with N = 90: refused as the rig refuses it.
    r = web.post("/api/frequency", "{\"hz\": 145500000}");
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"A = 120 is above N = 90\"}\n");

    r = web.post("/api/step", "{\"direction\": 1}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"fs\":435.12500000186265,")) << r.body;
    r = web.post("/api/reload", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    // A tenth of a second between hops (t = 0.2 gives twait = 0.1), entered
    // with a page's keys; the entry loads the chip too.
    for (const char* k : {"t", "0", ".", "2", "Enter"}) {
        ASSERT_EQ(web.post("/api/key", std::string("{\"key\": \"") + k + "\"}").status, 200) << k;
    }
    ASSERT_TRUE(waitFor([&] {
        const std::string state = web.get("/api/state").body;
        return has(state, "\"twait\":0.1,") && has(state, "\"busy\":false");
    })) << web.get("/api/state").body;
    r = web.post("/api/hop", "{\"on\": true}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"hopping\":true")) << r.body;
    // The two frequencies it goes between: fs and fs plus the shift.
    EXPECT_TRUE(has(r.body, "\"hop\":{\"base\":435.12500000186265,\"shifted\":435.25000000372529}")) << r.body;
    waitFor([&] { return decodedLoads(web.serve().dir().path()).size() >= 10; }, 10000);
    r = web.post("/api/hop", "{\"on\": false}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"hopping\":false,")) << r.body;
    EXPECT_TRUE(has(r.body, "\"hop\":null,")) << r.body;
    EXPECT_TRUE(has(r.body, "\"fs\":435.12500000186265,")) << r.body;

    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
    const std::vector<std::string> loads = decodedLoads(web.serve().dir().path());
    ASSERT_GE(loads.size(), 10u);
    // Start, 435, 435 again, the step, the reload, the entry of t, then
    // hopping from 435.125.
    EXPECT_EQ(std::vector<std::string>(loads.begin(), loads.begin() + 7),
              (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 271 112", "1024 271 122",
                                        "1024 271 122", "1024 271 122", "1024 271 122"}));
    EXPECT_EQ(loads.back(), "1024 271 122");  // hopping ended on the base
    EXPECT_TRUE(has(web.serve().log(), "ravelock: web: set fs = 435 MHz: R = 1024, N = 271, A = 112")) << web.serve().log();
}

// The frequencies made of a state's sweep points ("made":[[hz,s,lock],...]).
std::vector<std::string> madeHz(const std::string& state) {
    std::vector<std::string> out;
    const size_t at = state.find("\"made\":[");
    if (at == std::string::npos) return out;
    for (size_t i = at + 8; i < state.size() && state[i] != ']';) {
        if (state[i] == ',') ++i;
        if (state[i] != '[') break;
        const size_t comma = state.find(',', i);
        out.push_back(state.substr(i + 1, comma - i - 1));
        i = state.find(']', comma) + 1;
    }
    return out;
}

// A sweep, a list and a sweep until stopped, run with the JSON interface
// on serve: every point's words on the recording in order, and nothing
// else; the state's points are the channels those words make; a refused
// point refuses its list with nothing sent; the stop ends the sweep on a
// point, the last one made and the last one on the recording. Each is
// logged as the web's.
TEST(WebApi, SweepsAndListsRunPointByPointOnTheRecording) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    const auto ended = [&] {
        std::string state;
        EXPECT_TRUE(waitFor([&] {
            state = web.get("/api/state").body;
            return has(state, "\"sweep\":{\"running\":false,");
        }, 10000)) << state;
        return state;
    };
    HttpReply r = web.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.001}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"sweep\":{\"running\":true,\"pass\":1,\"point\":1,\"points\":3,\"hz\":430000006,"))
        << r.body;
    std::string state = ended();
    EXPECT_EQ(madeHz(state), (std::vector<std::string>{"430000006", "435000006", "440000007"})) << state;
    EXPECT_TRUE(has(state, "\"made_hz\":440000007,")) << state;

    r = web.post("/api/sweep", "{\"list_hz\": [435e6, 431e6], \"dwell_s\": [0.001, 0.002]}");
    EXPECT_EQ(r.status, 200) << r.body;
    state = ended();
    EXPECT_EQ(madeHz(state), (std::vector<std::string>{"435000006", "431000006"})) << state;

    const size_t before = decodedLoads(web.serve().dir().path()).size();
    r = web.post("/api/sweep", "{\"list_hz\": [435e6, 145.5e6], \"dwell_s\": 0.001}");
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"point 2 (145.5 MHz): A = 120 is above N = 90\"}\n");
    EXPECT_EQ(decodedLoads(web.serve().dir().path()).size(), before) << "nothing sent";
    EXPECT_EQ(madeHz(web.get("/api/state").body), (std::vector<std::string>{"435000006", "431000006"}))
        << "the last run's points stay";

    r = web.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 431e6, \"points\": 2, \"dwell_s\": 0.005, "
                               "\"continuous\": true}");
    EXPECT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(waitFor([&] { return madeHz(web.get("/api/state").body).size() >= 5; }, 10000));
    r = web.post("/api/sweep/stop", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"sweep\":{\"running\":false,")) << r.body;
    const std::vector<std::string> made = madeHz(r.body);
    const std::vector<std::string> heldLoads = decodedLoads(web.serve().dir().path());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
    const std::vector<std::string> loads = decodedLoads(web.serve().dir().path());
    EXPECT_EQ(loads, heldLoads) << "nothing after the stop";
    // The start, the sweep (430, 435, 440 MHz), the list (435, 431), then
    // 430 and 431 in turn, one load per point made.
    ASSERT_EQ(loads.size(), 6 + made.size()) << made.size() << " points made";
    EXPECT_EQ(std::vector<std::string>(loads.begin(), loads.begin() + 6),
              (std::vector<std::string>{"1024 312 64", "1024 268 96", "1024 271 112", "1024 275 0", "1024 271 112",
                                        "1024 269 48"}));
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(loads[6 + i], i % 2 == 0 ? "1024 268 96" : "1024 269 48") << i;
        EXPECT_EQ(made[i], i % 2 == 0 ? "430000006" : "431000006") << i;
    }
    const std::string log = web.serve().log();
    for (const char* line : {"ravelock: web: sweep of 3 points started, 1 pass: fs = 430 MHz: ",
                             "ravelock: web: sweep of 2 points started, 1 pass: fs = 435 MHz: ",
                             "ravelock: web: sweep refused: point 2 (145.5 MHz): A = 120 is above N = 90\n",
                             "ravelock: web: sweep of 2 points started, until stopped: fs = 430 MHz: ",
                             "ravelock: web: sweep stopped: fs = 43"}) {
        EXPECT_TRUE(has(log, line)) << line << " in " << log;
    }
}

#ifdef RAVELOCK_FAKEHW_PRELOAD
// With --lock on an FTDI adapter (the test double of libftdi1 preloaded),
// each point made carries the lock input read at the end of its dwell:
// true while the input says locked, false once it says not.
TEST(WebApi, EachSweepPointCarriesItsLockOnAnAdapter) {
    TempDir dir("ravelock-web-lock");
    writeFile(dir.file("pllset.dat"), kDefaultLine);
    writeFile(dir.file("ftdi"), "A50285BI FT232R USB UART\n");
    writeFile(dir.file("lock"), "1\n");
    Child serve({"/usr/bin/env", std::string("LD_PRELOAD=") + RAVELOCK_FAKEHW_PRELOAD,
                 "RAVELOCK_FAKE_HW=" + dir.path(), "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0",
                 RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=127.0.0.1:0", "--port=ftdi", "--lock=DSR"},
                dir.path(), "serve");
    ASSERT_TRUE(waitFor([&] { return webPortOf(serve.err()) != 0 || !serve.running(); }) && serve.running())
        << serve.err();
    const uint16_t port = webPortOf(serve.err());
    for (const auto& [input, lock] : {std::pair{"1\n", "true"}, std::pair{"0\n", "false"}}) {
        writeFile(dir.file("lock"), input);
        HttpReply r = httpExchange(port, request("POST", "/api/sweep", port, "{\"list_hz\": [430e6, 435e6], \"dwell_s\": 0.001}"));
        ASSERT_EQ(r.status, 200) << r.body;
        std::string state;
        ASSERT_TRUE(waitFor([&] {
            state = httpExchange(port, request("GET", "/api/state", port)).body;
            return has(state, "\"sweep\":{\"running\":false,");
        }, 10000)) << state;
        const size_t at = state.find("\"made\":[");
        ASSERT_NE(at, std::string::npos) << state;
        const std::string made = state.substr(at, state.find("]]", at) + 2 - at);
        EXPECT_TRUE(made.starts_with("\"made\":[[430000006,")) << made;
        EXPECT_TRUE(has(made, std::string(",") + lock + "],[435000006,")) << made;
        EXPECT_TRUE(made.ends_with(std::string(",") + lock + "]]")) << made;
    }
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM) << serve.err();
}
#endif

// A list of 4096 points is over the 4 KiB of the other requests and is
// taken whole; a body over 64 KiB is refused.
TEST(WebApi, AListOf4096PointsIsTaken) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    std::string list = "{\"dwell_s\": 1, \"list_hz\": [";
    for (int i = 0; i < 4096; ++i) list += (i == 0 ? "" : ",") + std::to_string(430000000 + 12500 * (i % 800));
    list += "]}";
    ASSERT_GT(list.size(), 4096u * 9);
    HttpReply r = web.post("/api/sweep", list);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"points\":4096,")) << r.body;
    EXPECT_EQ(web.post("/api/sweep/stop", "{}").status, 200);
    r = web.post("/api/sweep", std::string(70 * 1024, ' '));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "{\"error\":\"the body is over 64 KiB\"}\n");
}

// Every request is checked before anything is done; a refused one is an
// error object with the status that says why.
TEST(WebApi, RequestsThatAreNotRightAreRefused) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    const std::string port = std::to_string(web.port());
    const struct {
        const char* name;
        std::string request;
        int status;
        const char* part;  // in the reply
    } cases[] = {
        {"foreign Host", "GET /api/state HTTP/1.1\r\nHost: evil.example:" + port + "\r\nConnection: close\r\n\r\n",
         403, "\"error\":\"the Host header is not this server's\""},
        {"no Host", "GET /api/state HTTP/1.0\r\n\r\n", 403, "Host"},
        {"Host without the port", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 403,
         "\"error\":\"the Host header is not this server's\""},
        {"foreign Origin", request("GET", "/api/state", web.port(), "", "Origin: http://evil.example\r\n"), 403,
         "\"error\":\"the Origin is not this page's\""},
        {"own Origin", request("POST", "/api/reload", web.port(), "{}", "Origin: http://127.0.0.1:" + port + "\r\n"),
         200, "\"made_hz\":500000007"},
        {"localhost", "GET /api/state HTTP/1.1\r\nHost: localhost:" + port + "\r\nConnection: close\r\n\r\n", 200,
         "\"made_hz\""},
        {"unknown page", request("GET", "/nothing", web.port()), 404, "\"error\":\"no such page: /nothing\""},
        {"a path not UTF-8", request("GET", "/%C3%28", web.port()), 404, "{\"error\":\"no such page\"}"},
        {"wrong method", request("DELETE", "/api/state", web.port()), 405, "Allow: GET"},
        {"GET an operation", request("GET", "/api/step", web.port()), 405, "Allow: POST"},
        {"not JSON", request("POST", "/api/reload", web.port(), "{}", "Content-Type: text/plain\r\n"), 415,
         "application/json"},
        {"too large", request("POST", "/api/frequency", web.port(), std::string(5000, ' ')), 413, "4 KiB"},
        {"malformed", request("POST", "/api/frequency", web.port(), "{\"hz\": 435e6"), 400, "malformed JSON"},
        {"twice", request("POST", "/api/frequency", web.port(), "{\"hz\": 1, \"hz\": 2}"), 400, "given twice"},
        {"wrong type", request("POST", "/api/frequency", web.port(), "{\"hz\": \"435000000\"}"), 400,
         "hz must be a number"},
        {"bad direction", request("POST", "/api/step", web.port(), "{\"direction\": 2}"), 400, "direction"},
        {"hop not a bool", request("POST", "/api/hop", web.port(), "{\"on\": 1}"), 400, "on"},
        {"no such key", request("POST", "/api/key", web.port(), "{\"key\": \"F99\"}"), 422, "no key is named"},
        // A body that two headers delimit, each its own way: which one a
        // proxy in front went by is not known, so neither is taken.
        {"two lengths", request("POST", "/api/reload", web.port(), "{}", "Content-Length: 2\r\n"), 400,
         "\"error\":\"Content-Length given twice\""},
        {"a length and chunks",
         "POST /api/reload HTTP/1.1\r\nHost: 127.0.0.1:" + port +
             "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
             "2\r\n{}\r\n0\r\n\r\n",
         400, "\"error\":\"Content-Length and Transfer-Encoding together\""},
    };
    for (const auto& c : cases) {
        const HttpReply r = httpExchange(web.port(), c.request);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.head << "\n" << r.body;
        EXPECT_TRUE(has(r.head + "\n" + r.body, c.part)) << c.name << "\n" << r.head << "\n" << r.body;
    }
    // Nothing refused reached the port: the start and the reload only.
    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
    EXPECT_EQ(decodedLoads(web.serve().dir().path()).size(), 2u);
}

// Half requests and pages that never read their stream harm nobody: 40
// streams (from four addresses, ten each) stay open while hopping runs, and
// a request is still answered.
TEST(WebApi, ClientsThatStallHarmNobody) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    TcpClient half(web.port());
    half.send("POST /api/frequency HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) + "\r\nContent-Le");
    std::vector<std::unique_ptr<FromClient>> pages;
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i / 10);
        pages.push_back(std::make_unique<FromClient>(from.c_str(), web.port()));
        ASSERT_TRUE(pages.back()->connected()) << from;
        pages.back()->send(request("GET", "/api/events", web.port()));
    }
    ASSERT_EQ(web.post("/api/hop", "{\"on\": true}").status, 200);
    // The streams are read by nobody; every state of hopping is published.
    HttpReply r;
    ASSERT_TRUE(waitFor([&] {
        r = web.get("/api/state");
        return has(r.body, "\"pages\":40");
    }, 10000)) << r.body;
    EXPECT_TRUE(has(r.body, "\"hopping\":true")) << r.body;
    // One page reads its stream: the screen is not there in serve; the state is.
    pages[0]->readUntil("event: state\n", 5000);
    EXPECT_TRUE(has(pages[0]->got(), "Content-Type: text/event-stream")) << pages[0]->got();
    EXPECT_TRUE(has(pages[0]->got(), "retry: 1000")) << pages[0]->got();
    ASSERT_EQ(web.post("/api/hop", "{\"on\": false}").status, 200);
}

// Off loopback every request needs the token of ravelock.token (mode 0600,
// kept across restarts): as a bearer token, or the cookie of this port that
// opening the printed URL sets, whatever cookie the browser had before.
TEST(WebApi, OffLoopbackEveryRequestNeedsTheToken) {
    TempDir dir("ravelock-web");
    std::string token;
    for (int start = 0; start < 2; ++start) {
        Child serve({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=0.0.0.0:0",
                     "--port=record:" + dir.file("rec.bin")},
                    dir.path(), "serve" + std::to_string(start));
        ASSERT_TRUE(waitFor([&] { return webPortOf(serve.err()) != 0; }, 10000)) << serve.err();
        const uint16_t port = webPortOf(serve.err());
        struct stat st{};
        ASSERT_EQ(stat(dir.file("ravelock.token").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string now = readFile(dir.file("ravelock.token"));
        ASSERT_EQ(now.size(), 65u) << now;
        now.pop_back();
        EXPECT_TRUE(has(serve.err(), "/?token=" + now + "\n")) << serve.err();
        if (start == 1) {
            EXPECT_EQ(now, token) << "the token is kept across restarts";
        }
        token = now;

        const auto get = [&](const std::string& path, const std::string& extra = "") {
            return httpExchange(port, request("GET", path, port, "", extra));
        };
        EXPECT_EQ(get("/api/state").status, 401);
        EXPECT_EQ(get("/api/state", "Authorization: Bearer " + std::string(64, '0') + "\r\n").status, 401);
        EXPECT_EQ(get("/api/state", "Authorization: Bearer " + now + "\r\n").status, 200);
        EXPECT_EQ(httpExchange(port, request("POST", "/api/reload", port, "{}")).status, 401);
        const std::string cookie = "ravelock_token_" + std::to_string(port);
        // Opened afresh, and with the cookie of an old token (the file was
        // removed, the program started again): the cookie is set each time.
        for (const std::string& before : {std::string(), "Cookie: " + cookie + "=" + std::string(64, '0') + "\r\n",
                                          "Cookie: " + cookie + "=" + now + "\r\n"}) {
            const HttpReply opened = get("/?token=" + now, before);
            EXPECT_EQ(opened.status, 303) << before << opened.head;
            EXPECT_TRUE(has(opened.head, "Set-Cookie: " + cookie + "=" + now + "; Path=/; HttpOnly; SameSite=Strict"))
                << before << opened.head;
            EXPECT_TRUE(has(opened.head, "Location: /")) << opened.head;
        }
        EXPECT_EQ(get("/?token=" + std::string(64, 'a')).status, 401);
        EXPECT_EQ(get("/?token=" + std::string(64, 'a'), "Cookie: " + cookie + "=" + now + "\r\n").status, 401);
        EXPECT_EQ(get("/api/state", "Cookie: " + cookie + "=" + now + "\r\n").status, 200);
        // Only this port's cookie is read: not the name without the port,
        // nor another program's on another port of the host.
        for (const std::string& other : {std::string("ravelock_token"), "ravelock_token_" + std::to_string(port + 1)}) {
            EXPECT_EQ(get("/api/state", "Cookie: " + other + "=" + now + "\r\n").status, 401) << other;
        }
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.wait(), 128 + SIGTERM);
    }
}

// 128 connections from one address that each send a header byte a second
// shut nobody out: that address keeps 16 of them, which are closed 10 s
// after their first byte however often a byte comes; a page on another
// address still sets a frequency that reaches the port within 1 s.
TEST(WebApi, DrippingConnectionsOfOneAddressShutNobodyOut) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    const std::string drip = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) +
                             "\r\nX-Slow: " + std::string(64, 'a');
    std::vector<std::unique_ptr<FromClient>> slow;
    std::vector<SteadyClock::time_point> firstByte;  // each one's, taken once it is connected
    for (int i = 0; i < 128; ++i) {
        slow.push_back(std::make_unique<FromClient>("127.0.0.2", web.port()));
        ASSERT_TRUE(slow.back()->connected()) << i;
        firstByte.push_back(SteadyClock::now());
        slow.back()->send(drip.substr(0, 1));
    }
    const auto start = firstByte.front();
    const auto open = [&] {
        size_t n = 0;
        for (auto& c : slow) n += c->take(4096) ? 1 : 0;
        return n;
    };
    // Those over the limit are closed at once.
    size_t held = 0;
    EXPECT_TRUE(waitFor([&] { return (held = open()) == 16; }, 5000)) << held << " open";

    const auto asked = SteadyClock::now();
    const HttpReply set = web.post("/api/frequency", "{\"hz\": 435000000}");
    EXPECT_EQ(set.status, 200) << set.head << set.body;
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> loads = decodedLoads(web.serve().dir().path());
        return !loads.empty() && loads.back() == "1024 271 112";
    }, 1000));
    EXPECT_LT(secondsSince(asked), 1.0);

    // A byte a second each: open until the deadline, closed soon after it.
    std::vector<double> closedAt(slow.size(), 0);
    for (size_t i = 0; i < slow.size(); ++i) {
        if (!slow[i]->take(4096)) closedAt[i] = -1;  // over the limit
    }
    size_t sent = 1;
    while (secondsSince(start) < 14 && std::count(closedAt.begin(), closedAt.end(), 0.0) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool byte = secondsSince(start) >= static_cast<double>(sent);
        for (size_t i = 0; i < slow.size(); ++i) {
            if (closedAt[i] != 0) continue;
            if (byte) slow[i]->send(drip.substr(sent % drip.size(), 1));
            if (!slow[i]->take(4096)) closedAt[i] = secondsSince(firstByte[i]);
        }
        if (byte) ++sent;
    }
    EXPECT_EQ(std::count(closedAt.begin(), closedAt.end(), -1.0), 112);
    for (size_t i = 0; i < slow.size(); ++i) {
        if (closedAt[i] < 0) continue;
        EXPECT_GE(closedAt[i], 9.9) << "connection " << i << " closed before its deadline";
        EXPECT_LE(closedAt[i], 13.0) << "connection " << i << " held past its deadline (0: still open)";
        EXPECT_EQ(slow[i]->got(), "") << "no answer to a request that never came whole";
    }
    // The address is free again.
    FromClient again("127.0.0.2", web.port());
    again.send(request("GET", "/api/state", web.port()));
    EXPECT_TRUE(again.readUntil("\"made_hz\":435000006", 5000)) << again.got();
}

// A page whose reader takes 20 KiB a second, while hopping sends it a new
// screen every few milliseconds, still sees a set within 1 s: what it has
// not read waits in the program, where the newest replaces it, not in the
// kernel's buffers.
TEST(WebApi, ASlowStreamStillSeesASetWithinASecond) {
    // t 0.1 s and no wait between hops.
    WebServe web({"--http=127.0.0.1:0"}, "500,0,12.8000001907349,10,.1,0,632,1024\r\n");
    ASSERT_NE(web.port(), 0) << web.serve().log();
    FromClient page("127.0.0.2", web.port(), 4096);
    ASSERT_TRUE(page.connected());
    page.send(request("GET", "/api/events", web.port()));
    ASSERT_EQ(web.post("/api/hop", "{\"on\": true}").status, 200);

    constexpr double kRate = 20 * 1024;
    const auto start = SteadyClock::now();
    size_t taken = 0;
    // Reads at kRate until stop holds or limit seconds pass from start.
    const auto readAtRate = [&](double limit, auto stop) {
        while (secondsSince(start) < limit) {
            const auto allowed = static_cast<size_t>(kRate * secondsSince(start));
            if (allowed > taken) {
                const size_t before = page.got().size();
                EXPECT_TRUE(page.take(std::min<size_t>(2048, allowed - taken)));
                taken += page.got().size() - before;
            }
            if (stop()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // Three seconds of hopping: the stream is as far behind as it gets.
    readAtRate(3.0, [] { return false; });
    EXPECT_GT(static_cast<double>(taken), 0.8 * kRate * 3.0) << "the stream had more than the reader took";
    const size_t mark = page.got().size();
    const auto asked = SteadyClock::now();
    const HttpReply set = web.post("/api/frequency", "{\"hz\": 435000000}");
    ASSERT_EQ(set.status, 200) << set.body;
    double seen = -1;
    readAtRate(secondsSince(start) + 5.0, [&] {
        if (page.got().find("\"made_hz\":435000006", mark) == std::string::npos) return false;
        seen = secondsSince(asked);
        return true;
    });

    // The frames' size, for the record.
    size_t frame = 0;
    const std::string& got = page.got();
    for (size_t at = got.find("event: screen\n"); at != std::string::npos; at = got.find("event: screen\n", at + 1)) {
        const size_t end = got.find("\n\n", at);
        if (end != std::string::npos) frame = std::max(frame, end - at + 2);
    }
    std::cout << "screen frames of up to " << frame << " bytes; read " << taken << " bytes in "
              << secondsSince(start) << " s; the set seen after " << seen << " s\n";
    EXPECT_GT(frame, 1000u) << "screen frames came";
    EXPECT_GE(seen, 0) << "the set never showed";
    EXPECT_LT(seen, 1.0);
}

// The single-precision settings (t, twait) as the shortest number that
// reads back as the same value, as the settings file has them, not as
// their double's 17 digits; the double ones as the doubles they are.
TEST(WebApi, SettingsAreWrittenAsTheNumbersTheyAre) {
    WebServe web({"--http=127.0.0.1:0"}, "145.5,-10.7,12.8,5,.3,.2,632,1024\r\n");
    ASSERT_NE(web.port(), 0) << web.serve().log();
    const HttpReply r = web.get("/api/state");
    EXPECT_TRUE(has(r.body, "{\"settings\":{\"fs\":145.5,\"fi\":-10.699999999999999,\"fo\":12.800000000000001,\"c\":5,"
                            "\"t\":0.3,\"twait\":0.2,\"lpt\":632,\"R\":1024},"))
        << r.body;
    // The page's stream has the same state.
    TcpClient page(web.port());
    page.send(request("GET", "/api/events", web.port()));
    EXPECT_TRUE(page.readUntilLine("event: state", 5000)) << page.got();
    page.readAtLeast(1, 1000);
    EXPECT_TRUE(has(page.got(), "\"t\":0.3,\"twait\":0.2,")) << page.got();
}

// --http=0:PORT is every address, as 0.0.0.0 is: the token is needed, and
// the printed URL and the Host taken are this machine's name.
TEST(WebApi, ZeroIsEveryAddress) {
    TempDir dir("ravelock-web");
    Child serve({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=0:0", "--port=record:" + dir.file("rec.bin")},
                dir.path(), "serve");
    ASSERT_TRUE(waitFor([&] { return webPortOf(serve.err()) != 0 || !serve.running(); }, 10000)) << serve.err();
    const uint16_t port = webPortOf(serve.err());
    ASSERT_NE(port, 0) << serve.err();
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string token = readFile(dir.file("ravelock.token"));
    ASSERT_EQ(token.size(), 65u) << token;
    token.pop_back();
    const std::string printed = "web panel on http://" + std::string(name) + ":" + std::to_string(port) + "/?token=" + token;
    EXPECT_TRUE(has(serve.err(), printed)) << serve.err();
    const std::string bearer = "Authorization: Bearer " + token + "\r\n";
    const auto get = [&](const std::string& host, const std::string& extra) {
        return httpExchange(port, "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra + "\r\n");
    };
    EXPECT_EQ(get(std::string(name) + ":" + std::to_string(port), bearer).status, 200);
    EXPECT_EQ(get("127.0.0.1:" + std::to_string(port), bearer).status, 200);
    EXPECT_EQ(get("127.0.0.1:" + std::to_string(port), "").status, 401);
    EXPECT_EQ(get("0:" + std::to_string(port), bearer).status, 403);
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 128 + SIGTERM);
}

// On port 80 browsers leave the port out of Host and Origin: taken with it
// or without.
TEST(WebApi, OnPort80TheHostMayLeaveThePortOut) {
    const char* address = "127.0.0.80";
    {
        // Port 80 takes root or CAP_NET_BIND_SERVICE, and must be free.
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, address, &a.sin_addr);
        const int bound = bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int err = errno;
        close(probe);
        if (bound != 0) GTEST_SKIP() << "cannot bind " << address << ":80 here: " << std::strerror(err);
    }
    WebServe web({"--http=" + std::string(address) + ":80"});
    ASSERT_EQ(web.port(), 80) << web.serve().log();
    EXPECT_TRUE(has(web.serve().log(), "web panel on http://127.0.0.80:80/")) << web.serve().log();
    const struct {
        const char* host;
        const char* origin;  // nullptr: none
        int status;
    } cases[] = {
        {"127.0.0.80", nullptr, 200},
        {"127.0.0.80:80", nullptr, 200},
        {"localhost", nullptr, 200},
        {"127.0.0.1", nullptr, 200},
        {"127.0.0.80", "http://127.0.0.80", 200},
        {"127.0.0.80:80", "http://127.0.0.80", 200},
        {"127.0.0.80", "http://127.0.0.80:80", 200},
        {"127.0.0.80:8080", nullptr, 403},
        {"evil.example", nullptr, 403},
        {"127.0.0.80", "http://evil.example", 403},
        {"127.0.0.80", "http://127.0.0.80:8080", 403},
    };
    for (const auto& c : cases) {
        FromClient client("127.0.0.1", 80, 0, address);
        ASSERT_TRUE(client.connected());
        client.send(std::string("POST /api/reload HTTP/1.1\r\nHost: ") + c.host + "\r\nConnection: close\r\n" +
                    (c.origin != nullptr ? std::string("Origin: ") + c.origin + "\r\n" : std::string()) +
                    "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        EXPECT_TRUE(client.readUntil("\r\n\r\n", 5000));
        EXPECT_EQ(client.got().substr(0, 12), "HTTP/1.1 " + std::to_string(c.status))
            << c.host << " " << (c.origin != nullptr ? c.origin : "") << "\n" << client.got();
    }
}

// A token file that is not a regular file is refused at once (a FIFO does
// not hang the start), as is one that holds more than a token.
TEST(WebApi, ATokenFileThatIsNotOneEndsTheStart) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* said;
    } cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "ravelock: ravelock.token: not a regular file; remove it to have a new token made\n"},
        {"200 hex digits", [](const std::string& path) { writeFile(path, std::string(200, 'a') + "\n"); },
         "ravelock: ravelock.token: holds more than a token (64 hex digits); remove it to have a new one made\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("ravelock-web");
        c.make(dir.file("ravelock.token"));
        const auto start = SteadyClock::now();
        const ToolRun r = runTool({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0", "--http=0.0.0.0:0", "--port=none"},
                                  dir.path(), 10000);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.said);
        EXPECT_LT(secondsSince(start), 5.0);
    }
}

// Carried out, but the words did not reach the port: 502 with the reason
// and the state, which shows the set.
TEST(WebApi, ASetThatDoesNotReachThePortIs502WithTheState) {
    ServeRun serve(std::nullopt, {"--http=127.0.0.1:0"}, "record:/dev/full");
    uint16_t port = 0;
    ASSERT_TRUE(waitFor([&] { return (port = webPortOf(serve.log())) != 0; }, 10000)) << serve.log();
    const HttpReply r = httpExchange(port, request("POST", "/api/frequency", port, "{\"hz\": 435000000}"));
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_TRUE(has(r.body, "{\"error\":\"")) << r.body;
    EXPECT_TRUE(has(r.body, "No space left on device")) << r.body;
    EXPECT_TRUE(has(r.body, ",\"state\":{\"settings\":{\"fs\":435,")) << r.body;
    EXPECT_TRUE(has(r.body, "\"made_hz\":435000006")) << r.body;
}

// An address in use is said, with status 2, before the port is touched.
TEST(WebApi, AnAddressInUseEndsTheProgram) {
    HeldPort held;
    TempDir dir("ravelock-web");
    const ToolRun r = runTool({RAVELOCK_BINARY, "serve", "--listen=127.0.0.1:0",
                               "--http=127.0.0.1:" + std::to_string(held.port()), "--port=none"},
                              dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ravelock: 127.0.0.1:" + std::to_string(held.port()) +
                         " is in use; choose another with --http=PORT\n");
}

// While the keyboard owns the interactive program (a value entry is open),
// operations from the web are refused as busy; keys from the page act as
// keys on the terminal.
TEST(WebApi, BusyWhileAnEntryIsOpenAndKeysActAsTyped) {
    ProgramRun run(std::string(kDefaultLine), {"--http=127.0.0.1:0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    const std::string row5 = t.rowText(5);
    const size_t at = row5.find("web: http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << row5;
    const auto port = static_cast<uint16_t>(std::stoul(row5.substr(at + 22)));
    run.type("1");
    HttpReply r = httpExchange(port, request("POST", "/api/frequency", port, "{\"hz\": 435000000}"));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_TRUE(has(httpExchange(port, request("GET", "/api/state", port)).body, "\"busy\":true"));
    // The page's keys go into the entry as typed ones do.
    for (const char* k : {"4", "3", "5", "Enter"}) {
        r = httpExchange(port, request("POST", "/api/key", port, std::string("{\"key\": \"") + k + "\"}"));
        EXPECT_EQ(r.status, 200) << k << r.body;
    }
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.00001")) << t.screenText();
    r = httpExchange(port, request("GET", "/api/state", port));
    EXPECT_TRUE(has(r.body, "\"busy\":false")) << r.body;
    EXPECT_TRUE(has(r.body, "\"made_hz\":435000006")) << r.body;
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// serve with a value entry opened from a page: the rig and the page both
// answer busy (RPRT -9, 409), whether or not the chip would take the
// frequency, and nothing is loaded or logged; once the entry is closed both
// refuse what the chip cannot make, and the log says who asked.
TEST(WebApi, ServeBusyIsAnsweredAlikeByTheRigAndThePage) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    HttpReply r = web.post("/api/key", "{\"key\": \"1\"}");
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(waitFor([&] { return has(web.get("/api/state").body, "\"busy\":true"); })) << web.get("/api/state").body;
    const size_t loads = decodedLoads(web.serve().dir().path()).size();
    for (const char* hz : {"145500000", "435000000"}) {
        EXPECT_EQ(web.serve().exchange(std::string("F ") + hz + "\n"), "RPRT -9\n") << hz;
        r = web.post("/api/frequency", std::string("{\"hz\": ") + hz + "}");
        EXPECT_EQ(r.status, 409) << hz << r.body;
        EXPECT_EQ(r.body, "{\"error\":\"the keyboard has the program: a value entry or page is open\"}\n");
    }
    EXPECT_EQ(decodedLoads(web.serve().dir().path()).size(), loads);
    for (const char* k : {"4", "3", "5", "Enter"}) {
        ASSERT_EQ(web.post("/api/key", std::string("{\"key\": \"") + k + "\"}").status, 200) << k;
    }
    ASSERT_TRUE(waitFor([&] { return has(web.get("/api/state").body, "\"busy\":false"); }));
    EXPECT_EQ(web.serve().exchange("F 145500000\n"), "RPRT -1\n");
    r = web.post("/api/frequency", "{\"hz\": 145500000}");
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"A = 120 is above N = 90\"}\n");
    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
    std::vector<std::string> refusals;
    std::istringstream lines(web.serve().log());
    for (std::string line; std::getline(lines, line);) {
        if (has(line, "refused")) refusals.push_back(line);
    }
    EXPECT_EQ(refusals, (std::vector<std::string>{"ravelock: rig: set fs = 145.5 MHz refused: A = 120 is above N = 90",
                                                  "ravelock: web: set fs = 145.5 MHz refused: A = 120 is above N = 90"}))
        << web.serve().log();
}

// serve logs each change and refusal with who asked: the page's controls
// and JSON as web, the keys typed on a page (Right, Left, Space's reload,
// Up's hopping, an entry) as page, Hamlib's clients as rig.
TEST(WebApi, ServeLogsEveryChangeAndRefusalWithWhoAsked) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    const auto logged = [&](const std::string& line) {
        return waitFor([&] { return has(web.serve().log(), "ravelock: " + line + "\n"); });
    };
    const auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const std::string at500 = "fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made";
    ASSERT_EQ(web.post("/api/key", "{\"key\": \"Right\"}").status, 200);
    EXPECT_TRUE(logged("page: set fs = 500.125 MHz: R = 1024, N = 312, A = 74, 500125007 Hz made"))
        << web.serve().log();
    ASSERT_EQ(web.post("/api/key", "{\"key\": \"Left\"}").status, 200);
    EXPECT_TRUE(logged("page: set " + at500)) << web.serve().log();
    ASSERT_EQ(web.post("/api/key", "{\"key\": \"Space\"}").status, 200);
    EXPECT_TRUE(waitFor([&] { return count(web.serve().log(), "ravelock: page: set " + at500 + "\n") == 2; }))
        << web.serve().log();
    ASSERT_EQ(web.post("/api/key", "{\"key\": \"Up\"}").status, 200);
    EXPECT_TRUE(waitFor([&] { return count(web.serve().log(), "ravelock: page: set " + at500 + "\n") == 3; }))
        << web.serve().log();
    ASSERT_TRUE(waitFor([&] { return has(web.get("/api/state").body, "\"hopping\":true"); }));
    ASSERT_EQ(web.post("/api/hop", "{\"on\": false}").status, 200);
    EXPECT_TRUE(logged("web: hopping ended: " + at500)) << web.serve().log();
    EXPECT_EQ(web.post("/api/frequency", "{\"hz\": 145500000}").status, 422);
    EXPECT_TRUE(logged("web: set fs = 145.5 MHz refused: A = 120 is above N = 90")) << web.serve().log();
    EXPECT_EQ(web.post("/api/step", "{\"direction\": -1}").status, 200);
    EXPECT_TRUE(logged("web: set fs = 499.875 MHz: R = 1024, N = 312, A = 54, 499875007 Hz made"))
        << web.serve().log();
    EXPECT_EQ(web.serve().exchange("F 1e300\n"), "RPRT -1\n");
    EXPECT_TRUE(logged("rig: set fs = 1e+294 MHz refused: Overflow")) << web.serve().log();
    // An entry opened from a page: a number refused at the entry, then one
    // taken.
    for (const char* k : {"1", "1", "e", "4", "0", "Enter"}) {
        ASSERT_EQ(web.post("/api/key", std::string("{\"key\": \"") + k + "\"}").status, 200) << k;
    }
    EXPECT_TRUE(logged("page: set fs = 1e+40 MHz refused: Overflow")) << web.serve().log();
    for (const char* k : {"4", "3", "5", "Enter"}) {
        ASSERT_EQ(web.post("/api/key", std::string("{\"key\": \"") + k + "\"}").status, 200) << k;
    }
    EXPECT_TRUE(logged("page: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made")) << web.serve().log();
    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
}

// Off loopback row 5 has the address without its token and says where the
// token is; info page 2 has the whole address, which opens the panel.
TEST(WebApi, Row5SaysWhereTheTokenIsAndPage2HasTheWholeAddress) {
    ProgramRun run(std::string(kDefaultLine), {"--http=0.0.0.0:0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string row5 = t.trimmedRow(5);
    const std::string start = std::string(9, ' ') + "web: http://" + name + ":";
    ASSERT_EQ(row5.rfind(start, 0), 0u) << row5;
    const auto port = static_cast<uint16_t>(std::stoul(row5.substr(start.size())));
    const std::string address = "http://" + std::string(name) + ":" + std::to_string(port) + "/";
    // As much of "token: F1 page 2, ravelock.token" as this machine's name
    // leaves room for.
    EXPECT_EQ(row5.find("?token"), std::string::npos) << row5;
    if (address.size() <= 32) {
        EXPECT_EQ(row5, std::string(9, ' ') + "web: " + address + "  token: F1 page 2, ravelock.token");
    } else if (address.size() <= 55) {
        EXPECT_EQ(row5.rfind(std::string(9, ' ') + "web: " + address + "  token: F1", 0), 0u) << row5;
    }

    std::string token = run.readFile("ravelock.token");
    ASSERT_EQ(token.size(), 65u);
    token.pop_back();
    run.key(Key::F1);
    run.type(" ");
    ASSERT_TRUE(t.waitForText(3, "Stroke the following keys")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(13), "    The web panel's address, its token included:");
    const std::string whole = t.trimmedRow(14) + t.trimmedRow(15);
    EXPECT_EQ(whole, address + "?token=" + token) << t.screenText();
    EXPECT_EQ(t.trimmedRow(16), "");

    const HttpReply opened =
        httpExchange(port, "GET " + whole.substr(whole.find('/', 7)) + " HTTP/1.1\r\nHost: " + std::string(name) +
                               ":" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(opened.status, 303) << opened.head;
    run.type("A");
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

}  // namespace
}  // namespace rl::test
