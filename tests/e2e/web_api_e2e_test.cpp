// The web panel's JSON interface on the real program, with a plain HTTP
// client over a real socket: the state, each operation with its refusals,
// the checks every request passes (Host, Origin, token, method, type, size)
// and clients that misbehave.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
    explicit WebServe(std::vector<std::string> extra = {"--http=127.0.0.1:0"})
        : serve_(std::nullopt, std::move(extra)) {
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

// The operations answer with the new state, and do what the rig and the
// keys do: the words reach the port, a refusal sends nothing.
TEST(WebApi, OperationsAnswerWithTheNewState) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    HttpReply r = web.get("/api/state");
    EXPECT_EQ(r.status, 200) << r.head;
    EXPECT_TRUE(has(r.head, "Content-Type: application/json")) << r.head;
    for (const char* part : {"\"settings\":{\"fs\":500,\"fi\":0,\"fo\":12.800000190734863,\"c\":10,", "\"R\":1024}",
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
    r = web.post("/api/hop", "{\"on\": true}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"hopping\":true")) << r.body;
    waitFor([&] { return decodedLoads(web.serve().dir().path()).size() >= 9; }, 10000);
    r = web.post("/api/hop", "{\"on\": false}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "\"hopping\":false,")) << r.body;
    EXPECT_TRUE(has(r.body, "\"fs\":435.12500000186265,")) << r.body;

    web.serve().child().signal(SIGTERM);
    EXPECT_EQ(web.serve().child().wait(), 128 + SIGTERM);
    const std::vector<std::string> loads = decodedLoads(web.serve().dir().path());
    ASSERT_GE(loads.size(), 9u);
    // Start, 435, 435 again, the step, the reload, then hopping from 435.125.
    EXPECT_EQ(std::vector<std::string>(loads.begin(), loads.begin() + 6),
              (std::vector<std::string>{"1024 312 64", "1024 271 112", "1024 271 112", "1024 271 122",
                                        "1024 271 122", "1024 271 122"}));
    EXPECT_EQ(loads.back(), "1024 271 122");  // hopping ended on the base
    EXPECT_TRUE(has(web.serve().log(), "ravelock: web: set fs = 435 MHz: R = 1024, N = 271, A = 112")) << web.serve().log();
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
// streams stay open while hopping runs, and a request is still answered.
TEST(WebApi, ClientsThatStallHarmNobody) {
    WebServe web;
    ASSERT_NE(web.port(), 0) << web.serve().log();
    TcpClient half(web.port());
    half.send("POST /api/frequency HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) + "\r\nContent-Le");
    std::vector<std::unique_ptr<TcpClient>> pages;
    for (int i = 0; i < 40; ++i) {
        pages.push_back(std::make_unique<TcpClient>(web.port()));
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
    pages[0]->readUntilLine("event: state", 5000);
    EXPECT_TRUE(has(pages[0]->got(), "Content-Type: text/event-stream")) << pages[0]->got();
    EXPECT_TRUE(has(pages[0]->got(), "retry: 1000")) << pages[0]->got();
    ASSERT_EQ(web.post("/api/hop", "{\"on\": false}").status, 200);
}

// Off loopback every request needs the token of ravelock.token (mode 0600,
// kept across restarts): as a bearer token, or the cookie that opening the
// printed URL sets.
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
        const HttpReply opened = get("/?token=" + now);
        EXPECT_EQ(opened.status, 303) << opened.head;
        EXPECT_TRUE(has(opened.head, "Set-Cookie: ravelock_token=" + now + "; Path=/; HttpOnly; SameSite=Strict"))
            << opened.head;
        EXPECT_TRUE(has(opened.head, "Location: /")) << opened.head;
        EXPECT_EQ(get("/?token=" + std::string(64, 'a')).status, 401);
        EXPECT_EQ(get("/api/state", "Cookie: ravelock_token=" + now + "\r\n").status, 200);
        serve.signal(SIGTERM);
        EXPECT_EQ(serve.wait(), 128 + SIGTERM);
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

}  // namespace
}  // namespace rl::test
