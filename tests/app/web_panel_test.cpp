// The web panel's handler in process: requests handed to it as the HTTP
// server would hand them (no connection is made), over the real operations.
// Each check a request passes, in order, with its answer; each operation's
// answer mapped to the page's status, busy before the chip's refusal.
#include "app/web_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/requests.h"
#include "net/http_server.h"
#include "net/memory_rig.h"
#include "ports/record_vcd.h"

namespace rl {
namespace {

struct Panel {
    explicit Panel(std::string token = "", LineSink* sink = nullptr)
        : rig(sink), http(rig.loop, ListenAddress{"127.0.0.1", 0}), web(rig.ops, requests, http, std::move(token)) {
        web.portStatus = [this] { return rig.display.portStatus; };
    }
    test::Rig rig;
    std::vector<std::string> log;
    Requests requests{rig.ops, [this] { return rig.display.portStatus; },
                      [this](const std::string& line) { log.push_back(line); }};
    HttpServer http;  // bound, never listening: only its address is used
    WebPanel web;

    HttpRequest request(const std::string& method, const std::string& path, const std::string& body = "") const {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.headers["host"] = "127.0.0.1:" + std::to_string(http.port());
        if (method == "POST") r.headers["content-type"] = "application/json";
        r.body = body;
        return r;
    }
    HttpResponse post(const std::string& path, const std::string& body) { return web.handle(request("POST", path, body)); }
};

// Every check before an operation, in the order the handler makes them; the
// first that fails answers, and nothing reaches the port.
TEST(WebPanelHandler, EachCheckAnswersWithItsStatus) {
    struct Case {
        const char* name;
        void (*change)(HttpRequest&);
        int status;
        const char* body;
    } cases[] = {
        {"another Host", [](HttpRequest& r) { r.headers["host"] = "evil.example:80"; }, 403,
         "{\"error\":\"the Host header is not this server's\"}\n"},
        {"no Host", [](HttpRequest& r) { r.headers.erase("host"); }, 403,
         "{\"error\":\"the Host header is not this server's\"}\n"},
        {"another Origin", [](HttpRequest& r) { r.headers["origin"] = "http://evil.example"; }, 403,
         "{\"error\":\"the Origin is not this page's\"}\n"},
        {"no such path", [](HttpRequest& r) { r.path = "/api/nothing"; }, 404,
         "{\"error\":\"no such page: /api/nothing\"}\n"},
        {"a path that is not UTF-8", [](HttpRequest& r) { r.path = "/\xff"; }, 404,
         "{\"error\":\"no such page\"}\n"},
        {"another method", [](HttpRequest& r) { r.method = "PUT"; }, 405,
         "{\"error\":\"PUT is not taken here; POST is\"}\n"},
        {"a body over 4 KiB", [](HttpRequest& r) { r.bodyTooLarge = true; }, 413,
         "{\"error\":\"the body is over 4 KiB\"}\n"},
        {"another type", [](HttpRequest& r) { r.headers["content-type"] = "text/plain"; }, 415,
         "{\"error\":\"the body must be application/json\"}\n"},
        {"no JSON", [](HttpRequest& r) { r.body = "hz=1"; }, 400, nullptr},
        {"no frequency", [](HttpRequest& r) { r.body = "{}"; }, 400,
         "{\"error\":\"a frequency is {\\\"hz\\\": N} or {\\\"mhz\\\": \\\"TEXT\\\"}\"}\n"},
        {"hz as text", [](HttpRequest& r) { r.body = "{\"hz\": \"435\"}"; }, 400,
         "{\"error\":\"hz must be a number\"}\n"},
        {"mhz as a number", [](HttpRequest& r) { r.body = "{\"mhz\": 435}"; }, 400,
         "{\"error\":\"mhz must be a string, as typed\"}\n"},
        {"a step of two", [](HttpRequest& r) { r.path = "/api/step", r.body = "{\"direction\": 2}"; }, 400,
         "{\"error\":\"a step is {\\\"direction\\\": 1} or {\\\"direction\\\": -1}\"}\n"},
        {"a reload with members", [](HttpRequest& r) { r.path = "/api/reload", r.body = "{\"now\": true}"; }, 400,
         "{\"error\":\"a reload is {}\"}\n"},
        {"hopping as a number", [](HttpRequest& r) { r.path = "/api/hop", r.body = "{\"on\": 1}"; }, 400,
         "{\"error\":\"hopping is {\\\"on\\\": true} or {\\\"on\\\": false}\"}\n"},
        {"a key with no name", [](HttpRequest& r) { r.path = "/api/key", r.body = "{\"key\": 1}"; }, 400,
         "{\"error\":\"a key is {\\\"key\\\": \\\"NAME\\\"}\"}\n"},
        {"a key no key is named", [](HttpRequest& r) { r.path = "/api/key", r.body = "{\"key\": \"F13\"}"; }, 422,
         "{\"error\":\"no key is named 'F13'\"}\n"},
        {"a key with no keyboard", [](HttpRequest& r) { r.path = "/api/key", r.body = "{\"key\": \"F1\"}"; }, 422,
         "{\"error\":\"keys go to the interactive program only\"}\n"},
    };
    for (const Case& c : cases) {
        Panel p;
        HttpRequest r = p.request("POST", "/api/frequency", "{\"hz\": 435000000}");
        c.change(r);
        const HttpResponse got = p.web.handle(r);
        EXPECT_EQ(got.status, c.status) << c.name << ": " << got.body;
        if (c.body != nullptr) {
            EXPECT_EQ(got.body, c.body) << c.name;
        }
        EXPECT_TRUE(p.rig.port.bytes.empty()) << c.name << ": a refused request reached the port";
        EXPECT_TRUE(p.log.empty()) << c.name;
    }
    // Without the Host's check failing, the same request is carried out.
    Panel p;
    EXPECT_EQ(p.post("/api/frequency", "{\"hz\": 435000000}").status, 200);
}

// Off loopback every request needs the token, as a bearer or this port's
// cookie, before anything else is looked at.
TEST(WebPanelHandler, TheTokenComesBeforeTheRoute) {
    const std::string token(64, 'a');
    Panel p(token);
    HttpRequest r = p.request("GET", "/nothing");
    EXPECT_EQ(p.web.handle(r).body, "{\"error\":\"a token is needed: open the URL the program printed\"}\n");
    EXPECT_EQ(p.web.handle(r).status, 401);
    r.headers["authorization"] = "Bearer " + std::string(64, 'b');
    EXPECT_EQ(p.web.handle(r).body, "{\"error\":\"the token is not this server's\"}\n");
    r.headers["authorization"] = "Bearer " + token;
    EXPECT_EQ(p.web.handle(r).status, 404);
    r.headers.erase("authorization");
    r.cookies[p.web.cookieName()] = token;
    EXPECT_EQ(p.web.handle(r).status, 404);
    r.cookies.clear();
    r.cookies["ravelock_token_1"] = token;  // another port's
    EXPECT_EQ(p.web.handle(r).status, 401);
}

// The answers of the requests as the page gets them: 200 with the state,
// 422 with the reason, 409 while busy (before the chip's refusal), 502 with
// the port's status and the state; each change and refusal logged as web's.
TEST(WebPanelHandler, EachAnswerMapsToTheStatusOfThePage) {
    Panel p;
    HttpResponse r = p.post("/api/frequency", "{\"hz\": 435000000}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, p.web.stateJson());
    EXPECT_NE(r.body.find("\"made_hz\":435000006"), std::string::npos) << r.body;
    r = p.post("/api/frequency", "{\"hz\": 145500000}");
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, "{\"error\":\"A = 120 is above N = 90\"}\n");
    r = p.post("/api/frequency", "{\"mhz\": \"4x5\"}");
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, "{\"error\":\"'4x5' is not a number\"}\n");
    {
        Operations::KeyboardOwnership owned(p.rig.ops);
        const size_t bytes = p.rig.port.bytes.size();
        for (const char* body : {"{\"hz\": 145500000}", "{\"hz\": 440000000}", "{\"mhz\": \"4x5\"}"}) {
            r = p.post("/api/frequency", body);
            EXPECT_EQ(r.status, 409) << body;
            EXPECT_EQ(r.body, "{\"error\":\"the keyboard has the program: a value entry or page is open\"}\n");
        }
        EXPECT_EQ(p.post("/api/step", "{\"direction\": 1}").status, 409);
        EXPECT_EQ(p.post("/api/reload", "{}").status, 409);
        EXPECT_EQ(p.post("/api/hop", "{\"on\": true}").status, 409);
        EXPECT_NE(p.web.handle(p.request("GET", "/api/state")).body.find("\"busy\":true"), std::string::npos);
        EXPECT_EQ(p.rig.port.bytes.size(), bytes);
    }
    EXPECT_EQ(p.post("/api/step", "{\"direction\": 1}").status, 200);
    EXPECT_EQ(p.log, (std::vector<std::string>{
                         "web: set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made",
                         "web: set fs = 145.5 MHz refused: A = 120 is above N = 90",
                         "web: set fs = 435.125 MHz: R = 1024, N = 271, A = 122, 435125006 Hz made",
                     }));

    RecordPort full("/dev/full");
    Panel failing("", &full);
    r = failing.post("/api/frequency", "{\"hz\": 435000000}");
    EXPECT_EQ(r.status, 502);
    std::string state = failing.web.stateJson();
    state.pop_back();
    EXPECT_EQ(r.body, "{\"error\":\"write to /dev/full failed: No space left on device\",\"state\":" + state + "}\n");
}

}  // namespace
}  // namespace rl
