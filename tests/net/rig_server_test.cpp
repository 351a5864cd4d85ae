// The rig server over real loopback sockets, served by an event loop of its
// own in the test's thread; the clients' sockets are watched by the same
// loop, so every wait is for something observable.
#include "net/rig_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/memory_rig.h"
#include "net/shout_protocol.h"
#include "support/key_wait.h"
#include "support/loopback_client.h"

namespace rl {
namespace {

using test::Rig;
using Clock = std::chrono::steady_clock;

// A client socket whose replies the loop collects.
class Client {
public:
    // receiveBuffer > 0: the socket's receive buffer, fixed before the
    // connection is made.
    Client(EventLoop& loop, uint16_t port, int family = AF_INET, int receiveBuffer = 0) : loop_(loop) {
        const test::LoopbackSocket s = test::connectLoopback(port, family, receiveBuffer);
        fd_ = s.fd;
        connected_ = s.connected;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        watch_ = loop_.watch(fd_, POLLIN, [this](short) { collect(); });
    }
    ~Client() { close(); }

    bool connected() const { return connected_; }
    // Sends all of text (the kernel takes these small amounts at once).
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            done += static_cast<size_t>(n);
        }
    }
    // Stops collecting: the client reads nothing from now on.
    void stopReading() {
        if (watch_ >= 0) loop_.unwatch(watch_);
        watch_ = -1;
    }
    void resumeReading() {
        if (watch_ < 0) watch_ = loop_.watch(fd_, POLLIN, [this](short) { collect(); });
    }
    void shutdownWrite() { shutdown(fd_, SHUT_WR); }
    // Closes with a reset, as a client that vanishes does.
    void reset() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        stopReading();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& got() const { return got_; }
    bool ended() const { return ended_; }

private:
    void collect() {
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                got_.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended_ = true;
                stopReading();
            }
            return;
        }
    }

    EventLoop& loop_;
    int fd_ = -1;
    int watch_ = -1;
    bool connected_ = false;
    std::string got_;
    bool ended_ = false;
};

class RigServerTest : public ::testing::Test {
protected:
    void start(LineServer::Options options = rigServerOptions()) {
        server_ = std::make_unique<LineServer>(loop_, ListenAddress{"127.0.0.1", 0}, std::move(options));
        ASSERT_FALSE(server_->start(rigSessions(rig_.target)));
    }
    std::unique_ptr<Client> connect() { return std::make_unique<Client>(loop_, server_->port()); }
    // Turns the loop until done() holds; false after 20 s.
    bool serveUntil(const std::function<bool()>& done) {
        return test::turnUntil(loop_, done, Clock::now() + std::chrono::seconds(20));
    }

    Rig rig_;
    EventLoop loop_;
    std::unique_ptr<LineServer> server_;
};

// 32 clients at once, each with a script of its own sent in one go: each
// gets its own replies, complete and in its own order.
TEST_F(RigServerTest, ThirtyTwoClientsEachAnsweredInItsOwnOrder) {
    start();
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::string> expected;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back()->connected());
        const std::string hz = std::to_string(300000000 + i * 1000000);
        clients.back()->send("v\n+F " + hz + "\n;\\chk_vfo\ns\n+\\get_vfo\n");
        expected.push_back("VFOA\nset_freq: " + hz + "\nRPRT 0\nChkVFO: 0\n\n0\nVFOA\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
    }
    ASSERT_TRUE(serveUntil([&] {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i]->got().size() < expected[i].size()) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(clients[i]->got(), expected[i]) << i;
    EXPECT_EQ(server_->clients(), 32u);
    // Every set reached the chip: 32 full updates, both words each.
    ChipModel chip = rig_.chip();
    EXPECT_EQ(chip.words().size(), 64u);
    EXPECT_TRUE(chip.breaches().empty());
}

// A client with half a line, one that sends nothing and one that reads
// nothing hold up no one; the one that reads nothing loses nothing either.
TEST_F(RigServerTest, StalledClientsDelayNoOne) {
    LineServer::Options options = rigServerOptions();
    options.outputLimit = 16 * 1024;
    start(options);
    auto half = connect();
    half->send("+F 4350");
    auto silent = connect();
    // Its replies (some 2.5 MB) are far more than the kernel buffers on
    // either side hold, so they pile up to the server's limit.
    auto deaf = std::make_unique<Client>(loop_, server_->port(), AF_INET, 128 * 1024);
    deaf->stopReading();
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += "1\n";
    deaf->send(flood);

    // Meanwhile another client is served.
    auto good = connect();
    for (int round = 0; round < 3; ++round) {
        const size_t before = good->got().size();
        good->send("f\n");
        ASSERT_TRUE(serveUntil([&] { return good->got().size() >= before + 10; }));
    }
    EXPECT_EQ(good->got(), "500000007\n500000007\n500000007\n");
    EXPECT_EQ(server_->clients(), 4u);

    // Once it reads, the deaf client gets every reply, in order.
    Rig other;
    RigSession reference(other.target);
    reference.feed(flood);
    std::string all;
    reference.answer(all);
    deaf->resumeReading();
    ASSERT_TRUE(serveUntil([&] { return deaf->got().size() >= all.size(); })) << deaf->got().size() << " of " << all.size();
    EXPECT_EQ(deaf->got(), all);
    EXPECT_TRUE(half->got().empty());
    EXPECT_TRUE(silent->got().empty());
}

// A client that sends much at once gets one line carried out a turn, so one
// that comes after it is answered long before it is done; both in order.
TEST_F(RigServerTest, AClientThatSendsMuchHoldsUpNoOne) {
    start();
    auto busy = connect();
    std::string script;
    for (int i = 0; i < 300; ++i) script += "F 435000000\nf\n";
    busy->send(script);
    ASSERT_TRUE(serveUntil([&] { return !busy->got().empty(); }));
    auto other = connect();
    other->send("f\n");
    ASSERT_TRUE(serveUntil([&] { return !other->got().empty(); }));
    size_t replies = 0;
    for (char c : busy->got()) replies += c == '\n';
    EXPECT_LT(replies, 20u) << "the first client's lines were carried out all in one go";
    ASSERT_TRUE(serveUntil([&] { return busy->got().size() >= 300 * (7 + 10); }));
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "RPRT 0\n435000006\n";
    EXPECT_EQ(busy->got(), expected);
    EXPECT_EQ(other->got(), "435000006\n");
}

// Clients that vanish in the middle of a command or of a reply harm nothing:
// no SIGPIPE, no change to the rig, the server goes on.
TEST_F(RigServerTest, ClientsThatVanishHarmNothing) {
    start();
    auto cut = connect();
    cut->send("F 4350");
    auto finished = connect();
    finished->send("F 43500");  // a command cut off by the end of the connection
    finished->shutdownWrite();
    auto deaf = connect();
    deaf->stopReading();
    std::string flood;
    for (int i = 0; i < 200; ++i) flood += "\\dump_caps\n";
    deaf->send(flood);
    ASSERT_TRUE(serveUntil([&] { return server_->clients() == 3; }));
    // Let the server start on the deaf client's replies, then vanish.
    auto probe = connect();
    probe->send("f\n");
    ASSERT_TRUE(serveUntil([&] { return probe->got() == "500000007\n"; }));
    cut->reset();
    deaf->reset();
    ASSERT_TRUE(serveUntil([&] { return server_->clients() == 1; }));
    EXPECT_TRUE(finished->ended());
    EXPECT_EQ(finished->got(), "");
    EXPECT_TRUE(rig_.port.bytes.empty());
    probe->send("F 435000000\nf\n");
    ASSERT_TRUE(serveUntil([&] { return probe->got().size() >= 27; }));
    EXPECT_EQ(probe->got(), "500000007\nRPRT 0\n435000006\n");
}

// The same server serves another line protocol beside the rig, on the
// same loop: each client gets a session of its own server's protocol.
TEST_F(RigServerTest, AnotherLineProtocolIsServedAlongside) {
    start();
    LineServer::Options options;
    options.maxClients = 2;
    LineServer shout(loop_, ListenAddress{"127.0.0.1", 0}, options);
    ASSERT_FALSE(shout.start([] { return std::make_unique<test::ShoutSession>(); }));
    auto rig = connect();
    Client loud(loop_, shout.port());
    Client second(loop_, shout.port());
    rig->send("f\n");
    loud.send("one two\r\nbye\n");
    second.send("three\n");
    ASSERT_TRUE(serveUntil([&] { return rig->got() == "500000007\n" && loud.ended() && second.got() == "THREE\n"; }))
        << rig->got() << loud.got() << second.got();
    EXPECT_EQ(loud.got(), "ONE\nTWO\nBYE\n");
    EXPECT_EQ(shout.clients(), 1u);
    EXPECT_EQ(server_->clients(), 1u);
    // Its own limit, and its own hint for an address in use.
    Client third(loop_, shout.port());
    Client fourth(loop_, shout.port());
    ASSERT_TRUE(serveUntil([&] { return fourth.ended(); }));
    EXPECT_EQ(shout.clients(), 2u);
    try {
        LineServer taken(loop_, ListenAddress{"127.0.0.1", shout.port()}, options);
        taken.start([] { return std::make_unique<test::ShoutSession>(); });
        ADD_FAILURE() << "a second server took the address";
    } catch (const ListenError& e) {
        EXPECT_EQ(std::string(e.what()), "127.0.0.1:" + std::to_string(shout.port()) + " is in use; choose another address");
    }
}

TEST_F(RigServerTest, HalfClosedClientGetsItsRepliesThenTheEnd) {
    start();
    auto c = connect();
    c->send("f\nv\n");
    c->shutdownWrite();
    ASSERT_TRUE(serveUntil([&] { return c->ended(); }));
    EXPECT_EQ(c->got(), "500000007\nVFOA\n");
    EXPECT_EQ(server_->clients(), 0u);
}

TEST_F(RigServerTest, QuitAndProtocolErrorsClose) {
    start();
    std::vector<std::string> log;
    server_->onLog = [&log](const std::string& l) { log.push_back(l); };
    auto quits = connect();
    quits->send("q\nf\n");
    auto breaks = connect();
    breaks->send(std::string("v\n\xff\nf\n"));
    auto stays = connect();
    ASSERT_TRUE(serveUntil([&] { return quits->ended() && breaks->ended(); }));
    EXPECT_EQ(quits->got(), "RPRT 0\n");
    EXPECT_EQ(breaks->got(), "VFOA\nRPRT -8\n");
    EXPECT_FALSE(stays->ended());
    EXPECT_EQ(server_->clients(), 1u);
    ASSERT_GE(log.size(), 5u);
    EXPECT_TRUE(log[0].starts_with("127.0.0.1:")) << log[0];
    EXPECT_TRUE(log[0].ends_with(" connected (1 client)")) << log[0];
    EXPECT_TRUE(log.back().ends_with(" closed (1 client)")) << log.back();
}

TEST_F(RigServerTest, ClientsBeyondTheLimitAreTurnedAway) {
    LineServer::Options options = rigServerOptions();
    options.maxClients = 2;
    start(options);
    auto a = connect();
    auto b = connect();
    ASSERT_TRUE(serveUntil([&] { return server_->clients() == 2; }));
    auto c = connect();
    ASSERT_TRUE(serveUntil([&] { return c->ended(); }));
    a->send("v\n");
    b->send("v\n");
    ASSERT_TRUE(serveUntil([&] { return a->got() == "VFOA\n" && b->got() == "VFOA\n"; }));
    EXPECT_EQ(server_->clients(), 2u);
}

TEST_F(RigServerTest, AnAddressInUseSaysSo) {
    start();
    try {
        LineServer second(loop_, ListenAddress{"127.0.0.1", server_->port()}, rigServerOptions());
        second.start(rigSessions(rig_.target));
        FAIL() << "a second server took " << server_->address();
    } catch (const ListenError& e) {
        EXPECT_EQ(std::string(e.what()), server_->address() +
                                             " is in use; is rigctld running? choose another with --listen=PORT");
    }
    EXPECT_EQ(server_->address(), "127.0.0.1:" + std::to_string(server_->port()));
    EXPECT_THROW(LineServer(loop_, ListenAddress{"192.0.2.1", 0}, rigServerOptions()), ListenError);  // not an address of this machine
}

TEST_F(RigServerTest, ListensOnIpv6Loopback) {
    std::ifstream inet6("/proc/net/if_inet6");
    std::string line;
    bool loopback = false;
    while (std::getline(inet6, line)) loopback |= line.starts_with("00000000000000000000000000000001");
    if (!loopback) GTEST_SKIP() << "no ::1 on this machine";
    server_ = std::make_unique<LineServer>(loop_, ListenAddress{"::1", 0}, rigServerOptions());
    server_->start(rigSessions(rig_.target));
    EXPECT_EQ(server_->address(), "[::1]:" + std::to_string(server_->port()));
    Client c(loop_, server_->port(), AF_INET6);
    ASSERT_TRUE(c.connected());
    c.send("f\n");
    ASSERT_TRUE(serveUntil([&] { return c.got() == "500000007\n"; }));
}

TEST(ListenAddress, Forms) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        uint16_t port;
    } cases[] = {
        {"4534", "127.0.0.1", 4534},
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:4532", "0.0.0.0", 4532},
        {"192.168.1.5:65535", "192.168.1.5", 65535},
        {"[::]:4532", "::", 4532},
        {"[::1]:7", "::1", 7},
        {"localhost:4532", "localhost", 4532},
        {"65536", nullptr, 0},
        {"45x", nullptr, 0},
        {"", nullptr, 0},
        {":4532", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"::1:4532", nullptr, 0},
        {"[::1]4532", nullptr, 0},
        {"[::1", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<ListenAddress> got = parseListenAddress(c.text, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(got) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text << ": " << error;
        EXPECT_EQ(got->host, c.host) << c.text;
        EXPECT_EQ(got->port, c.port) << c.text;
    }
    EXPECT_EQ(formatAddress("::1", 4532), "[::1]:4532");
    EXPECT_EQ(formatAddress("127.0.0.1", 4532), "127.0.0.1:4532");
}

}  // namespace
}  // namespace rl
