#include "app/front_ends.h"

#include "app/network.h"
#include "app/parts.h"
#include "app/scpi_target.h"
#include "app/web_panel.h"
#include "core/text_console.h"
#include "net/rig_server.h"
#include "net/scpi_server.h"
#include "platform/event_loop.h"
#include "tui/palette.h"

namespace rl {

namespace {

// The rig server: Hamlib's clients, and their count on row 4.
class RigFrontEnd : public FrontEnd {
public:
    RigFrontEnd(LineServer& server, const FrontEndParts& parts)
        : server_(server), rig_(parts.requests, parts.ops), remote_(parts.console, parts.ops, 4, "remote", server.address()) {
        server_.onLog = parts.log;
        server_.onClients = [this](size_t n) { remote_.setClients(n); };
        hook_ = EventLoop::main().beforeWait([this] { remote_.catchUp(); }, true);  // before the terminal presents
    }
    ~RigFrontEnd() override {
        server_.stop();
        server_.onClients = nullptr;
        server_.onLog = nullptr;
        EventLoop::main().unwatch(hook_);
    }
    void draw() override { remote_.draw(); }
    std::optional<std::string> listen() override { return server_.start(rigSessions(rig_)); }
    std::string listening() const override { return "listening on " + server_.address(); }

private:
    LineServer& server_;
    OperationsRig rig_;
    ClientsStatusLine remote_;
    int hook_ = -1;
};

// The web panel: its page, its JSON and its keys; its URL on row 5.
class WebFrontEnd : public FrontEnd {
public:
    WebFrontEnd(HttpServer& http, LineServer* rig, const std::string& token, const FrontEndParts& parts)
        : http_(http), console_(parts.console), web_(parts.ops, parts.requests, http, token) {
        web_.rig = rig;
        web_.portStatus = parts.portStatus;
        web_.console = &parts.console;
        web_.keyboard = &parts.keyboard;
    }
    ~WebFrontEnd() override {
        web_.stopFeeding();
        http_.stop();
    }
    // Row 5: "web: URL" at column 10 in the network rows' colour, up to column 80. A URL
    // with its token is longer: the address without it, and where the
    // whole one is (info page 2, and the token's file).
    void draw() override {
        const int row = console_.cursorRow(), col = console_.cursorCol(), colour = console_.color();
        console_.setColor(colourOf(Colour::Network));
        console_.locate(5, 10);
        std::string line = "web: " + web_.url();
        if (web_.needsToken()) {
            line = "web: " + web_.address();
            const std::string hints[] = {"  token: F1 page 2, " + std::string(kTokenFile), "  token: F1 page 2",
                                         "  token: F1"};
            for (const std::string& where : hints) {
                if (line.size() + where.size() <= 71) {
                    line += where;
                    break;
                }
            }
        }
        console_.writeText(line.substr(0, 71));
        console_.setColor(colour);
        console_.locate(row, col);
    }
    std::optional<std::string> listen() override {
        if (std::optional<std::string> error = http_.start([this](const HttpRequest& r) { return web_.handle(r); })) {
            return error;
        }
        web_.startFeeding(EventLoop::main());
        return std::nullopt;
    }
    std::string listening() const override { return "web panel on " + web_.url(); }
    void showLock(LockResult r, const std::string& said) override { web_.setLock(r, said); }
    std::string pageAddress() const override { return web_.url(); }

private:
    HttpServer& http_;
    TextConsole& console_;
    WebPanel web_;
};

// The SCPI server: lab clients, each a session of its own; their count on
// row 7.
class ScpiFrontEnd : public FrontEnd {
public:
    ScpiFrontEnd(LineServer& server, const FrontEndParts& parts)
        : server_(server),
          ops_(parts.ops),
          target_(parts.requests, parts.ops, parts.chipName),
          line_(parts.console, parts.ops, 7, "scpi", server.address()) {
        server_.onLog = [log = parts.log](const std::string& line) {
            if (log) log(askerPrefix(Asker::Scpi) + line);
        };
        server_.onClients = [this](size_t n) { line_.setClients(n); };
        hook_ = EventLoop::main().beforeWait(
            [this] {
                line_.catchUp();
                // A session held on a set's words goes on once they are
                // out, one held on *OPC? or *WAI once the pass is over.
                server_.resume();
            },
            true);
        // The sweeps, whoever runs them: OPERation bit 3 while one runs,
        // and the end of a pass or of the sweep completes the operations.
        watch_ = ops_.watchSweep({[this] {
                                      conditions_.setOperation(ops_.sweeping() ? scpi::oper::kSweeping : 0);
                                      if (!ops_.sweeping()) conditions_.operationsDone();
                                  },
                                  [this](const SweepReport&) { conditions_.operationsDone(); }, nullptr});
    }
    ~ScpiFrontEnd() override {
        ops_.unwatchSweep(watch_);
        server_.stop();
        server_.onClients = nullptr;
        server_.onLog = nullptr;
        EventLoop::main().unwatch(hook_);
    }
    void draw() override { line_.draw(); }
    std::optional<std::string> listen() override { return server_.start(scpiSessions(target_, conditions_, shared_)); }
    std::string listening() const override { return "SCPI on " + server_.address(); }
    void showLock(LockResult r, const std::string&) override {
        if (r == LockResult::Pending) return;  // the input could not be read: the last result stands
        conditions_.setQuestionable(r == LockResult::NotLocked ? scpi::ques::kFrequency : 0);
    }

private:
    LineServer& server_;
    const Operations& ops_;
    OperationsScpi target_;
    ScpiConditions conditions_;
    ScpiShared shared_;
    ClientsStatusLine line_;
    int hook_ = -1;
    int watch_ = 0;
};

}  // namespace

FrontEnds makeFrontEnds(Outside& outside, const FrontEndParts& parts) {
    FrontEnds list;
    if (outside.server) list.push_back(std::make_unique<RigFrontEnd>(*outside.server, parts));
    if (outside.http) {
        list.push_back(std::make_unique<WebFrontEnd>(*outside.http, outside.server.get(), outside.webToken, parts));
    }
    if (outside.scpi) list.push_back(std::make_unique<ScpiFrontEnd>(*outside.scpi, parts));
    return list;
}

}  // namespace rl
