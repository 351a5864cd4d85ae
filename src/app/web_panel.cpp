/*
 * Serves a front panel to browsers: handle() checks a request's Host, Origin and token, looks its
 * path up in a fixed table, and answers with the page, the state as JSON, the start of an event
 * stream, or the outcome of an operation. Operations go to requests_ with the asker marked Web,
 * apart from keys, which are injected into the keyboard; the state is read from ops_. Between
 * startFeeding() and stopFeeding(), feed() runs before the event loop waits and limits how often
 * publish() sends screen and state events. A sweep watch collects the points of the current run
 * for the state. webToken() reads the token from its file, or makes one when there is no such
 * file.
 */
#include "app/web_panel.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/cli/record.h"
#include "app/web_page.h"
#include "core/text_codec.h"
#include "core/text_console.h"
#include "platform/keyboard.h"
#include "core/frequency_text.h"
#include "core/json.h"
#include "core/sweep_points.h"
#include "core/utf8.h"
#include "net/rig_server.h"
#include "platform/file_io.h"

namespace rl {

namespace {

// The content type stays at HttpResponse's default here; the page and the event stream build their
// responses themselves to set another.
HttpResponse json(int status, const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// line() closes the object and adds a line end, so code that puts this text inside a larger object
// has to take both into account, as answered() does.
std::string errorBody(const std::string& why) { return JsonObject().text("error", why).line(); }

HttpResponse error(int status, const std::string& why) { return json(status, errorBody(why)); }

// Compares without a time that depends on where they differ.
bool sameToken(const std::string& a, const std::string& b) {
    // Differing lengths are told at once; only the contents are compared in even time. Two empty
    // strings do not match either, so a request that gives no token cannot pass.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    // Each differing bit stays set in diff, and the loop runs over the full length wherever the
    // first difference is.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool wildcard(const std::string& host) { return host == "0.0.0.0" || host == "::" || host.empty(); }

std::string hostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the last zero stays and the name is terminated
    // even if it was cut.
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::string lowered(std::string s) {
    // Changes A to Z alone, whatever the locale, and leaves the bytes of UTF-8 text as they are.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

struct Route {
    const char* path;
    const char* allow;  // the one method it takes
};
// Paths are compared whole, so "/api/sweep/" is not found. A path added here also needs its branch
// in handle(): one without it falls through to the hop code at the end of that method.
constexpr Route kRoutes[] = {
    {"/", "GET"},
    {"/api/state", "GET"},
    {"/api/frequency", "POST"},
    {"/api/step", "POST"},
    {"/api/reload", "POST"},
    {"/api/hop", "POST"},
    {"/api/output", "POST"},
    {"/api/power", "POST"},
    {"/api/events", "GET"},
    {"/api/key", "POST"},
    {"/api/sweep", "POST"},
    {"/api/sweep/stop", "POST"},
};

}  // namespace

// The callbacks capture this, so the panel has to stay at one address for as long as the watch can
// call them.
WebPanel::WebPanel(const Operations& ops, Requests& requests, HttpServer& http, std::string token)
    : ops_(ops), requests_(requests), http_(http), token_(std::move(token)) {
    // A run's points from its start, whoever started it.
    sweepWatch_ = ops_.watchSweep({[this] {
                                       // Only the step from not sweeping to sweeping counts as a
                                       // start. When a run ends its points stay, so they can still
                                       // be shown until the next start clears them.
                                       if (ops_.sweeping() && !wasSweeping_) {
                                           made_.clear();
                                           madeCount_ = 0;
                                           // Goes out as "run", which lets a reader tell a new run
                                           // from more points of the same one.
                                           ++runs_;
                                       }
                                       wasSweeping_ = ops_.sweeping();
                                       sweepNews_ = true;
                                   },
                                   nullptr, [this](const SweepReport& r) { pointMade(r); }});
}

// Adds one point to the run. It relies on the watch having zeroed madeCount_ at the start, as that
// is how the first point is recognised.
void WebPanel::pointMade(const SweepReport& r) {
    // The first point's words were due when the run started.
    if (madeCount_ == 0) runStart_ = r.due;
    MadePoint p;
    p.hz = r.madeHz;
    // Time from the first point's due time to this point's loading: with a first due time of 10.0
    // s, a point loaded at 11.5 s gets 1.5. The first point thus shows its own delay, not zero.
    p.seconds = std::chrono::duration<double>(r.loaded - runStart_).count();
    // A pending result is left out, so that the point's lock reads as null, not as unlocked.
    if (r.lock && r.lock->result != LockResult::Pending) p.lock = r.lock->result;
    made_.push_back(p);
    // Drops the oldest point to bound the memory of a long run. madeCount_ keeps counting, so
    // madeCount_ - made_.size() is the position in the run of the oldest point kept.
    if (made_.size() > kMadeKept) made_.pop_front();
    ++madeCount_;
    sweepNews_ = true;
}

// A wildcard address is nothing a browser can open, so the machine's name takes its place;
// refusedRequest() accepts that name in the same case.
std::string WebPanel::address() const {
    const std::string host = wildcard(http_.host()) ? hostName() : http_.host();
    return "http://" + formatAddress(host, http_.port()) + "/";
}

// The token is added without escaping; the tokens webToken() gives are lowercase hex digits, which
// need none.
std::string WebPanel::url() const { return token_.empty() ? address() : address() + "?token=" + token_; }

// Browsers share cookies between the ports of a host, so the port in the name keeps two panels on
// one machine from overwriting each other's token.
std::string WebPanel::cookieName() const { return "ravelock_token_" + std::to_string(http_.port()); }

// Returns nothing when the request may go on, otherwise the answer to send: 403 for a wrong Host
// or Origin, then 401 for the token. The Host check turns away pages of another name that was made
// to resolve to this machine.
std::optional<HttpResponse> WebPanel::refusedRequest(const HttpRequest& r) const {
    // The Host a page of this server has: a loopback name, the listening
    // address, or (listening on every address) this machine's name; with
    // the port, or on port 80 also without it, as browsers send it there.
    const std::string host = lowered(r.header("host"));
    const std::string port = ":" + std::to_string(http_.port());
    const bool defaultPort = http_.port() == 80;
    std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
    const std::string listening = lowered(formatAddress(http_.host(), http_.port()));
    names.push_back(listening.substr(0, listening.size() - port.size()));
    if (wildcard(http_.host())) names.push_back(lowered(hostName()));
    bool hostOk = false;
    for (const std::string& name : names) hostOk = hostOk || host == name + port || (defaultPort && host == name);
    if (!hostOk) return error(403, "the Host header is not this server's");
    // A request without an Origin passes, as browsers leave it out when a page is simply opened.
    // One that is there must match, so "null" is refused.
    const auto origin = r.headers.find("origin");
    if (origin != r.headers.end()) {
        // An origin leaves port 80 out; the Host may give it.
        const auto bare = [&](std::string s) {
            if (defaultPort && s.size() > port.size() && s.compare(s.size() - port.size(), port.size(), port) == 0) {
                s.resize(s.size() - port.size());
            }
            return s;
        };
        if (bare(lowered(origin->second)) != "http://" + bare(host)) return error(403, "the Origin is not this page's");
    }
    // An empty token_ turns this check off. The Authorization header comes before the cookie,
    // which is looked at only when the header gave nothing; a wrong header token is refused even
    // beside a good cookie.
    if (!token_.empty()) {
        std::string given;
        const std::string auth = r.header("authorization");
        if (auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
        if (given.empty()) {
            const auto c = r.cookies.find(cookieName());
            if (c != r.cookies.end()) given = c->second;
        }
        if (!sameToken(given, token_)) {
            return error(401, given.empty() ? "a token is needed: open the URL the program printed"
                                            : "the token is not this server's");
        }
    }
    return std::nullopt;
}

// The checks come before the path is looked up, so a refused request gets the same answer whether
// or not its path exists. From there on, 400 means a body of the wrong shape and 422 one that was
// understood but refused.
HttpResponse WebPanel::handle(const HttpRequest& r) {
    // Opening the printed URL: the token becomes this port's cookie (over
    // any cookie the browser has, which may hold an old token), and the
    // address bar loses it.
    if (!token_.empty() && r.method == "GET" && r.path == "/" && r.query.count("token") != 0) {
        // The query's token is put in as the Authorization header of a copy, so it passes through
        // the same Host, Origin and token checks and wins over a cookie. A wrong one gets the 401
        // and sets no cookie.
        HttpRequest withToken = r;
        withToken.headers["authorization"] = "Bearer " + r.query.at("token");
        if (const auto refused = refusedRequest(withToken)) return *refused;
        // The 303 makes the browser fetch "/" anew with GET, now with the cookie. HttpOnly hides
        // the cookie from scripts, and SameSite=Strict keeps the browser from sending it with
        // requests that other sites start.
        return json(303, "{}\n",
                    {{"Location", "/"},
                     {"Set-Cookie", cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"}});
    }
    if (const auto refused = refusedRequest(r)) return *refused;
    const Route* route = nullptr;
    for (const Route& candidate : kRoutes) {
        if (r.path == candidate.path) route = &candidate;
    }
    // The path is repeated only when it is valid UTF-8, since it becomes part of a JSON string.
    if (route == nullptr) return error(404, validUtf8(r.path) ? "no such page: " + r.path : "no such page");
    // HEAD is taken wherever GET is, though the Allow header names just the table's one method.
    if (r.method != route->allow && !(r.method == "HEAD" && std::string(route->allow) == "GET")) {
        return json(405, errorBody(r.method + " is not taken here; " + route->allow + " is"),
                    {{"Allow", route->allow}});
    }
    if (r.path == "/") {
        HttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = webPageHtml();
        // The policy admits inline script and style and connections back to this server, nothing
        // else: a page that came to load an image or a font would need it widened. no-store makes
        // the browser fetch the page from the running program each time.
        page.headers = {{"Cache-Control", "no-store"},
                        {"Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                         "connect-src 'self'; frame-ancestors 'none'"},
                        {"Referrer-Policy", "no-referrer"}};
        return page;
    }
    if (r.path == "/api/state") return json(200, stateJson());
    if (r.path == "/api/events") {
        // The stream begins with a full screen and state, so a new page need not wait for the next
        // change; publish() sends what follows. The retry line asks the browser to reconnect after
        // 1000 ms.
        HttpResponse stream;
        stream.stream = true;
        stream.contentType = "text/event-stream";
        std::string screen = console != nullptr ? screenJson() : std::string("null");
        // A blank line ends each event. screenJson() has no line end and gets two here, while
        // stateJson() brings its own and needs one more.
        stream.body = "retry: 1000\n\nevent: screen\ndata: " + screen + "\n\nevent: state\ndata: " + stateJson(false) + "\n";
        return stream;
    }

    // The operations: a JSON object of at most 4 KiB (a sweep's, 64 KiB).
    const bool sweepBody = r.path == "/api/sweep";
    // The 4 KiB limit is checked here, so 4096 bytes pass and 4097 do not; the sweep's larger
    // limit comes in through bodyTooLarge alone.
    if (r.bodyTooLarge || (!sweepBody && r.body.size() > 4096)) {
        return error(413, sweepBody ? "the body is over 64 KiB" : "the body is over 4 KiB");
    }
    const std::string type = lowered(r.header("content-type"));
    // Parameters are allowed, as in "application/json; charset=utf-8". Requiring this type also
    // means that a plain HTML form on another site cannot send an operation, as forms have no such
    // type.
    if (type != "application/json" && type.rfind("application/json;", 0) != 0) {
        return error(415, "the body must be application/json");
    }
    const JsonRead body = readJsonObject(r.body);
    if (!body) return error(400, body.error);
    const std::map<std::string, JsonValue>& m = *body.members;
    if (r.path == "/api/key") {
        const auto k = m.find("key");
        // Exactly one member is taken, so a misspelt or extra one is reported and not silently
        // ignored. The other operations keep the same rule.
        if (m.size() != 1 || k == m.end() || k->second.kind != JsonValue::Kind::String) {
            return error(400, "a key is {\"key\": \"NAME\"}");
        }
        const Key key = keyNamed(k->second.text);
        if (key.isNone()) return error(422, "no key is named '" + k->second.text + "'");
        if (keyboard == nullptr) return error(422, "keys go to the interactive program only");
        keyboard->inject(key);
        return json(200, stateJson());
    }
    if (r.path == "/api/frequency") {
        const auto hz = m.find("hz");
        const auto mhz = m.find("mhz");
        // Giving both hz and mhz makes two members and is refused, so it never has to be decided
        // which one counts.
        if (m.size() != 1 || (hz == m.end() && mhz == m.end())) {
            return error(400, "a frequency is {\"hz\": N} or {\"mhz\": \"TEXT\"}");
        }
        if (hz != m.end()) {
            if (hz->second.kind != JsonValue::Kind::Number || !std::isfinite(hz->second.number)) {
                return error(400, "hz must be a number");
            }
            return answered(requests_.setHz(Asker::Web, hz->second.number));
        }
        if (mhz->second.kind != JsonValue::Kind::String) return error(400, "mhz must be a string, as typed");
        return answered(requests_.setTyped(Asker::Web, mhz->second.text));
    }
    if (r.path == "/api/step") {
        const auto d = m.find("direction");
        // The number is compared by its text and not its value, so any other spelling of 1 or -1
        // is refused.
        if (m.size() != 1 || d == m.end() || d->second.kind != JsonValue::Kind::Number ||
            (d->second.text != "1" && d->second.text != "-1")) {
            return error(400, "a step is {\"direction\": 1} or {\"direction\": -1}");
        }
        return answered(requests_.step(Asker::Web, d->second.text == "1" ? 1 : -1));
    }
    if (r.path == "/api/reload") {
        if (!m.empty()) return error(400, "a reload is {}");
        return answered(requests_.reload(Asker::Web));
    }
    if (r.path == "/api/output" || r.path == "/api/power") return outputRequest(r.path, m);
    if (r.path == "/api/sweep" || r.path == "/api/sweep/stop") return sweepRequest(r.path, m);
    // /api/hop
    const auto on = m.find("on");
    if (m.size() != 1 || on == m.end() || on->second.kind != JsonValue::Kind::Bool) {
        return error(400, "hopping is {\"on\": true} or {\"on\": false}");
    }
    return answered(requests_.hop(Asker::Web, on->second.boolean));
}

HttpResponse WebPanel::outputRequest(const std::string& path, const std::map<std::string, JsonValue>& m) {
    if (path == "/api/output") {
        const auto on = m.find("on");
        if (m.size() != 1 || on == m.end() || on->second.kind != JsonValue::Kind::Bool) {
            return error(400, "the output is {\"on\": true} or {\"on\": false}");
        }
        return answered(requests_.setOutput(Asker::Web, on->second.boolean));
    }
    // A whole number of dBm, as the chips' levels are.
    const auto dbm = m.find("dbm");
    // The range check keeps the cast to int below well defined: 5 passes, 5.5 fails the comparison
    // with trunc, and 2000 is over the limit. Whether the chip has the level is not decided here.
    if (m.size() != 1 || dbm == m.end() || dbm->second.kind != JsonValue::Kind::Number ||
        !std::isfinite(dbm->second.number) || dbm->second.number != std::trunc(dbm->second.number) ||
        std::fabs(dbm->second.number) > 1000) {
        return error(400, "a level is {\"dbm\": N}, N a whole number of dBm");
    }
    return answered(requests_.setPower(Asker::Web, static_cast<int>(dbm->second.number)));
}

// The presence of list_hz chooses between the two forms, a list or a range. Each form refuses the
// members of the other, so list_hz together with start_hz is an error.
HttpResponse WebPanel::sweepRequest(const std::string& path, const std::map<std::string, JsonValue>& m) {
    if (path == "/api/sweep/stop") {
        if (!m.empty()) return error(400, "a stop is {}");
        return answered(requests_.stopSweep(Asker::Web));
    }
    // Gives a pointer into m, or null for an absent member; finite() accepts that null, so
    // required members need no separate test.
    const auto member = [&](const char* name) -> const JsonValue* {
        const auto at = m.find(name);
        return at == m.end() ? nullptr : &at->second;
    };
    const auto finite = [](const JsonValue* v) {
        return v != nullptr && v->kind == JsonValue::Kind::Number && std::isfinite(v->number);
    };
    const JsonValue* list = member("list_hz");
    const JsonValue* dwell = member("dwell_s");
    const JsonValue* continuous = member("continuous");
    if (continuous != nullptr && continuous->kind != JsonValue::Kind::Bool) {
        return error(400, "continuous must be true or false");
    }
    // Zero passes stands for a continuous run; without the member, or with false, the sweep runs
    // once.
    const unsigned long long passes = continuous != nullptr && continuous->boolean ? 0 : 1;
    SweepPoints points;
    if (list != nullptr) {
        for (const auto& [name, value] : m) {
            if (name != "list_hz" && name != "dwell_s" && name != "continuous") {
                return error(400, "a list has no member \"" + name + "\"");
            }
        }
        const auto allFinite = [](const std::vector<double>& v) {
            for (double x : v) {
                if (!std::isfinite(x)) return false;
            }
            return true;
        };
        if (!list->numbers || list->numbers->empty() || !allFinite(*list->numbers)) {
            return error(400, "list_hz must be an array of frequencies in Hz");
        }
        SweepList l;
        for (double hz : *list->numbers) l.frequenciesMHz.push_back(fsOfHz(hz));
        // A single number becomes a list of one dwell: 0.5 gives {0.5}. An array is handed on as
        // it is, without comparing its length with the list's here.
        if (finite(dwell)) {
            l.dwellsSeconds = {dwell->number};
        } else if (dwell != nullptr && dwell->numbers && !dwell->numbers->empty() && allFinite(*dwell->numbers)) {
            l.dwellsSeconds = *dwell->numbers;
        } else {
            return error(400, "dwell_s must be a number of seconds, or an array of one per point");
        }
        points = listPoints(l);
    } else {
        for (const auto& [name, value] : m) {
            if (name != "start_hz" && name != "stop_hz" && name != "points" && name != "dwell_s" &&
                name != "spacing" && name != "continuous") {
                return error(400, "a sweep has no member \"" + name + "\"");
            }
        }
        const JsonValue* start = member("start_hz");
        const JsonValue* stop = member("stop_hz");
        const JsonValue* count = member("points");
        const JsonValue* spacing = member("spacing");
        if (!finite(start) || !finite(stop)) {
            return error(400, "a sweep is {\"start_hz\", \"stop_hz\", \"points\", \"dwell_s\"} or a list is "
                              "{\"list_hz\": [...], \"dwell_s\"}");
        }
        if (!finite(count) || count->number != std::trunc(count->number)) {
            return error(400, "points must be a whole number");
        }
        if (!finite(dwell)) return error(400, "dwell_s must be a number of seconds");
        if (spacing != nullptr && (spacing->kind != JsonValue::Kind::String ||
                                   (spacing->text != "lin" && spacing->text != "log"))) {
            return error(400, "spacing is \"lin\" or \"log\"");
        }
        // A count beyond 1e9 in either direction is replaced by one more than the maximum before
        // the cast, because converting a double that does not fit into a long is undefined.
        SweepRange range;
        range.startMHz = fsOfHz(start->number);
        range.stopMHz = fsOfHz(stop->number);
        // Far beyond the points a sweep takes, and refused as such.
        range.points = std::fabs(count->number) > 1e9 ? kSweepMaxPoints + 1 : static_cast<long>(count->number);
        range.dwellSeconds = dwell->number;
        range.spacing =
            spacing != nullptr && spacing->text == "log" ? SweepSpacing::Logarithmic : SweepSpacing::Linear;
        points = sweepPoints(range);
    }
    return answered(requests_.sweep(Asker::Web, std::move(points), passes));
}

std::string WebPanel::sweepJson(bool withPoints) const {
    // The object is returned without a line end, ready to be placed inside the state.
    std::string out = std::string("{\"running\":") + (ops_.sweeping() ? "true" : "false");
    const SweepReport* at = ops_.sweepPoint();
    if (at != nullptr) {
        // index counts from zero and the page's point from one, so index 0 goes out as point 1.
        out += ",\"pass\":" + std::to_string(at->pass) + ",\"point\":" + std::to_string(at->index + 1) +
               ",\"points\":" + std::to_string(at->points) + ",\"hz\":" + std::to_string(at->madeHz);
    } else {
        out += ",\"pass\":null,\"point\":null,\"points\":null,\"hz\":null";
    }
    // made_from is the position of the first point in "made": with 1250 points made and 1000 kept
    // it is 250. The count and the kept points are cleared together, so the subtraction cannot go
    // below zero.
    out += ",\"run\":" + std::to_string(runs_) + ",\"made_count\":" + std::to_string(madeCount_) +
           ",\"made_from\":" + std::to_string(madeCount_ - made_.size());
    if (withPoints) {
        // Each point [hz, seconds from the run's start, lock]: compact, as
        // there may be thousands.
        out += ",\"made\":[";
        bool first = true;
        for (const MadePoint& p : made_) {
            char t[32];
            std::snprintf(t, sizeof t, "%.6f", p.seconds);
            // The lock is null when no settled result came with the point, true when locked, and
            // false for any other result.
            out += (first ? "[" : ",[") + std::to_string(p.hz) + "," + t + "," +
                   (!p.lock ? "null" : *p.lock == LockResult::Locked ? "true" : "false") + "]";
            first = false;
        }
        out += "]";
    }
    return out + "}";
}

std::string WebPanel::outputJson() const {
    const ChipDriver& chip = ops_.chip();
    // A chip without a switch gives nulls, so that the page can tell "no such thing" from "off".
    // dbm may be null with a switch too, when the chip gives no level.
    if (!chip.hasOutputSwitch()) return "{\"switch\":false,\"on\":null,\"dbm\":null}";
    const std::optional<int> dbm = chip.outputLevel();
    return std::string("{\"switch\":true,\"on\":") + (chip.outputOn() ? "true" : "false") +
           ",\"dbm\":" + (dbm ? std::to_string(*dbm) : std::string("null")) + "}";
}

std::string WebPanel::levelsJson() const {
    // Worked out once and then kept, so the chip's answers are taken not to change during the
    // panel's life. Even a chip that refuses every level leaves "[]", which is not empty and ends
    // the asking.
    if (!levels_.empty()) return levels_;
    // Every whole dBm a synthesizer's output could have, asked of the chip.
    std::string list;
    // An empty refusal means the level is taken: a chip with -4, -1, 2 and 5 dBm gives
    // [-4,-1,2,5].
    for (int dbm = -40; dbm <= 40; ++dbm) {
        if (ops_.chip().outputLevelRefusal(dbm).empty()) list += (list.empty() ? "" : ",") + std::to_string(dbm);
    }
    levels_ = "[" + list + "]";
    return levels_;
}

// Turns the outcome of a request into a status: 200 with the new state, 409 when busy, 422 when
// refused. A port failure goes on below and gives 502 with both the error and the state.
HttpResponse WebPanel::answered(const Answer& answer) const {
    switch (answer.kind) {
        case Answer::Kind::Done: return json(200, stateJson());
        case Answer::Kind::Busy: return error(409, answer.why);
        case Answer::Kind::Refused: return error(422, answer.why);
        case Answer::Kind::PortFailed: break;
    }
    std::string body =
        JsonObject().text("error", answer.why.empty() ? "the words did not reach the port" : answer.why).line();
    // The error object is opened again to take a second member: {"error":"x"} loses its line end
    // and brace, gains "state" with the state's own line end removed, and is closed anew.
    body.pop_back();  // the line end
    body.pop_back();  // the closing brace
    body += ",\"state\":" + stateJson();
    body.pop_back();
    body += "}\n";
    return json(502, body);
}

// Builds the whole state as one line of JSON with a line end. It has to stay on one line, because
// the event stream sends it as a single data field.
std::string WebPanel::stateJson(bool withPoints) const {
    const Settings& s = ops_.settings();
    std::string settings = JsonObject()
                               .number("fs", s.fs)
                               .number("fi", s.fi)
                               .number("fo", s.fo)
                               .integer("c", s.c)
                               .single("t", s.t)
                               .single("twait", s.twait)
                               .integer("lpt", s.lpt)
                               .integer("R", s.R)
                               .line();
    settings.pop_back();
    Record numbers;
    ops_.chip().addNumbers(numbers);
    std::string update = numbers.json();
    if (!update.empty() && update.back() == '\n') update.pop_back();
    std::string lock = "null";
    // null until a lock result is there. A pending one reads UNKNOWN even if lockSaid_ has text;
    // otherwise that text goes before the standard wording.
    if (lock_) {
        lock = jsonString(*lock_ == LockResult::Pending ? "UNKNOWN"
                          : lockSaid_.empty()           ? std::string(lockResultText(*lock_))
                                                        : lockSaid_);
    }
    const std::string port = portStatus ? portStatus() : std::string();
    // While hopping, the two frequencies it goes between: fs of the base
    // frequency and that plus the channel shift.
    std::string hop = "null";
    if (ops_.hopping()) {
        // The base comes from settingsToSave() and not from s. The shift is in kHz and fs in MHz:
        // 100 MHz with a shift of 25 kHz gives 100.025. Adding in long double and rounding at the
        // end avoids rounding the shift first where long double is the wider type.
        const double base = ops_.settingsToSave().fs;
        const long double shift = static_cast<long double>(ops_.chip().shiftKhz()) / 1000.0L;
        const double shifted = static_cast<double>(static_cast<long double>(base) + shift);
        hop = JsonObject().number("base", base).number("shifted", shifted).line();
        hop.pop_back();
    }
    // Each part must be complete JSON without a line end, which is why settings, hop and update
    // had theirs removed above.
    std::string out = "{\"settings\":" + settings + ",\"hop\":" + hop + ",\"sweep\":" + sweepJson(withPoints) +
                      ",\"output\":" + outputJson() +
                      ",\"levels\":" + levelsJson() +
                      ",\"update\":" + update +
                      ",\"made_hz\":" + std::to_string(ops_.chip().madeHz()) +
                      ",\"hopping\":" + (ops_.hopping() ? "true" : "false") + ",\"lock\":" + lock +
                      ",\"port\":" + (port.empty() ? std::string("null") : jsonString(port)) +
                      ",\"clients\":{\"rig\":" + std::to_string(rig != nullptr ? rig->clients() : 0) +
                      ",\"pages\":" + std::to_string(http_.streams()) + "}" +
                      ",\"busy\":" + (ops_.keyboardOwned() ? "true" : "false") + "}\n";
    return out;
}

// Needs a console; both callers test for one first. Each row gives a string of text and a string
// of hex digits with one digit per cell, so the two can be walked side by side.
std::string WebPanel::screenJson() const {
    const TextConsole& c = *console;
    std::string rows, attrs;
    static const char hex[] = "0123456789abcdef";
    // Rows and columns count from one, and stop at the smaller of the mode's size and the
    // console's own.
    for (int row = 1; row <= TextConsole::kModeRows && row <= c.rows(); ++row) {
        std::string text, a;
        for (int col = 1; col <= TextConsole::kModeCols && col <= c.cols(); ++col) {
            const Cell& cell = c.cell(row, col);
            appendUtf8(text, cp437ToUnicode(cell.ch));
            // Keeps the low four bits of the attribute as an index into the palette: 0x1f gives
            // "f".
            a += hex[cell.attr & 15];
        }
        rows += (rows.empty() ? "" : ",") + jsonString(text);
        attrs += (attrs.empty() ? "" : ",") + jsonString(a);
    }
    std::string palette;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry e = c.palette(i);
        // Adding 31, half of 63, before the division rounds to the nearest value: level 32 gives
        // (8160 + 31) / 63 = 130, and 63 gives 255. The mask keeps each part to two hex digits, so
        // the text fits.
        char colour[16];
        // Each level 0..63 as level x 255 / 63, rounded.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<unsigned>((e.r * 255 + 31) / 63) & 255u,
                      static_cast<unsigned>((e.g * 255 + 31) / 63) & 255u,
                      static_cast<unsigned>((e.b * 255 + 31) / 63) & 255u);
        palette += (palette.empty() ? "" : ",") + jsonString(colour);
    }
    return "{\"rows\":[" + rows + "],\"attrs\":[" + attrs + "],\"palette\":[" + palette + "],\"cursor\":[" +
           std::to_string(c.cursorRow()) + "," + std::to_string(c.cursorCol()) + "]}";
}

// Does nothing when already feeding, so the timer and the hook are not added twice.
void WebPanel::startFeeding(EventLoop& loop) {
    if (loop_ != nullptr) return;
    loop_ = &loop;
    timer_ = loop.addTimer([this] { publish(); });
    hook_ = loop.beforeWait([this] { feed(); });
    // A page opened or closed: the others' count of pages.
    http_.onStreams = [this](size_t) {
        // Goes through the timer, due at once, so publish() runs from the loop and not inside the
        // server's own handling of the stream. A timer already armed will bring the new count
        // anyway.
        if (loop_ != nullptr && !loop_->timerArmed(timer_)) loop_->armTimer(timer_, loop_->now());
    };
}

// loop_ is a plain pointer, so this has to be called while the loop still exists. Clearing it at
// the end lets startFeeding() be called again.
void WebPanel::stopFeeding() {
    if (loop_ == nullptr) return;
    http_.onStreams = nullptr;
    loop_->unwatch(hook_);
    loop_->removeTimer(timer_);
    loop_ = nullptr;
}

void WebPanel::feed() {
    // Nothing is built while no page listens, and an armed timer means that a publish is already
    // on its way.
    if (http_.streams() == 0 || loop_->timerArmed(timer_)) return;
    // Without a screen (serve) the state is looked at every few frames.
    const bool changed = console != nullptr ? console->generation() != sentGeneration_ || sweepNews_ : true;
    if (!changed) return;
    // With a wait of 0.05 s and the last sending at 10.00, a change at 10.02 arms the timer for
    // 10.05, and one at 10.20 goes out at once. Changes in between are joined into one sending.
    const double wait = console != nullptr ? kFrameSeconds : 5 * kFrameSeconds;
    const auto due = EventLoop::deadlineAfter(lastSent_, wait);
    if (loop_->now() >= due) {
        publish();
    } else {
        loop_->armTimer(timer_, due);
    }
}

// The time is noted even when nothing turns out to differ, so the comparisons themselves are also
// held to the frame rate.
void WebPanel::publish() {
    lastSent_ = loop_->now();
    sweepNews_ = false;
    if (console != nullptr && console->generation() != sentGeneration_) {
        sentGeneration_ = console->generation();
        http_.publish("screen", screenJson());
    }
    // Sent without the run's points, just their counts, and only when the text differs from the
    // last one sent. Pages opened since then got their first state from handle().
    std::string state = stateJson(false);
    state.pop_back();
    if (state != sentState_) {
        sentState_ = state;
        http_.publish("state", state);
    }
}

namespace {

constexpr size_t kTokenDigits = 64;

// The token in the file open as fd: 16 to 64 hex digits and at most one
// line end, nothing else; empty with error set otherwise.
std::optional<std::string> readToken(int fd, const std::string& path, std::string& error) {
    // The open file is examined, not its path, so what is checked is the same file that is then
    // read.
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file; remove it to have a new token made";
        return std::nullopt;
    }
    // Enough to tell a token and its line end from anything longer.
    std::string t;
    char buf[kTokenDigits + 8];
    for (;;) {
        const ssize_t n = readSome(fd, buf, sizeof buf);
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        t.append(buf, static_cast<size_t>(n));
        // 64 digits and a two-character line end make 66; anything longer is already known to be
        // no token, so a huge file is not read to its end.
        if (t.size() > kTokenDigits + 2) break;
    }
    // The two-character ending is tried first, as removing just the "\n" would leave a "\r" that
    // fails the digit check.
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) {
        t.resize(t.size() - 2);
    } else if (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    const auto hex = [](std::string_view s) { return s.find_first_not_of("0123456789abcdef") == s.npos; };
    // Tells a token with something after it from a file that holds none: 64 digits and two line
    // ends leave 65 characters here and get this message. Uppercase digits do not count as hex.
    if (t.size() > kTokenDigits && hex(std::string_view(t).substr(0, kTokenDigits))) {
        error = path + ": holds more than a token (64 hex digits); remove it to have a new one made";
        return std::nullopt;
    }
    if (t.size() < 16 || t.size() > kTokenDigits || !hex(t)) {
        error = path + " holds no token: remove it to have a new one made";
        return std::nullopt;
    }
    return t;
}

}  // namespace

// Returns the token, or nothing with error set. A new one is made only when the file does not
// exist; an unreadable or malformed file is reported and left alone.
std::optional<std::string> webToken(const std::string& path, std::string& error) {
    // Opened without waiting (a FIFO would block) and read only when it is
    // a regular file; a symbolic link is not followed.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
        std::optional<std::string> t = readToken(fd, path, error);
        close(fd);
        return t;
    }
    if (errno != ENOENT) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Each byte gives two hex digits, so 32 bytes fill the 64 that readToken() accepts at most.
    unsigned char bytes[kTokenDigits / 2];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        error = "no random bytes for a token: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    static const char digits[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        t += digits[b >> 4];
        t += digits[b & 15];
    }
    // A new file of mode 0600 of our own: whatever has the temporary name
    // (a file of another mode left behind, a link to another file) is
    // removed, not reused, and a name made again in between is refused.
    const std::string temp = path + ".new";
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
        error = "cannot write " + path + ": cannot remove " + temp + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string line = t + "\n";
    // The mode given to open() is reduced by the umask, so it is set again exactly. err keeps the
    // first failure: later steps are skipped after it, but the file is closed in any case.
    int err = fchmod(out, 0600) != 0 ? errno : 0;
    if (err == 0) err = writeFully(out, line.data(), line.size());
    // The contents are brought to disk before the rename, so that after a crash the final name
    // does not stand for an empty or partial file.
    if (err == 0 && fsync(out) != 0) err = errno;
    if (close(out) != 0 && err == 0) err = errno;
    // The temporary file is in the same directory, so the rename puts the complete token in place
    // in one step; a reader sees no half-written file.
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        // Uses err and not errno, which the close after a failed step may have changed.
        error = "cannot write " + path + ": " + std::strerror(err);
        unlink(temp.c_str());
        return std::nullopt;
    }
    return t;
}

}  // namespace rl
