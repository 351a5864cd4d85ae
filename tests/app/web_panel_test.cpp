// The web panel's handler in process: requests handed to it as the HTTP
// server would hand them (no connection is made), over the real operations.
// Each check a request passes, in order, with its answer; each operation's
// answer mapped to the page's status, busy before the chip's refusal.
#include "app/web_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/requests.h"
#include "core/chip_model.h"
#include "core/json.h"
#include "core/sweep_points.h"
#include "net/http_server.h"
#include "net/memory_rig.h"
#include "ports/record_vcd.h"

namespace rl {
namespace {

std::string errorText(const std::string& why) { return "{\"error\":" + jsonString(why) + "}\n"; }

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

// A sweep's body, each thing that is not one answered 400 with what it
// should be, a value out of a sweep's reach 422 with its reason, before
// anything is planned: nothing sent, nothing logged.
TEST(WebPanelSweep, EachBodyThatIsNoSweepIsRefusedWithNothingSent) {
    const struct {
        const char* body;
        int status;
        const char* error;
    } cases[] = {
        {"{}", 400, "a sweep is {\"start_hz\", \"stop_hz\", \"points\", \"dwell_s\"} or a list is {\"list_hz\": [...], \"dwell_s\"}"},
        {"{\"start_hz\": 430e6, \"stop_hz\": \"440e6\", \"points\": 3, \"dwell_s\": 0.01}", 400,
         "a sweep is {\"start_hz\", \"stop_hz\", \"points\", \"dwell_s\"} or a list is {\"list_hz\": [...], \"dwell_s\"}"},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 2.5, \"dwell_s\": 0.01}", 400,
         "points must be a whole number"},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3}", 400, "dwell_s must be a number of seconds"},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.01, \"spacing\": \"exp\"}", 400,
         "spacing is \"lin\" or \"log\""},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.01, \"continuous\": 1}", 400,
         "continuous must be true or false"},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.01, \"steps\": 3}", 400,
         "a sweep has no member \"steps\""},
        {"{\"list_hz\": [], \"dwell_s\": 0.01}", 400, "list_hz must be an array of frequencies in Hz"},
        {"{\"list_hz\": [430e6, \"435e6\"], \"dwell_s\": 0.01}", 400, "list_hz must be an array of frequencies in Hz"},
        {"{\"list_hz\": [430e6, 1e999], \"dwell_s\": 0.01}", 400, "list_hz must be an array of frequencies in Hz"},
        {"{\"list_hz\": [430e6], \"dwell_s\": \"1\"}", 400,
         "dwell_s must be a number of seconds, or an array of one per point"},
        {"{\"list_hz\": [430e6], \"dwell_s\": 0.01, \"points\": 3}", 400, "a list has no member \"points\""},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 1, \"dwell_s\": 0.01}", 422, nullptr},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 1e12, \"dwell_s\": 0.01}", 422, nullptr},
        {"{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.0001}", 422, nullptr},
        {"{\"list_hz\": [430e6, 431e6], \"dwell_s\": [0.01, 0.01, 0.01]}", 422, nullptr},
    };
    for (const auto& c : cases) {
        Panel p;
        const ChipChoice chip;
        p.rig.ops.setSweeping(chip, nullptr);
        const HttpResponse got = p.post("/api/sweep", c.body);
        EXPECT_EQ(got.status, c.status) << c.body << ": " << got.body;
        if (c.error != nullptr) {
            EXPECT_EQ(got.body, errorText(c.error)) << c.body;
        } else {
            EXPECT_TRUE(got.body.starts_with("{\"error\":\"")) << got.body;
        }
        EXPECT_TRUE(p.rig.port.bytes.empty()) << c.body;
        EXPECT_TRUE(p.log.empty()) << c.body;
    }
    // The values a sweep refuses, as the command line and SCPI refuse them.
    Panel p;
    EXPECT_EQ(p.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 1, \"dwell_s\": 0.01}").body,
              errorText(pointsError(1)));
    EXPECT_EQ(p.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 3, \"dwell_s\": 0.0001}").body,
              errorText(dwellError(0.0001)));
}

// Busy first, then the values and the plan: while the keyboard has the
// program a sweep is 409 even with too few points or a point the chip
// refuses; after it, one refused point refuses the list whole, naming it
// (422, logged, nothing sent).
TEST(WebPanelSweep, BusyThenTheRefusedPointNamed) {
    Panel p;
    const ChipChoice chip;
    p.rig.ops.setSweeping(chip, nullptr);
    const std::string list = "{\"list_hz\": [435e6, 145.5e6, 440e6], \"dwell_s\": 0.001}";
    {
        Operations::KeyboardOwnership owned(p.rig.ops);
        EXPECT_EQ(p.post("/api/sweep", list).status, 409);
        EXPECT_EQ(p.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 440e6, \"points\": 1, \"dwell_s\": 0.01}").status,
                  409);
    }
    const HttpResponse r = p.post("/api/sweep", list);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, errorText("point 2 (145.5 MHz): A = 120 is above N = 90"));
    EXPECT_TRUE(p.rig.port.bytes.empty());
    EXPECT_FALSE(p.rig.ops.sweeping());
    EXPECT_EQ(p.log, (std::vector<std::string>{"web: sweep refused: point 2 (145.5 MHz): A = 120 is above N = 90"}));
}

// A list run to its end on the loop: the state's sweep while it runs (the
// point on the port) and after (every point made, in order, the frequency
// the chip's words make, times rising from 0, no lock read); the stream's
// state has the count alone. A sweep until stopped, stopped: on a point,
// which is the last one made; the next run starts its points over.
TEST(WebPanelSweep, TheStateHoldsThePointsOfTheRun) {
    Panel p;
    const ChipChoice chip;
    p.rig.ops.setSweeping(chip, nullptr);
    HttpResponse r = p.post("/api/sweep", "{\"list_hz\": [430e6, 435e6, 440e6], \"dwell_s\": 0.001}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"sweep\":{\"running\":true,\"pass\":1,\"point\":1,\"points\":3,\"hz\":430000006,"
                          "\"run\":1,\"made_count\":0,\"made_from\":0,\"made\":[]}"),
              std::string::npos)
        << r.body;
    // Three dwells of 1 ms: far within the bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.rig.ops.sweeping() && std::chrono::steady_clock::now() < until) {
        p.rig.loop.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(p.rig.ops.sweeping());
    const std::string state = p.web.stateJson();
    const size_t at = state.find("\"sweep\":{\"running\":false,\"pass\":null,\"point\":null,\"points\":null,"
                                 "\"hz\":null,\"run\":1,\"made_count\":3,\"made_from\":0,\"made\":[[430000006,0.");
    ASSERT_NE(at, std::string::npos) << state;
    // The made frequencies are the ones the words latched make.
    std::vector<long long> latchedHz;
    const ChipModel latched = p.rig.chip();
    for (const LatchedWord& w : latched.words()) {
        if (w.kind == WordKind::Divider) latchedHz.push_back((w.N * 128LL + w.A) * 12500 + 6);
    }
    EXPECT_EQ(latchedHz.size(), 3u);
    std::vector<long long> madeHz;
    std::vector<double> seconds;
    for (size_t i = state.find("[[", at) + 1; state[i] == '['; i = state.find('[', i + 1)) {
        long long hz = 0;
        double t = 0;
        char lock[8] = {};
        ASSERT_EQ(std::sscanf(state.c_str() + i, "[%lld,%lf,%4[a-z]]", &hz, &t, lock), 3) << state.substr(i, 40);
        EXPECT_STREQ(lock, "null");
        madeHz.push_back(hz);
        seconds.push_back(t);
        if (state.compare(state.find(']', i) + 1, 1, "]") == 0) break;
    }
    EXPECT_EQ(madeHz, (std::vector<long long>{430000006, 435000006, 440000007}));
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_LT(seconds[0], 0.5);
    EXPECT_GE(seconds[1], seconds[0] + 0.001);
    EXPECT_GE(seconds[2], seconds[1] + 0.001);
    const std::string brief = p.web.stateJson(false);
    EXPECT_EQ(brief.find("\"made\":"), std::string::npos);
    EXPECT_NE(brief.find("\"made_count\":3,\"made_from\":0}"), std::string::npos) << brief;

    // Until stopped: the stop ends it on the point on the port.
    r = p.post("/api/sweep", "{\"start_hz\": 430e6, \"stop_hz\": 432e6, \"points\": 3, \"dwell_s\": 10, "
                             "\"continuous\": true}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"run\":2,\"made_count\":0,\"made_from\":0,\"made\":[]"), std::string::npos) << r.body;
    EXPECT_EQ(p.post("/api/sweep/stop", "{\"now\": 1}").status, 400);
    r = p.post("/api/sweep/stop", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(p.rig.ops.sweeping());
    EXPECT_NE(r.body.find("\"made_count\":1,\"made_from\":0,\"made\":[[430000006,"), std::string::npos) << r.body;
    const ChipModel held = p.rig.chip();
    EXPECT_EQ(held.words().back().N * 128 + held.words().back().A, 34400) << "430 MHz held";
    EXPECT_EQ(p.post("/api/sweep/stop", "{}").status, 200) << "nothing to stop";
    ASSERT_EQ(p.log.size(), 3u);
    EXPECT_TRUE(p.log[0].starts_with("web: sweep of 3 points started, 1 pass: fs = 430 MHz")) << p.log[0];
    EXPECT_TRUE(p.log[1].starts_with("web: sweep of 3 points started, until stopped: fs = 430 MHz")) << p.log[1];
    EXPECT_TRUE(p.log[2].starts_with("web: sweep stopped: fs = 430 MHz")) << p.log[2];
}

}  // namespace
}  // namespace rl
