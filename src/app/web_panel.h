// The web front panel's HTTP side: the JSON interface for scripts
// (/api/state and the operations), each request checked first (Host,
// Origin, token, method, type and size of the body), every operation the
// one the keyboard and the rig use, refused as the rig refuses it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/operations.h"
#include "app/requests.h"
#include "core/json_reader.h"
#include "core/lock_detect.h"
#include "net/http_server.h"

namespace rl {

class Keyboard;
class LineServer;
class TextConsole;

class WebPanel {
public:
    // The operations are asked through requests, as the web front-end.
    // token: required on every request when the server does not listen on
    // a loopback address (empty otherwise).
    WebPanel(const Operations& ops, Requests& requests, HttpServer& http, std::string token);
    ~WebPanel() {
        stopFeeding();
        ops_.unwatchSweep(sweepWatch_);
    }
    WebPanel(const WebPanel&) = delete;
    WebPanel& operator=(const WebPanel&) = delete;

    // What the state reports besides the operations': the rig server (for
    // its clients), the port's status as last shown, and the lock check's
    // last result (none without --lock).
    LineServer* rig = nullptr;
    std::function<std::string()> portStatus;
    void setLock(LockResult r, const std::string& said = {}) {
        lock_ = r;
        lockSaid_ = said;
    }
    // The screen the page shows, and the keyboard its keys go to (none:
    // the page's keys are refused).
    const TextConsole* console = nullptr;
    Keyboard* keyboard = nullptr;

    // Brings every open page up to date with the screen and the state, at
    // most once in kFrameSeconds (a change in between is sent at its end),
    // from the loop's turns; until stopFeeding().
    void startFeeding(EventLoop& loop);
    void stopFeeding();
    static constexpr double kFrameSeconds = 0.02;
    // The screen as a page draws it.
    std::string screenJson() const;

    HttpResponse handle(const HttpRequest& request);
    // The state as GET /api/state answers it: with the sweep's points made
    // (without them as the pages' stream and the operations' answers give
    // it, the count of points telling a page when to ask for them).
    std::string stateJson(bool withPoints = true) const;
    // The points of a sweep's run kept for the state, the last ones.
    static constexpr size_t kMadeKept = 4096;
    // A sweep's request body, at most (a list of 4096 points); every other
    // operation's is 4 KiB at most.
    static constexpr size_t kSweepBodyMax = 64 * 1024;
    // The URL to open ("http://127.0.0.1:8532/", with ?token=T when one is
    // needed, and the machine's name for a wildcard address).
    std::string url() const;
    // The same without the token.
    std::string address() const;
    bool needsToken() const { return !token_.empty(); }
    // The cookie that holds the token: one for each port, so that two
    // programs on one host (cookies ignore ports) keep their own.
    std::string cookieName() const;

private:
    std::optional<HttpResponse> refusedRequest(const HttpRequest& r) const;
    // An operation's answer as the page gets it: 200 with the state, 409
    // busy, 422 refused, 502 with the port's status and the state.
    HttpResponse answered(const Answer& answer) const;
    // POST /api/output {"on": BOOL} and /api/power {"dbm": N}.
    HttpResponse outputRequest(const std::string& path, const std::map<std::string, JsonValue>& members);
    // The state's "output": whether the chip has a switch, its state and
    // its level in dBm (null where it has none).
    std::string outputJson() const;
    // The state's "levels": the output levels the chip takes, in dBm, low
    // to high (none for a chip that sets no level); found once.
    std::string levelsJson() const;
    mutable std::string levels_;
    // POST /api/sweep (a sweep or a list) and /api/sweep/stop.
    HttpResponse sweepRequest(const std::string& path, const std::map<std::string, JsonValue>& members);
    // The state's "sweep": running or not, the point on the port, the
    // points made in this run (or only their count).
    std::string sweepJson(bool withPoints) const;
    void pointMade(const SweepReport& r);
    // One point made: its frequency, its time from the run's start (s),
    // the lock read at its end (none where it is not read).
    struct MadePoint {
        long long hz = 0;
        double seconds = 0;
        std::optional<LockResult> lock;
    };
    std::deque<MadePoint> made_;
    unsigned long long madeCount_ = 0;  // in this run, the ones dropped included
    unsigned long long runs_ = 0;       // the runs started, this one included
    EventLoop::Clock::time_point runStart_{};
    bool wasSweeping_ = false;
    bool sweepNews_ = false;  // a sweep's state changed: the pages are told at the next frame
    int sweepWatch_ = 0;

    const Operations& ops_;
    Requests& requests_;
    HttpServer& http_;
    std::string token_;
    std::optional<LockResult> lock_;
    std::string lockSaid_;  // what a chip that reads its own status said
    void feed();
    void publish();
    EventLoop* loop_ = nullptr;
    int hook_ = -1;
    int timer_ = -1;
    uint64_t sentGeneration_ = ~0ull;
    std::string sentState_;
    EventLoop::Clock::time_point lastSent_{};
};

// The token of the web panel kept in path (mode 0600), made when missing:
// 32 random bytes as hex; empty with error set when it cannot be had. Only
// a regular file is read (never waited for), and one that holds more than
// a token is refused.
std::optional<std::string> webToken(const std::string& path, std::string& error);

}  // namespace rl
