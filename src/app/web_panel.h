// The web front panel's HTTP side: the JSON interface for scripts
// (/api/state and the operations), each request checked first (Host,
// Origin, token, method, type and size of the body), every operation the
// one the keyboard and the rig use, refused as the rig refuses it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/operations.h"
#include "core/json_reader.h"
#include "core/lock_detect.h"
#include "net/http_server.h"

namespace rl {

class RigServer;

class WebPanel {
public:
    // token: required on every request when the server does not listen on
    // a loopback address (empty otherwise).
    WebPanel(Operations& ops, HttpServer& http, std::string token);

    // What the state reports besides the operations': the rig server (for
    // its clients), the port's status as last shown, and the lock check's
    // last result (none without --lock).
    RigServer* rig = nullptr;
    std::function<std::string()> portStatus;
    void setLock(LockResult r) { lock_ = r; }

    HttpResponse handle(const HttpRequest& request);
    // The state as GET /api/state answers it.
    std::string stateJson() const;
    // The URL to open ("http://127.0.0.1:8532/", with ?token=T when one is
    // needed, and the machine's name for a wildcard address).
    std::string url() const;

    // Called after every operation from the panel that was carried out.
    std::function<void(const std::string& what)> onChange;

private:
    std::optional<HttpResponse> refusedRequest(const HttpRequest& r) const;
    HttpResponse frequency(const HttpRequest& r, const std::map<std::string, JsonValue>& body);
    HttpResponse done(bool portFailed) const;

    Operations& ops_;
    HttpServer& http_;
    std::string token_;
    std::optional<LockResult> lock_;
};

// The token of the web panel kept in path (mode 0600), made when missing:
// 32 random bytes as hex; empty with error set when it cannot be had.
std::optional<std::string> webToken(const std::string& path, std::string& error);

}  // namespace rl
